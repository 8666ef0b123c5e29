// The installer's key list walk and one-argument message formatting: bounds, cut lists and cuts by character.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "setup/logic/key_list.h"
#include "setup/logic/message_format.h"

namespace {

using Names = std::vector<std::string>;

// Checks two text helpers of the setup code against fixed buffers. KeyListNames splits a
// NUL-separated list within a given size, and FormatMessageText puts one argument into a message
// and cuts the result to a capacity that includes the terminator.
TEST(KeyList, NamesEndAtTheEmptyNameOrTheBufferEnd) {
    const struct {
        std::string list;
        Names names;
    } cases[] = {
        {std::string("Driver\0DBQ\0\0", 12), {"Driver", "DBQ"}},
        {std::string("\0", 1), {}},
        {std::string(), {}},
        {std::string("Driver\0DB", 9), {"Driver", "DB"}},             // cut without its terminator
        {std::string("Driver\0\0Late\0\0", 14), {"Driver"}},          // nothing after the empty name
        {std::string(5, 'k'), {"kkkkk"}},
    };
    for (const auto& c : cases) {
        // The size is passed because the lists contain NULs, and some have no end mark: in the
        // 9-byte list the walk stops at the buffer end and still returns "DB".
        EXPECT_EQ(c.names, kel::KeyListNames(c.list.data(), c.list.size())) << "list of " << c.list.size() << " bytes";
    }
}

TEST(MessageFormat, SubstitutesAndKeepsOtherPercents) {
    EXPECT_EQ("Data source Pay already exists.", kel::FormatMessageText("Data source %s already exists.", "Pay", 1025,
                                                                        kel::SingleByteCodePage(1252)));
    // "%%" becomes one percent sign and "%s" takes the argument wherever it appears, while "%d"
    // and the final "%" stay as written.
    EXPECT_EQ("100% 'x' %d x %", kel::FormatMessageText("100%% '%s' %d %s %", "x", 1025, kel::SingleByteCodePage(1252)));
    EXPECT_EQ("[]", kel::FormatMessageText("[%s]", nullptr, 1025, kel::SingleByteCodePage(1252)));
    // A capacity of 0 has no room even for a terminator, so the result is empty.
    EXPECT_EQ("", kel::FormatMessageText("%s", "x", 0, kel::SingleByteCodePage(1252)));
}

TEST(MessageFormat, CutToTheBufferByCharacter) {
    const std::string name(600, 'n');
    // The two copies make 1200 bytes before the cut.
    const std::string twice = kel::FormatMessageText("%s%s", name.c_str(), 1025, kel::SingleByteCodePage(1252));
    EXPECT_EQ(1024u, twice.size()) << "a 1025-byte buffer holds 1024 bytes and the terminator";

    // 1023 single bytes, then a two-byte character that would end one byte past the buffer.
    const std::string japanese = std::string(1023, 'a') + "\x83\x41";
    EXPECT_EQ(std::string(1023, 'a'), kel::FormatMessageText("%s", japanese.c_str(), 1025, kel::BuiltInCodePage(932)));
    // In the single-byte page the first of the two bytes is a character of its own and fills byte
    // 1024.
    EXPECT_EQ(1024u, kel::FormatMessageText("%s", japanese.c_str(), 1025, kel::SingleByteCodePage(1252)).size());
}

}  // namespace
