// A wide request's conversion to the ANSI code page: what passes on exactly, and which key and character are refused.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "setup/logic/attributes.h"
#include "setup/logic/wide_request.h"

namespace {

// What two code pages hold of the characters the cases use, as their tables give them without best fit.
// 1252 holds neither ő nor ｶ (its best-fit table would give "o" for ő); 932 holds ｶ as one byte, and 本, ソ and マ
// with the trail bytes "{", "\" and "}".
const std::map<std::u16string, std::string> k1252 = {
    {u"é", "\xE9"}, {u"€", "\x80"}, {u"ÿ", "\xFF"}};
const std::map<std::u16string, std::string> k932 = {
    {u"日", "\x93\xFA"}, {u"本", "\x96\x7B"}, {u"ソ", "\x83\x5C"}, {u"マ", "\x83\x7D"}, {u"ｶ", "\xB6"}};

// The encoder refers to the table, so the table must outlive it. Code units below 0x80 become the
// same single byte without a lookup, which is why the tables list none of them. A surrogate pair
// arrives as two units, goes to the lookup and is refused when the table lacks it.
kel::CharacterEncoder Page(const std::map<std::u16string, std::string>& table) {
    return [&table](std::u16string_view character, std::string& bytes) {
        if (character.size() == 1 && character[0] < 0x80) {
            bytes.assign(1, static_cast<char>(character[0]));
            return true;
        }
        const auto found = table.find(std::u16string(character));
        if (found == table.end()) return false;
        bytes = found->second;
        return true;
    };
}

// An encoder that holds every code unit as its low byte, to show what the conversion refuses on its own.
bool AnyUnit(std::u16string_view character, std::string& bytes) {
    // Gives one 'x' per code unit and accepts everything, so a refusal seen with this encoder is
    // the conversion's own decision.
    bytes.assign(character.size(), 'x');
    return true;
}

// The held flag decides which of the last two fields is compared: the bytes on success, the first
// refused character otherwise.
struct EncodeCase {
    const char* name;
    std::u16string text;
    const std::map<std::u16string, std::string>* page;
    bool held;
    std::string bytes;   // when held
    char32_t unheld;     // when not
};

// The refused character is given as a code point, not as a code unit. The pair D83D DE00 is
// 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600. In byte strings a hex escape runs on through any hex
// digits after it, so text placed behind one must not begin with 0-9 or a-f.
const EncodeCase kEncodeCases[] = {
    {"ASCII", u"plain data", &k1252, true, "plain data", 0},
    {"1252 holds its own letters", u"café €", &k1252, true, "caf\xE9 \x80", 0},
    {"1252: ő has a best fit only", u"Dő", &k1252, false, "", 0x151},
    {"1252: halfwidth ｶ has a best fit only", u"xｶ", &k1252, false, "", 0xFF76},
    {"1252: 日本 is not held", u"日本 data", &k1252, false, "", 0x65E5},
    {"a surrogate pair is one character", u"a\U0001F600", &k1252, false, "", 0x1F600},
    {"932 holds 日本 whole", u"日本 data", &k932, true, "\x93\xFA\x96\x7B data", 0},
    {"932 holds ｶ as one byte", u"ｶ", &k932, true, "\xB6", 0},
    {"932: trail bytes that are ASCII delimiters", u"ソ\\マ", &k932, true, "\x83\x5C\\\x83\x7D", 0},
    {"932: é is not held", u"日é", &k932, false, "", 0xE9},
};

TEST(EncodeExactly, TableOfConversions) {
    for (const EncodeCase& c : kEncodeCases) {
        SCOPED_TRACE(c.name);
        std::string out;
        char32_t unheld = 0;
        const bool held = kel::EncodeExactly(c.text, Page(*c.page), out, unheld);
        EXPECT_EQ(c.held, held);
        if (c.held) {
            EXPECT_EQ(c.bytes, out);
        } else {
            // The casts make the code points print as hex numbers.
            EXPECT_EQ(c.unheld, unheld) << "expected U+" << std::hex << static_cast<uint32_t>(c.unheld) << ", got U+"
                                        << static_cast<uint32_t>(unheld);
        }
    }
}

TEST(EncodeExactly, LoneSurrogatesAreNeverHeld) {
    // The surrogates are appended as char16_t values because a universal character name may not
    // denote a surrogate. With two trail surrogates in a row, the first is the one reported.
    const struct {
        const char* name;
        std::u16string text;
        char32_t unheld;
    } cases[] = {
        {"lone trail surrogate", std::u16string(u"a") + char16_t(0xDC00) + u"b", 0xDC00},
        {"lone lead surrogate at the end", std::u16string(u"ab") + char16_t(0xD83D), 0xD83D},
        {"lead surrogate before a letter", std::u16string(1, char16_t(0xD800)) + u"x", 0xD800},
        {"two trail surrogates", std::u16string(2, char16_t(0xDE00)), 0xDE00},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        char32_t unheld = 0;
        EXPECT_FALSE(kel::EncodeExactly(c.text, AnyUnit, out, unheld));
        EXPECT_EQ(c.unheld, unheld);
    }
}

// Builds the double-NUL form of an attribute list: each string with its own NUL, then one more to
// end the list. "A" and "B" become A NUL B NUL NUL. An empty string among them would look like the
// end of the list.
std::u16string WideList(const std::vector<std::u16string>& strings) {
    std::u16string list;
    for (const auto& s : strings) list += s + u'\0';
    return list + u'\0';
}

// The same form in bytes. It is compared as a std::string, so the embedded and closing NULs count
// in the comparison too.
std::string NarrowList(const std::vector<std::string>& strings) {
    std::string list;
    for (const auto& s : strings) list += s + '\0';
    return list + '\0';
}

// The key and character are compared when something is refused, the passed strings when nothing
// is. A refused driver description belongs to no attribute, so its key stays empty.
struct RequestCase {
    const char* name;
    std::u16string driver;
    std::vector<std::u16string> attributes;
    const std::map<std::u16string, std::string>* page;
    kel::UnheldPart unheld;
    std::u16string key;
    char32_t character;
    std::vector<std::string> passed;  // when nothing is refused
};

// Several cases put an unheld character where it must not matter: behind an unknown key, behind
// the 19-character "Dictionary Location", or after the string without "=" that ends the list.
// Splitting at the first "=" gives "Description=a=é" the value "a=é". A refused key keeps the
// caller's letter case, and "dsn" still counts as the name.
const RequestCase kRequestCases[] = {
    {"plain request passes whole", u"Kel", {u"DSN=UniDesc", u"DBQ=DEMODATA", u"Description=plain data"}, &k1252,
     kel::UnheldPart::kNone, u"", 0, {"DSN=UniDesc", "DBQ=DEMODATA", "Description=plain data"}},
    {"1252 refuses the description", u"Kel", {u"DSN=UniDesc", u"Description=日本 data"}, &k1252,
     kel::UnheldPart::kValue, u"Description", 0x65E5, {}},
    {"the key as the caller spelt it", u"Kel", {u"description=xő"}, &k1252, kel::UnheldPart::kValue, u"description",
     0x151, {}},
    {"the name is refused as the name", u"Kel", {u"dsn=Dő", u"DBQ=DEMODATA"}, &k1252, kel::UnheldPart::kName, u"dsn",
     0x151, {}},
    {"the driver description", u"Kel ő", {u"DSN=A"}, &k1252, kel::UnheldPart::kDriver, u"", 0x151, {}},
    {"932 passes 日本 whole", u"Kel", {u"DSN=日本", u"Description=日本 data"}, &k932, kel::UnheldPart::kNone, u"", 0,
     {"DSN=\x93\xFA\x96\x7B", "Description=\x93\xFA\x96\x7B data"}},
    {"unknown keys are left out whatever they hold", u"Kel", {u"Bogus=日本", u"Ключ=x", u"DSN=A"}, &k1252,
     kel::UnheldPart::kNone, u"", 0, {"DSN=A"}},
    {"keywords over 17 characters are left out", u"Kel", {u"Dictionary Location=日本", u"DBQ=B"}, &k1252,
     kel::UnheldPart::kNone, u"", 0, {"DBQ=B"}},
    {"a string without = ends the list", u"Kel", {u"DSN=A", u"Description", u"Description=日本"}, &k1252,
     kel::UnheldPart::kNone, u"", 0, {"DSN=A"}},
    {"further = belong to the value", u"Kel", {u"Description=a=é"}, &k1252, kel::UnheldPart::kNone, u"", 0,
     {"Description=a=\xE9"}},
    {"an empty value passes", u"Kel", {u"DBQ="}, &k1252, kel::UnheldPart::kNone, u"", 0, {"DBQ="}},
};

TEST(NarrowRequestOf, Cases) {
    for (const RequestCase& c : kRequestCases) {
        SCOPED_TRACE(c.name);
        const std::u16string list = WideList(c.attributes);
        // Plain pointers carry no length, so the end of the list is found by the closing double
        // NUL.
        const kel::NarrowRequest request = kel::NarrowRequestOf(c.driver.c_str(), list.c_str(), Page(*c.page));
        EXPECT_EQ(static_cast<int>(c.unheld), static_cast<int>(request.unheld));
        // The converted list is compared for requests that pass. After a refusal the test looks
        // only at what was refused and where.
        if (c.unheld == kel::UnheldPart::kNone) {
            EXPECT_TRUE(request.hasDriver);
            EXPECT_TRUE(request.hasAttributes);
            EXPECT_EQ(NarrowList(c.passed), request.attributes);
        } else {
            EXPECT_TRUE(c.key == request.key);
            EXPECT_EQ(c.character, request.character);
        }
    }
}

TEST(NarrowRequestOf, NullTextStaysNull) {
    const kel::NarrowRequest request = kel::NarrowRequestOf(nullptr, nullptr, Page(k1252));
    EXPECT_EQ(static_cast<int>(kel::UnheldPart::kNone), static_cast<int>(request.unheld));
    // The flags keep a null argument apart from empty text, which the strings alone could not do.
    EXPECT_FALSE(request.hasDriver);
    EXPECT_FALSE(request.hasAttributes);
}

// What passes on reads in the narrow parser as the caller wrote it, double-byte characters and all.
TEST(NarrowRequestOf, PassedListParsesToTheCallersText) {
    // In code page 932 these characters bring the bytes "\", "{" and "}" as their second halves,
    // next to real braces and backslashes. A parser that read single bytes could take them for
    // delimiters.
    const std::u16string list = WideList({u"DSN=ソ{x}", u"Description=日本 data", u"DBQ=C:\\マ\\db"});
    const kel::NarrowRequest request = kel::NarrowRequestOf(u"Kel", list.c_str(), Page(k932));
    // Fatal, because the list of a refused request would make the parse below meaningless.
    ASSERT_EQ(static_cast<int>(kel::UnheldPart::kNone), static_cast<int>(request.unheld));
    kel::SetupRecord record;
    // Cleared first, so leftover stack contents cannot pass for parsed text.
    std::memset(&record, 0, sizeof record);
    kel::ParseAttributes(request.attributes.c_str(), record, kel::BuiltInCodePage(932));
    EXPECT_STREQ("\x83\x5C{x}", record[kel::kDsn].value);
    EXPECT_STREQ("\x93\xFA\x96\x7B data", record[kel::kDescription].value);
    EXPECT_STREQ("C:\\\x83\x7D\\db", record[kel::kDbq].value);
}

TEST(FillArguments, NumberedArgumentsAndPercent) {
    // Arguments count from 1 and may appear in any order. With three given, "%4" becomes nothing
    // and leaves two spaces side by side, "%%" becomes one percent sign, and a percent sign
    // followed by neither a digit nor another percent sign stays as it is.
    const struct {
        std::u16string format;
        std::u16string expected;
    } cases[] = {
        {u"The value of %1 holds %2 (page %3).", u"The value of DSN holds U+00F5 (page 1252)."},
        {u"%3 before %1", u"1252 before DSN"},
        {u"100%% and %4 and %", u"100% and  and %"},
        {u"%x stays", u"%x stays"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(c.expected == kel::FillArguments(c.format, {u"DSN", u"U+00F5", u"1252"}))
            << "format index " << (&c - cases);
    }
}

TEST(CharacterName, CodePointAndGlyph) {
    // The code point is padded to at least four hex digits and grows when it needs more, as 1F600
    // does. The second argument asks for the character itself in parentheses.
    EXPECT_TRUE(u"U+0041" == kel::CharacterName(0x41, false));
    EXPECT_TRUE(u"U+65E5 (日)" == kel::CharacterName(0x65E5, true));
    EXPECT_TRUE(u"U+1F600 (\U0001F600)" == kel::CharacterName(0x1F600, true));
    EXPECT_TRUE(u"U+DC00" == kel::CharacterName(0xDC00, true)) << "a lone surrogate has no glyph";
    EXPECT_TRUE(u"932" == kel::DecimalText(932));
    // Zero must still give one digit, which a loop that runs while the number is nonzero would
    // miss.
    EXPECT_TRUE(u"0" == kel::DecimalText(0));
}

}  // namespace
