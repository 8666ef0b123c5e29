// The data source name rule in a single-byte code page and in code page 932, whose second bytes include "[" and "@".
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "setup/logic/dsn_name.h"

namespace {

constexpr char kForbidden[] = "[]{}()?*=!@,;";

// ASCII letters; in code page 932 also the two-byte katakana (0x8340-0x8396) and the prolonged sound mark (0x815B).
bool SampleLetter(const char* c, std::size_t bytes) {
    const auto b0 = static_cast<unsigned char>(c[0]);
    if (bytes == 1) return b0 < 0x80 && std::isalpha(b0);
    const auto b1 = static_cast<unsigned char>(c[1]);
    return (b0 == 0x83 && b1 >= 0x40 && b1 <= 0x96) || (b0 == 0x81 && b1 == 0x5B);
}

const kel::CodePage kSingleByte = kel::SingleByteCodePage(1252);
const kel::CodePage kShiftJis = kel::BuiltInCodePage(932);

struct NameCase {
    std::string name;
    bool accepted;
};

TEST(DsnNameRule, FirstCharacterAndForbiddenCharacters) {
    std::vector<NameCase> cases = {
        {"Payroll", true},       {"Pay roll 2", true}, {"x", true},         {"1Payroll", false},
        {" Payroll", false},     {"_Payroll", false},  {"", false},         {"Pay-roll", true},
        {std::string(512, 'a'), true},                 {std::string(511, 'a') + ";", false},
    };
    for (char c : std::string(kForbidden)) {
        cases.push_back({std::string(1, c) + "abc", false});
        cases.push_back({std::string("ab") + c + "c", false});
        cases.push_back({std::string("abc") + c, false});
    }
    for (const kel::CodePage* page : {&kSingleByte, &kShiftJis}) {
        for (const NameCase& c : cases) {
            EXPECT_EQ(c.accepted, kel::IsAcceptableDsnName(c.name.c_str(), kForbidden, *page, SampleLetter))
                << "name '" << c.name << "' " << (page == &kShiftJis ? "in 932" : "single-byte");
        }
    }
}

TEST(DsnNameRule, CodePage932ReadsByCharacter) {
    const struct {
        const char* name;
        bool inShiftJis;
        bool inSingleByte;
    } cases[] = {
        {"A\x81\x5B", true, false},         // the second byte of the sound mark is "["
        {"A\x81\x40 B", true, false},       // the ideographic space's second byte is "@"
        {"\x83\x41\x83\x7B", true, false},  // a katakana first; the second byte of the next is "{"
        {"\x83\x41", true, false},          // a letter in 932, two unknown bytes in a single-byte page
        {"A\x83", false, true},             // a lead byte cut off at the end
        {"\x83", false, false},
        {"\x83\x41[", false, false},        // a real "[" after a two-byte character
        {"\x82\x4F", false, false},         // a two-byte character that is no letter first
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.inShiftJis, kel::IsAcceptableDsnName(c.name, kForbidden, kShiftJis, SampleLetter)) << "932: " << c.name;
        EXPECT_EQ(c.inSingleByte, kel::IsAcceptableDsnName(c.name, kForbidden, kSingleByte, SampleLetter)) << "1252: " << c.name;
    }
}

// The installer keeps these sections beside the data sources; the list of data sources is one of them.
TEST(DsnNameRule, TheInstallersOwnSectionNamesAreRefusedInAnyLetterCase) {
    const NameCase cases[] = {
        {"ODBC Data Sources", false}, {"odbc data sources", false}, {"ODBC DATA SOURCES", false},
        {"ODBC File DSN", false},     {"odbc file dsn", false},     {"ODBC", false},
        {"Odbc", false},              {"ODBC Data Sources 2", true}, {"ODBC Data Source", true},
        {"ODBCX", true},              {"My ODBC", true},
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(!c.accepted, kel::IsReservedDsnName(c.name.c_str())) << c.name;
        EXPECT_EQ(c.accepted, kel::IsAcceptableDsnName(c.name.c_str(), kForbidden, kSingleByte, SampleLetter)) << c.name;
    }
    EXPECT_FALSE(kel::IsReservedDsnName(nullptr));
}

TEST(DsnNameRule, NullTextsRefuse) {
    EXPECT_FALSE(kel::IsAcceptableDsnName(nullptr, kForbidden, kShiftJis, SampleLetter));
    EXPECT_FALSE(kel::IsAcceptableDsnName("Payroll", nullptr, kShiftJis, SampleLetter));
}

}  // namespace
