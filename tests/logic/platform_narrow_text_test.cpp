// Narrow text by character: cuts that never split a double-byte character, and searches that never stop on
// its second byte, in code page 932 and in a single-byte page.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/logic/narrow_text.h"

namespace {

// Shift-JIS characters whose second byte looks like ASCII: マ ends in "}", ソ in "\", ボ in "{".
const std::string kMa = "\x83\x7D";
const std::string kSo = "\x83\x5C";
const std::string kBo = "\x83\x7B";

TEST(NarrowText, CutsEndOnACharacterBoundary) {
    struct Case {
        uint32_t codePage;
        std::string text;
        std::size_t maxBytes;
        std::size_t expected;
    };
    const Case cases[] = {
        {932, "abc", 2, 2},
        {932, "abc", 10, 3},
        {932, kMa + kMa, 3, 2},          // the second character does not fit whole
        {932, kMa + kMa, 4, 4},
        {932, "a" + kMa, 2, 1},          // a cut at byte 2 would keep a lone lead byte
        {932, std::string(511, 'x') + kMa, 512, 511},
        {932, std::string(510, 'x') + kMa, 512, 512},
        {932, "\xB1\xB2", 1, 1},         // half-width katakana are single bytes
        {932, "a\x83", 2, 2},            // a lead byte before the terminator stands alone
        {932, "", 5, 0},
        {932, kMa, 0, 0},
        {1252, "a" + kMa, 2, 2},
        {1252, std::string(511, 'x') + kMa, 512, 512},
    };
    for (const Case& c : cases) {
        const kel::CodePage page = kel::BuiltInCodePage(c.codePage);
        SCOPED_TRACE("code page " + std::to_string(c.codePage) + ", " + std::to_string(c.text.size()) +
                     " bytes cut to " + std::to_string(c.maxBytes));
        EXPECT_EQ(c.expected, kel::CutLength(page, c.text.c_str(), c.maxBytes));
        EXPECT_EQ(c.text.substr(0, c.expected), kel::CutText(page, c.text, c.maxBytes));
        char out[600];
        std::memset(out, 0x7f, sizeof out);
        const std::size_t capacity = c.maxBytes + 1;
        EXPECT_EQ(c.expected, kel::CopyCut(page, out, capacity, c.text.c_str()));
        EXPECT_EQ(c.text.substr(0, c.expected), std::string(out));
        if (c.text.empty() || c.text.back() != '\x83') {
            EXPECT_FALSE(kel::EndsInsideCharacter(page, out, std::strlen(out))) << "the cut left half a character";
        }
    }
}

TEST(NarrowText, CopyIntoNothingWritesNothingAndNullCopiesEmpty) {
    const kel::CodePage page = kel::BuiltInCodePage(932);
    char out[4] = {'k', 'e', 'p', 't'};
    EXPECT_EQ(0u, kel::CopyCut(page, out, 0, "abc"));
    EXPECT_EQ('k', out[0]);
    EXPECT_EQ(0u, kel::CopyCut(page, out, sizeof out, nullptr));
    EXPECT_EQ('\0', out[0]);
}

TEST(NarrowText, SearchesSkipSecondBytes) {
    struct Case {
        uint32_t codePage;
        std::string text;
        const char* set;  // FindAnyChar; its first character is the one FindChar and FindLastChar look for
        long first;       // offset, or -1 for none
        long last;
        long any;
    };
    const Case cases[] = {
        {932, "C:\\" + kSo + "\\db", "\\", 2, 5, 2},
        {932, kSo + "x", "\\", -1, -1, -1},
        {932, kMa + "DATA", "};{", -1, -1, -1},
        {932, kBo + ";x", ";{}", 2, 2, 2},
        {932, kMa + "}", "}", 2, 2, 2},
        {1252, kSo + "x", "\\", 1, 1, 1},
        {1252, kMa + "DATA", "};{", 1, 1, 1},
        {932, "", "\\", -1, -1, -1},
    };
    for (const Case& c : cases) {
        const kel::CodePage page = kel::BuiltInCodePage(c.codePage);
        SCOPED_TRACE("code page " + std::to_string(c.codePage) + ", set '" + c.set + "'");
        const char* text = c.text.c_str();
        auto at = [&](const char* p) { return p == nullptr ? -1L : static_cast<long>(p - text); };
        EXPECT_EQ(c.first, at(kel::FindChar(page, text, c.set[0])));
        EXPECT_EQ(c.last, at(kel::FindLastChar(page, text, c.set[0])));
        EXPECT_EQ(c.any, at(kel::FindAnyChar(page, text, c.set)));
    }
}

TEST(NarrowText, LoneLeadByteIsFoundOnlyAtTheEnd) {
    const kel::CodePage page = kel::BuiltInCodePage(932);
    EXPECT_TRUE(kel::EndsInsideCharacter(page, "ab\x83", 3));
    EXPECT_FALSE(kel::EndsInsideCharacter(page, "\x83\x7D", 2));
    EXPECT_TRUE(kel::EndsInsideCharacter(page, "\x83\x7D\x83", 3));
    EXPECT_FALSE(kel::EndsInsideCharacter(kel::BuiltInCodePage(1252), "ab\x83", 3));
}

// Only ASCII letters fold: a byte above 0x7F is compared as it is, so a double-byte name never equals an ASCII one
// (the trail byte 0x41 of a Shift-JIS character is "A", but its lead byte matches nothing ASCII).
TEST(NarrowText, AsciiLetterCaseIsTheOnlyDifferenceIgnored) {
    struct Case {
        std::string a, b;
        bool same;
    };
    const Case cases[] = {
        {"ODBC Data Sources", "odbc data sources", true},
        {"KxTranslate", "KXTRANSLATE", true},
        {"a[z]", "A[Z]", true},
        {"", "", true},
        {"ODBC", "ODBC ", false},
        {"@", "`", false},
        {"\xE9", "\xC9", false},
        {"\x83\x41", "xA", false},
        {"\x83\x41", "\x83\x41", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("'" + c.a + "' and '" + c.b + "'");
        EXPECT_EQ(c.same, kel::SameIgnoringAsciiCase(c.a, c.b));
        EXPECT_EQ(c.same, kel::SameIgnoringAsciiCase(c.b, c.a));
    }
}

TEST(NarrowText, EditLimitsFitTheirBufferWhateverIsTyped) {
    EXPECT_EQ(256u, kel::EditLimitChars(kel::BuiltInCodePage(932), 513));
    EXPECT_EQ(512u, kel::EditLimitChars(kel::BuiltInCodePage(1252), 513));
    EXPECT_EQ(0u, kel::EditLimitChars(kel::BuiltInCodePage(932), 0));
}

}  // namespace
