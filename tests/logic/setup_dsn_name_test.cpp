// The data source name rule under the C locale and under a Japanese multibyte locale where one exists.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "setup/logic/dsn_name.h"

namespace {

constexpr char kForbidden[] = "[]{}()?*=!@,;";

struct NameCase {
    std::string name;
    bool accepted;
};

TEST(DsnNameRule, FirstCharacterAndForbiddenCharacters) {
    std::setlocale(LC_ALL, "C");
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
    for (const NameCase& c : cases) {
        EXPECT_EQ(c.accepted, kel::IsAcceptableDsnName(c.name.c_str(), kForbidden)) << "name '" << c.name << "'";
    }
}

TEST(DsnNameRule, ConversionErrorRefuses) {
    // A lone lead byte is no character in a double-byte code page; in UTF-8 an invalid sequence likewise.
    const char* locales[] = {"ja_JP.UTF-8", "Japanese_Japan.932", ".932"};
    for (const char* name : locales) {
        if (std::setlocale(LC_ALL, name) == nullptr) continue;
        SCOPED_TRACE(name);
        EXPECT_FALSE(kel::IsAcceptableDsnName("Pay\xff\xfe", kForbidden));
        std::setlocale(LC_ALL, "C");
        return;
    }
    GTEST_SKIP() << "no Japanese locale available here";
}

}  // namespace
