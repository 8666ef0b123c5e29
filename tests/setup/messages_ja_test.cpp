// Message formatting of the setup core under code page 932, where wsprintfA's byte limit can fall inside a character.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/code_page.h"
#include "platform/logic/narrow_text.h"
#include "setup/messages.h"

namespace {

TEST(MessagesJapanese, FormattedTextEndsOnACharacterBoundary) {
  ASSERT_EQ(932u, GetACP());
  // マ is 0x83 0x7D; "x" shifts the characters so that every odd and even limit is met once.
  std::string ma;
  for (int i = 0; i < 600; ++i) ma += "\x83\x7D";
  struct Case {
    const char* what;
    std::string format;
    std::string argument;
  };
  const Case cases[] = {
      {"argument alone", "%s", ma},
      {"one byte before it", "x%s", ma},
      {"double-byte text in the format", "\x83\x5C%s", ma},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = kel::FormatWithText(c.format, c.argument.c_str());
    EXPECT_GE(text.size(), 1022u) << "cut near wsprintfA's limit";
    EXPECT_LE(text.size(), 1024u);
    EXPECT_FALSE(kel::EndsInsideCharacter(kel::ProcessCodePage(), text.c_str(), text.size()))
        << "ends in a lone lead byte after " << text.size() << " bytes";
    const std::string whole = c.format.substr(0, c.format.size() - 2) + c.argument;
    EXPECT_EQ(whole.substr(0, text.size()), text) << "the formatted text's beginning, unchanged";
  }
  // Short texts come back as wsprintfA made them, a trailing double-byte character included.
  EXPECT_EQ("\x83\x5C-\x83\x7D", kel::FormatWithText("\x83\x5C-%s", "\x83\x7D"));
}

}  // namespace
