// The library's door over raw attribute lists: which requests pass, and which rule refuses the others, in code
// pages 1252 and 932.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "setup/logic/request_gate.h"

namespace {

using kel::DoorRule;
using kel::DsnNameRule;

// Holds no backslash, yet the row with one expects a refusal under a rule of its own,
// RegistryChar, and not Forbidden.
constexpr char kForbidden[] = "[]{}()?*=!@,;";

bool TestLetter(const char* c, std::size_t bytes) {
    // A two-byte character always counts as a letter, so the rows with Japanese names can fail
    // only for their length.
    return bytes == 2 || (bytes == 1 && ((*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z')));
}

// 給 in Shift-JIS: one letter of two bytes.
const std::string kKyu = "\x8B\x8B";

std::string Repeat(const std::string& s, std::size_t n) {
    std::string out;
    // The count is in repeats, not bytes: 17 times the two bytes of kKyu make a name of 34 bytes,
    // over the limit of 32.
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

// One attribute list with the two circumstances that change the verdict, removal and window, and
// the verdict expected.
struct Case {
    const char* name;
    std::vector<std::string> list;  // the strings of the attribute list; none at all for a null list
    bool removal;
    // Whether a dialog can ask the user. It excuses a missing name for an add, but not for a
    // removal, nor does it excuse a name that breaks a rule.
    bool window;
    uint32_t codePage;
    DoorRule rule;
    // Differs from Accepted only where rule is Name. A missing name and a value that is too long
    // leave it at Accepted.
    DsnNameRule nameRule;
    std::string key;  // ValueTooLong: the key named
};

// The rows also fix which rule wins. A value over 512 bytes is reported before the name is judged:
// a name of 513 bytes gives ValueTooLong with key DSN, one of 33 gives Name with TooLong. Lengths
// are in bytes, so 256 two-byte characters and an "x" make 513. Built from kKyu and Repeat at
// start-up, so it stays below them.
const Case kCases[] = {
    {"plain add", {"DSN=Payroll", "DBQ=DEMO"}, false, false, 1252, DoorRule::Passed, DsnNameRule::Accepted, ""},
    {"removal with an empty name", {"DSN="}, true, false, 1252, DoorRule::NameMissing, DsnNameRule::Accepted, ""},
    {"removal with an empty name and a window", {"DSN="}, true, true, 1252, DoorRule::NameMissing,
     DsnNameRule::Accepted, ""},
    {"removal without a name", {"Description=x"}, true, false, 1252, DoorRule::NameMissing, DsnNameRule::Accepted, ""},
    {"removal of a null list", {}, true, false, 1252, DoorRule::NameMissing, DsnNameRule::Accepted, ""},
    {"silent add without a name", {"DBQ=DEMO"}, false, false, 1252, DoorRule::NameMissing, DsnNameRule::Accepted, ""},
    {"dialog add without a name asks for one", {"DBQ=DEMO"}, false, true, 1252, DoorRule::Passed,
     DsnNameRule::Accepted, ""},
    {"dialog add of a null list", {}, false, true, 1252, DoorRule::Passed, DsnNameRule::Accepted, ""},
    {"removal of the installer's list", {"DSN=odbc DATA sources"}, true, false, 1252, DoorRule::Name,
     DsnNameRule::Reserved, ""},
    {"dialog configure of a reserved name", {"DSN=ODBC"}, false, true, 1252, DoorRule::Name, DsnNameRule::Reserved,
     ""},
    {"the last DSN counts", {"DSN=Payroll", "DSN=ODBC File DSN"}, true, false, 1252, DoorRule::Name,
     DsnNameRule::Reserved, ""},
    {"an empty last DSN counts", {"DSN=Payroll", "DSN="}, true, false, 1252, DoorRule::NameMissing,
     DsnNameRule::Accepted, ""},
    {"a string without = ends the list", {"DSN=Payroll", "junk", "DSN=ODBC"}, true, false, 1252, DoorRule::Passed,
     DsnNameRule::Accepted, ""},
    {"32 bytes", {"DSN=" + std::string(32, 'a')}, false, false, 1252, DoorRule::Passed, DsnNameRule::Accepted, ""},
    {"33 bytes", {"DSN=" + std::string(33, 'a')}, true, false, 1252, DoorRule::Name, DsnNameRule::TooLong, ""},
    {"16 two-byte letters", {"DSN=" + Repeat(kKyu, 16)}, false, false, 932, DoorRule::Passed, DsnNameRule::Accepted,
     ""},
    {"17 two-byte letters are 34 bytes", {"DSN=" + Repeat(kKyu, 17)}, false, false, 932, DoorRule::Name,
     DsnNameRule::TooLong, ""},
    {"first character not a letter", {"DSN=1abc"}, false, false, 1252, DoorRule::Name, DsnNameRule::NotLetter, ""},
    {"forbidden character", {"DSN=a(b"}, true, false, 1252, DoorRule::Name, DsnNameRule::Forbidden, ""},
    {"backslash", {"DSN=a\\b"}, true, false, 1252, DoorRule::Name, DsnNameRule::RegistryChar, ""},
    {"control character", {"DSN=a\tb"}, false, true, 1252, DoorRule::Name, DsnNameRule::Control, ""},
    {"blanks at the ends are the library's to take", {"DSN=Pay roll "}, false, false, 1252, DoorRule::Passed,
     DsnNameRule::Accepted, ""},
    {"512-byte value", {"DSN=a", "Description=" + std::string(512, 'x')}, false, false, 1252, DoorRule::Passed,
     DsnNameRule::Accepted, ""},
    {"513-byte value", {"DSN=a", "description=" + std::string(513, 'x')}, false, false, 1252, DoorRule::ValueTooLong,
     DsnNameRule::Accepted, "description"},
    {"513-byte value of 257 two-byte characters", {"DSN=a", "DBQ=" + Repeat(kKyu, 256) + "x"}, false, false, 932,
     DoorRule::ValueTooLong, DsnNameRule::Accepted, "DBQ"},
    {"513-byte value before a bad name", {"Driver=" + std::string(513, 'x'), "DSN="}, true, false, 1252,
     DoorRule::ValueTooLong, DsnNameRule::Accepted, "Driver"},
    {"513-byte name", {"DSN=" + std::string(513, 'a')}, true, false, 1252, DoorRule::ValueTooLong,
     DsnNameRule::Accepted, "DSN"},
    {"a key the library does not read", {"DSN=a", "Colour=" + std::string(600, 'x')}, false, false, 1252,
     DoorRule::Passed, DsnNameRule::Accepted, ""},
    {"a key longer than 17 bytes is not read", {"DSN=a", "Data file locations=" + std::string(600, 'x')}, false,
     false, 1252, DoorRule::Passed, DsnNameRule::Accepted, ""},
    {"a long value after the end of the list", {"DSN=a", "junk", "Description=" + std::string(600, 'x')}, false,
     false, 1252, DoorRule::Passed, DsnNameRule::Accepted, ""},
};

// Lets GoogleTest name the row in a failure instead of printing the struct's bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// Has no members of its own; it ties the test to its rows.
class Door : public testing::TestWithParam<Case> {};

TEST_P(Door, PassesOrNamesTheRule) {
    const Case& c = GetParam();
    // Builds the list in its raw form: each string ends in a null, and one more null ends the
    // list.
    std::string list;
    // The null is added as a char, since appending it as a C string would add nothing.
    // "DSN=Payroll" and "DBQ=DEMO" take 12 and 9 bytes, and with the closing null the list has 22.
    for (const std::string& s : c.list) list += s + '\0';
    list += '\0';
    // A row without strings passes a null pointer, not an empty list, so it tests the null case
    // itself. The pointer goes into list, which must stay unchanged during the call.
    const kel::DoorVerdict verdict = kel::CheckAtDoor(c.list.empty() ? nullptr : list.c_str(), c.removal, c.window,
                                                      kForbidden, kel::BuiltInCodePage(c.codePage), TestLetter);
    // The scoped enums are compared as integers so that a failure prints plain numbers; they
    // follow the order of the enumerators.
    EXPECT_EQ(static_cast<int>(c.rule), static_cast<int>(verdict.rule)) << c.name;
    EXPECT_EQ(static_cast<int>(c.nameRule), static_cast<int>(verdict.name)) << c.name;
    // Checked in every row, so a verdict other than ValueTooLong must leave the key empty. Where
    // it is set it keeps the list's own spelling, "description" in lower case for one row.
    EXPECT_EQ(c.key, verdict.key) << c.name;
}

// Makes one test of each row in kCases.
INSTANTIATE_TEST_SUITE_P(Rules, Door, testing::ValuesIn(kCases));

}  // namespace
