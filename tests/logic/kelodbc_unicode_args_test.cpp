// The tool's Unicode command line in the ANSI code page: which texts are held, what '?' stands for, which unheld
// texts are reported (only those the setup library or the lists read), and the warnings that name them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dsntool/logic/command_line.h"
#include "dsntool/logic/unicode_args.h"

namespace {

using kelodbc::Invocation;
using kelodbc::NarrowInvocation;
using kelodbc::Verb;

// Code page 1252 for the characters these cases use: ASCII, é (0xE9) and € (0x80); nothing else.
bool Encode1252(std::u16string_view character, std::string& bytes) {
    // The character arrives as UTF-16, so one above U+FFFF has two units and is refused here. On
    // refusal bytes is left untouched.
    if (character.size() != 1) return false;
    const char16_t c = character[0];
    if (c < 0x80) bytes = std::string(1, static_cast<char>(c));
    else if (c == u'\u00E9') bytes = "\xE9";
    else if (c == u'\u20AC') bytes = "\x80";
    else return false;
    return true;
}

Invocation Parsed(const std::vector<std::string>& args) {
    // The arguments are still UTF-8 (65001) at this point; NarrowInvocation converts the parsed
    // texts afterwards.
    const auto parsed = kelodbc::ParseCommandLine(args, kel::SingleByteCodePage(65001));
    // ASSERT_TRUE needs a function returning void, so a parse failure is recorded here and the
    // calling test runs on with whatever invocation came back.
    EXPECT_TRUE(parsed.ok) << parsed.error;
    return parsed.invocation;
}

TEST(KelodbcUnicodeArgs, DecodesUtf8AndTakesAMalformedByteAlone) {
    const struct {
        std::string text;
        char32_t code;
        std::size_t next;
    } cases[] = {
        {"A", U'A', 1},
        {"\xC3\xA9", 0xE9, 2},
        {"\xE6\x97\xA5", 0x65E5, 3},
        {"\xF0\x9F\x98\x80", 0x1F600, 4},
        {"\xC3", 0xC3, 1},          // cut short
        {"\xE6\x41\x41", 0xE6, 1},  // no continuation byte
        {"\x80", 0x80, 1},          // a continuation byte first
    };
    for (const auto& c : cases) {
        // The result pairs the code with the offset of the next character. A malformed byte yields
        // its own value and offset 1, so a caller walking the text still moves forward, and the
        // two "A" bytes after 0xE6 are left to be read as characters of their own.
        const auto decoded = kelodbc::DecodeUtf8(c.text, 0);
        EXPECT_EQ(c.code, decoded.first) << "bytes of " << c.text.size();
        EXPECT_EQ(c.next, decoded.second) << "bytes of " << c.text.size();
    }
}

TEST(KelodbcUnicodeArgs, TextsAreNarrowedCharacterByCharacter) {
    const struct {
        std::string value;  // of Description, UTF-8
        std::string narrow;
        char32_t unheld;    // 0: held
    } cases[] = {
        {"plain", "plain", 0},
        {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xE9 \x80", 0},
        {"\xE6\x97\xA5\xE6\x9C\xAC data", "?? data", 0x65E5},
        {"a\xF0\x9F\x98\x80" "b", "a?b", 0x1F600},  // one '?' for the pair, never one a unit
        {"x\xC5\x91\xE6\x97\xA5", "x??", 0x151},    // the first one is named
        {"\xED\xA0\x80", "?", 0xD800},              // a lone surrogate is never held
    };
    for (const auto& c : cases) {
        // Description is the third attribute given, hence index 2 below.
        const auto narrowed = NarrowInvocation(Parsed({"add", "DSN=A", "DBQ=D", "Description=" + c.value}), Encode1252);
        EXPECT_EQ(c.narrow, narrowed.invocation.attributes[2].value) << c.value;
        if (c.unheld == 0) {
            EXPECT_TRUE(narrowed.unheld.empty()) << c.value;
            EXPECT_TRUE(narrowed.Holds("Description")) << c.value;
            continue;
        }
        ASSERT_EQ(1u, narrowed.unheld.size()) << c.value;
        EXPECT_EQ("Description", narrowed.unheld[0].key);
        EXPECT_EQ(c.unheld, narrowed.unheld[0].character) << c.value;
        // The report is keyed "Description", yet asking for "description" must find it.
        EXPECT_FALSE(narrowed.Holds("description")) << "letter case of the key";
        // A failure in one attribute must not mark its neighbours as unheld.
        EXPECT_TRUE(narrowed.Holds("DSN"));
    }
}

// The setup library converts only the keys it reads and the driver entry keeps paths in the code page; list, show and
// test read the lists wide.
TEST(KelodbcUnicodeArgs, OnlyTextsSomethingReadsAreReported) {
    const std::string nihon = "\xE6\x97\xA5";
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> keys;  // reported, in order
    } cases[] = {
        {{"add", "DSN=A" + nihon, "DBQ=D", "Bogus=" + nihon, "OpenMode=" + nihon}, {"DSN", "OpenMode"}},
        {{"add", "DSN=A", "DBQ=D", nihon + "=1"}, {}},
        {{"remove", "A" + nihon}, {"DSN"}},
        {{"rename", "A" + nihon, "B"}, {"DSN"}},
        {{"show", "DSN=A" + nihon}, {}},
        {{"test", "A" + nihon}, {}},
        {{"list", "--driver", nihon}, {}},
        {{"register", "--setup", "C:\\" + nihon, "--driver", "C:\\" + nihon}, {"--setup", "--driver"}},
    };
    for (const auto& c : cases) {
        const auto narrowed = NarrowInvocation(Parsed(c.args), Encode1252);
        std::vector<std::string> keys;
        for (const auto& u : narrowed.unheld) keys.push_back(u.key);
        EXPECT_EQ(c.keys, keys) << c.args[0] << " " << c.args[1];
    }
    const auto unknown = NarrowInvocation(Parsed({"add", "DSN=A", "DBQ=D", nihon + "=1"}), Encode1252);
    EXPECT_EQ("?", unknown.invocation.attributes[2].key) << "an unknown key is narrowed too, for its warning";
}

TEST(KelodbcUnicodeArgs, WarningsNameTheTextTheCharacterAndWhatFollows) {
    const std::string nihon = "\xE6\x97\xA5";
    const struct {
        std::vector<std::string> args;
        std::string warning;
    } cases[] = {
        {{"add", "DSN=A", "DBQ=D", "Description=" + nihon},
         "the value of Description holds the character U+65E5 (" + nihon +
             "), which code page 1252 cannot hold: the setup library will refuse it"},
        {{"configure", "DSN=A", "DBQ=a\xF0\x9F\x98\x80"},
         "the value of DBQ holds the character U+1F600 (\xF0\x9F\x98\x80), which code page 1252 cannot hold"},
        {{"remove", "A" + nihon}, "the data source name holds the character U+65E5"},
        {{"register", "--setup", nihon}, "--setup holds the character U+65E5 (" + nihon +
                                             "), which code page 1252 cannot hold: the driver entry"},
    };
    for (const auto& c : cases) {
        const auto warnings = kelodbc::UnheldWarnings(NarrowInvocation(Parsed(c.args), Encode1252), 1252);
        ASSERT_EQ(1u, warnings.size()) << c.args[0];
        EXPECT_EQ(0u, warnings[0].find(c.warning)) << "expected \"" << c.warning << "\" to open \"" << warnings[0] << "\"";
    }
    // list, show and test match names wide: text the code page cannot hold is no reason for a warning.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"show", "A\xED\xA0\x80"}, {"test", "A" + nihon}, {"list", "--driver=" + nihon}}) {
        const auto warnings = kelodbc::UnheldWarnings(NarrowInvocation(Parsed(args), Encode1252), 1252);
        EXPECT_TRUE(warnings.empty()) << args[0] << ": " << warnings.front();
    }
}

}  // namespace
