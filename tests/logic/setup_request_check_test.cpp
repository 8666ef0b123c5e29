// The request checker: each rule refused with a reason that names it, by character in code pages 1252 and 932.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "setup/logic/request_check.h"

namespace {

using kel::RequestAttribute;

// The backslash is missing on purpose of the rows: names holding one are still refused, so that
// rule does not depend on this table.
constexpr char kForbidden[] = "[]{}()?*=!@,;";
// Shift-JIS: 給与 (a name of two letters), ソ and マ (second bytes '\' and '}'), ー (second byte '[').
const std::string kKyuyo = "\x8B\x8B\x97\x5E";
// A scan by bytes would find a backslash, a closing brace and an opening bracket in this string
// and the two below. As characters of code page 932 they are harmless, which the accepted rows
// check.
const std::string kSo = "\x83\x5C";
const std::string kMa = "\x83\x7D";
const std::string kBar = "\x81\x5B";

// ASCII letters, and any two-byte character: enough to tell the rules apart.
bool TestLetter(const char* c, std::size_t bytes) {
    // A single byte must be an ASCII letter, so a digit fails as first character. Passing the rule
    // in as a function keeps the results independent of the system's own character tables.
    return bytes == 2 || (bytes == 1 && ((*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z')));
}

// One request and the outcome expected for it. The request is a list of pairs and not a map,
// because rows have to give a key twice and in a fixed order.
struct Case {
    const char* name;
    std::vector<RequestAttribute> request;
    uint32_t codePage;
    std::string reasonHolds;  // empty: accepted
};

// The longest value that is accepted and, below it, the first one refused, so an error of one in
// the limit fails one of the two.
const std::string k512(512, 'x');
const std::string k513(513, 'x');
// 256 two-byte characters: 512 bytes, kept whole; one more is too long.
std::string Kanji(std::size_t n) {
    std::string text;
    // Takes the first two bytes of kKyuyo, one whole character. Kanji(257) is therefore 514 bytes,
    // the number its row expects in the reason.
    for (std::size_t i = 0; i < n; ++i) text += kKyuyo.substr(0, 2);
    return text;
}

// Built at start-up from the strings and Kanji above, so it has to stay below them: within one
// source file such objects are initialised in order of definition. The rows on keys inside values
// follow the reading limit of 17 bytes: "ReplicationSystem" has 17 and counts as a second key,
// "Data file locations" has 19 and does not.
const Case kCases[] = {
    {"plain request", {{"DSN", "Payroll"}, {"DBQ", "DEMODATA"}, {"OpenMode", "-4"}, {"KxTranslate", "AUTO"}}, 1252, ""},
    {"Japanese name in 932", {{"DSN", kKyuyo}, {"Description", kSo + kMa + kBar}}, 932, ""},
    {"empty KxTranslate is none", {{"KxTranslate", ""}}, 1252, ""},
    {"second key inside an unknown key's value", {{"Colour", "a;DSN=b"}}, 1252, "holds \";DSN=\""},
    {"second key in a value", {{"OpenMode", "1;KxTranslate={1"}}, 1252, "holds \";KxTranslate=\""},
    {"braced open mode with a second key", {{"OpenMode", "{1;KxTranslate={1}"}}, 1252, "holds \";KxTranslate=\""},
    {"braced open mode", {{"OpenMode", "{7}"}}, 1252, "OpenMode \"{7}\" is not an open mode"},
    {"second key after a blank", {{"Description", "a; DBQ=b"}}, 1252, "holds \";DBQ=\""},
    {"semicolon alone is fine", {{"Description", "a;b"}, {"DBQ", "x;Colour=1"}}, 1252, ""},
    {"19-character key in a value is never read", {{"Description", "a;Data file locations=x"}}, 1252, ""},
    {"17-character key in a value is read", {{"Description", "a;ReplicationSystem=Yes"}}, 1252, "\";ReplicationSystem=\""},
    {"semicolon as a second byte is no separator", {{"Description", "\x83;DSN=x"}}, 932, ""},
    {"open mode 7", {{"OpenMode", "7"}}, 1252, "give 0 (normal), -1 (accelerated), 1 (read only) or -4 (exclusive)"},
    {"open mode with a blank", {{"openmode", " 0"}}, 1252, "OpenMode \" 0\""},
    {"translation {1}", {{"KxTranslate", "{1}"}}, 1252, "KxTranslate \"{1}\" is not a translation the setup library knows"},
    {"512 bytes kept", {{"Description", k512}}, 1252, ""},
    {"513 bytes cut", {{"Description", k513}}, 1252, "is 513 bytes long in code page 1252: the setup library keeps at most 512"},
    {"256 Japanese characters kept", {{"Description", Kanji(256)}}, 932, ""},
    {"257 Japanese characters cut", {{"Description", Kanji(257)}}, 932, "is 514 bytes long in code page 932"},
    {"17-character key read", {{"ReplicationSystem", "Yes"}}, 1252, ""},
    {"18-character key never read", {{"ReplicationSystemX", "Yes"}}, 1252,
     "is 18 bytes long: the setup library reads no key longer than 17 bytes"},
    {"key twice", {{"DSN", "A"}, {"DBQ", "x"}, {"dsn", "B"}}, 1252, "the key dsn is given twice"},
    {"unknown key twice is not this checker's", {{"Colour", "1"}, {"Colour", "2"}}, 1252, ""},
    {"blank at the end", {{"DSN", "Payroll "}}, 1252, "\"Payroll \" has a blank at its end"},
    {"blank at the start", {{"DSN", " Payroll"}}, 1252, "has a blank at its start"},
    {"line feed", {{"DSN", "Pay\nroll"}}, 1252, "\"Pay<0x0A>roll\" holds the control character <0x0A>"},
    {"tab", {{"DSN", "Pay\troll"}}, 1252, "holds the control character <0x09>"},
    {"backslash", {{"DSN", "Pay\\roll"}}, 1252, "holds \\: a data source name starts with a letter"},
    {"forbidden list complete", {{"DSN", "Pay[roll]"}}, 1252, "holds [: " },
    {"letter first", {{"DSN", "1Payroll"}}, 1252, "does not start with a letter"},
    {"the installer's list", {{"DSN", "odbc data sources"}}, 1252, "\"odbc data sources\" is the name of a section"},
    {"the installer's own section", {{"DSN", "ODBC"}}, 1252, "the ODBC installer keeps for its own settings"},
    {"lead byte alone at the end", {{"DSN", "Pay\x83"}}, 932, "ends inside a character of code page 932"},
    {"second byte '\\' is no backslash", {{"DSN", "A" + kSo}}, 932, ""},
    {"0x83 0x5C is two characters in 1252", {{"DSN", "A" + kSo}}, 1252, "holds \\"},
    {"empty name", {{"DSN", ""}}, 1252, "the data source name is empty"},
    {"32-byte name", {{"DSN", std::string(32, 'n')}}, 1252, ""},
    {"33-byte name", {{"DSN", std::string(33, 'n')}}, 1252,
     "is 33 bytes long in code page 1252: the ODBC installer keeps data source names of at most 32 bytes"},
    {"length before the letter rule", {{"DSN", "1" + std::string(32, 'n')}}, 1252, "is 33 bytes long"},
    {"17 Japanese letters", {{"DSN", Kanji(17)}}, 932, "is 34 bytes long in code page 932"},
};

// GoogleTest finds this by the type of its argument and shows the row's name; without it a failure
// would print the bytes of the struct.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// Holds no state; it exists to hand the row to the test through GetParam.
class RequestCheck : public testing::TestWithParam<Case> {};

// Runs once for each row, so every row passes or fails on its own.
TEST_P(RequestCheck, RefusesWithTheRuleOrAccepts) {
    const Case& c = GetParam();
    // An empty reason means that the request was accepted.
    const std::string reason =
        kel::CheckRequest(c.request, kForbidden, kel::BuiltInCodePage(c.codePage), TestLetter);
    if (c.reasonHolds.empty()) {
        EXPECT_EQ(reason, "") << c.name;
    } else {
        // Only a piece of the reason is compared, which leaves the rest of the wording free to
        // change while the rule and the offending text stay fixed.
        EXPECT_NE(reason.find(c.reasonHolds), std::string::npos) << c.name << ": expected a reason holding \""
                                                                 << c.reasonHolds << "\", got \"" << reason << "\"";
    }
    // The whole reason has to fit on one line even when the name itself holds a line feed, which
    // must appear as <0x0A>.
    EXPECT_EQ(reason.find_first_of("\r\n"), std::string::npos) << c.name << ": not one line: " << reason;
}

// Without this the parameterised test would have no rows to run.
INSTANTIATE_TEST_SUITE_P(Rules, RequestCheck, testing::ValuesIn(kCases));

// Calls the name check directly. The '@' triggers the refusal, and the list in the reason is the
// whole table followed by the backslash that the table lacks.
TEST(RequestCheckName, ListsEveryForbiddenCharacterAsItIs) {
    const std::string reason = kel::CheckDsnName("Pay@roll", kForbidden, kel::BuiltInCodePage(1252), TestLetter);
    EXPECT_NE(reason.find("none of []{}()?*=!@,;\\"), std::string::npos) << "got \"" << reason << "\"";
}

TEST(RequestCheckName, BackslashListedOnceWhenTheTableHasIt) {
    // Here the table already ends in a backslash, and the refused character is the semicolon.
    const std::string reason = kel::CheckDsnName("Pay;", "[];\\", kel::BuiltInCodePage(1252), TestLetter);
    EXPECT_NE(reason.find("none of [];\\"), std::string::npos) << "got \"" << reason << "\"";
    // The C++ literal is two backslashes, which would show that the checker had added its own to
    // the table's.
    EXPECT_EQ(reason.find("\\\\"), std::string::npos) << "got \"" << reason << "\"";
}

TEST(RequestCheckShown, ControlsEscapedAndLongTextCutByCharacter) {
    // The literal is split because a hexadecimal escape takes every hex digit after it: unsplit,
    // the 'b' would belong to \x7f.
    EXPECT_EQ(kel::ShownText("a\x1f\x7f" "b", kel::BuiltInCodePage(1252)), "a<0x1F><0x7F>b");
    // The limit counts characters, not bytes: of three two-byte characters two are kept whole,
    // four bytes, and the dots mark the cut.
    EXPECT_EQ(kel::ShownText(Kanji(3), kel::BuiltInCodePage(932), 2), Kanji(2) + "...");
    // A text of exactly the limit is not cut and gets no dots.
    EXPECT_EQ(kel::ShownText("abc", kel::BuiltInCodePage(1252), 3), "abc");
    // In code page 932 0x87 is a lead byte, but it must not swallow the control byte 0x07 as its
    // second half, or the control would be shown raw. Both are escaped, and the 'b' after them
    // stays a character of its own.
    EXPECT_EQ(kel::ShownText("a\x87\x07" "b\x83", kel::BuiltInCodePage(932)), "a<0x87><0x07>b<0x83>")
        << "a lead byte before a control byte, and one alone at the end";
}

}  // namespace
