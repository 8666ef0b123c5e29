// The command-line tool's parsing: which command lines are usage errors (and what they name), and what the others
// ask for; attributes with ';', the brace-rule list, and code page 932 text whose trail bytes look like braces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dsntool/logic/attribute_args.h"
#include "dsntool/logic/command_line.h"

namespace {

using kelodbc::Attribute;
using kelodbc::ParseCommandLine;
using kelodbc::Verb;

// Code page 1252 has no double-byte characters, so each '{', '}' and ';' byte in an argument is
// that character. 932 is used just where the second byte of a character has the value of a brace.
const kel::CodePage kWestern = kel::BuiltInCodePage(1252);
const kel::CodePage kJapanese = kel::BuiltInCodePage(932);

// The arguments are handed to the parser already split and without the program's own name, so an
// empty list is a command line with nothing on it.
struct UsageCase {
    std::vector<std::string> args;
    std::string fragment;  // what the usage error must name
};

// Each row breaks one rule, and its fragment is looked for anywhere in the error, so the wording
// around it may change but the named word, option or key may not. Several rows pair with an
// accepted command further down: --check is refused for add and taken by run, --keep-unknown-keys
// is refused for remove and taken by configure.
TEST(KelodbcCommandLine, UsageErrorsNameWhatIsWrong) {
    const UsageCase cases[] = {
        {{}, "no command"},
        {{"frobnicate"}, "unknown command \"frobnicate\""},
        {{"--bogus", "list"}, "\"--bogus\" is not a command"},
        {{"show"}, "show needs the name of a data source"},
        {{"show", "A", "B"}, "show takes one data source name"},
        {{"show", "A", "DSN=B"}, "show takes one data source name"},
        {{"remove"}, "remove needs the name"},
        {{"remove", "DSN=A", "DBQ=X"}, "remove takes only a data source name"},
        {{"add", "DBQ=X"}, "add needs DSN=NAME"},
        {{"add", "DSN=A"}, "add needs DBQ=DATABASE"},
        {{"add", "DSN=A", "DBQ=X", "--bogus"}, "add does not take the option --bogus"},
        {{"add", "DSN=A", "DBQ=X", "-x"}, "add does not take the option -x"},
        {{"add", "DSN=A", "DBQ=X", "stray"}, "add takes no argument \"stray\""},
        {{"remove", "A", "--keep-unknown-keys"}, "remove does not take the option --keep-unknown-keys"},
        {{"add", "DSN=A", "DBQ=X", "--check"}, "add does not take the option --check"},
        {{"add", "DSN=A", "DBQ=X", "=v"}, "has no key"},
        {{"add", "DSN={A};DBQ={X"}, "never closes"},
        {{"add", "DSN={A}x;DBQ=X"}, "instead of ';'"},
        {{"configure", "DSN=A"}, "configure needs at least one KEY=VALUE"},
        {{"register", "--setup"}, "--setup needs a value"},
        {{"register", "--setup="}, "--setup needs a value"},
        {{"register", "--driver", "a", "--driver", "b"}, "--driver is given twice"},
        {{"list", "--format", "xml"}, "--format takes text, json or tsv"},
        {{"list", "--user", "--system"}, "exclude each other"},
        {{"list", "--gui"}, "list does not take the option --gui"},
        {{"unregister", "--setup", "x"}, "unregister does not take the option --setup"},
        {{"--version", "list"}, "--version takes nothing"},
        {{"rename", "A"}, "rename takes the old and the new name"},
        {{"rename", "A", "B", "C"}, "rename takes the old and the new name"},
        {{"rename", "A", "DSN=B"}, "rename takes no argument \"DSN=B\""},
        {{"unset", "A"}, "unset takes a data source name and the keys"},
        {{"set", "DSN=A"}, "set needs at least one KEY=VALUE"},
        {{"set", "DBQ=X"}, "set needs DSN=NAME"},
        {{"set", "DSN=A", "DBQ=X", "--gui"}, "set does not take the option --gui"},
        {{"test"}, "test needs the name of a data source"},
        {{"run"}, "run takes one file of requests"},
        {{"run", "a", "b"}, "run takes one file of requests"},
    };
    for (const auto& c : cases) {
        const auto parsed = ParseCommandLine(c.args, kWestern);
        // Joined for the failure message alone; the parser gets the arguments apart, so a blank
        // inside one of them would not split it.
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        EXPECT_FALSE(parsed.ok) << "accepted: " << line;
        EXPECT_NE(std::string::npos, parsed.error.find(c.fragment))
            << "for \"" << line << "\" expected an error naming \"" << c.fragment << "\", got \"" << parsed.error << "\"";
    }
}

TEST(KelodbcCommandLine, AcceptedCommandsSayWhatTheyAsk) {
    // The Description value holds what looks like a second DBQ. Unbraced, it has to stay one
    // value, or a description could redirect the data source to OTHER.
    auto parsed = ParseCommandLine({"add", "--system", "DSN=Pay", "DBQ=DEMO", "Description=a;DBQ=OTHER", "--force"}, kWestern);
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(Verb::Add, parsed.invocation.verb);
    EXPECT_EQ(kelodbc::Scope::System, parsed.invocation.scope);
    EXPECT_TRUE(parsed.invocation.force);
    // Three KEY=VALUE arguments give three attributes in the order typed, with the options left
    // out. A split at the ';' would make a fourth.
    ASSERT_EQ(3u, parsed.invocation.attributes.size());
    EXPECT_EQ("DEMO", kelodbc::FindAttribute(parsed.invocation.attributes, "dbq")->value) << "a ';' in a value set DBQ";
    EXPECT_EQ("a;DBQ=OTHER", parsed.invocation.attributes[2].value);

    // A data source can be named bare, as here, or as DSN=NAME, as in the show command below; both
    // end up in the same name field.
    parsed = ParseCommandLine({"remove", "Payroll"}, kWestern);
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ("Payroll", parsed.invocation.name);
    parsed = ParseCommandLine({"show", "DSN=Payroll", "--format=json"}, kWestern);
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ("Payroll", parsed.invocation.name);
    EXPECT_EQ(kelodbc::Format::Json, parsed.invocation.format);
    // The same option fills different fields by verb: for list, --driver is a filter on the
    // driver's name, for register it is the path of a DLL. The empty driverPath shows that the two
    // do not mix.
    parsed = ParseCommandLine({"list", "--driver", "Kel ODBC Engine Interface"}, kWestern);
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ("Kel ODBC Engine Interface", parsed.invocation.driverFilter);
    EXPECT_TRUE(parsed.invocation.driverPath.empty());
    // An option's value may be the next argument or follow '=' in the same one; both forms are
    // used in this one command.
    parsed = ParseCommandLine({"register", "--driver", "C:\\d.dll", "--setup=C:\\s.dll"}, kWestern);
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ("C:\\d.dll", parsed.invocation.driverPath);
    EXPECT_EQ("C:\\s.dll", parsed.invocation.setupPath);
    // Without --gui, an add that has no DBQ is a usage error, as a row of the table above shows.
    parsed = ParseCommandLine({"add", "--gui", "DSN=Pay"}, kWestern);
    EXPECT_TRUE(parsed.ok) << "the dialog chooses the database: " << parsed.error;
    parsed = ParseCommandLine({"rename", "Old", "New", "--system"}, kWestern);
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ("Old", parsed.invocation.name);
    EXPECT_EQ("New", parsed.invocation.newName);
    EXPECT_EQ(kelodbc::Scope::System, parsed.invocation.scope);
    // The first word is the data source and the words after it are keys, kept in the order given.
    parsed = ParseCommandLine({"unset", "Pay", "Description", "KxTranslate"}, kWestern);
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ("Pay", parsed.invocation.name);
    // The extra parentheses are needed: the preprocessor would otherwise split the macro's
    // arguments at the comma between the braces.
    EXPECT_EQ((std::vector<std::string>{"Description", "KxTranslate"}), parsed.invocation.keys);
    parsed = ParseCommandLine({"set", "DSN=Pay", "Description=d"}, kWestern);
    ASSERT_TRUE(parsed.ok) << "set of an existing one needs no DBQ: " << parsed.error;
    // A lone "-" begins like an option but must be taken as the request file's name.
    parsed = ParseCommandLine({"run", "-"}, kWestern);
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ("-", parsed.invocation.requestFile);
    EXPECT_FALSE(parsed.invocation.checkOnly);
    parsed = ParseCommandLine({"run", "--check", "batch.txt"}, kWestern);
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_TRUE(parsed.invocation.checkOnly);
    EXPECT_EQ("batch.txt", parsed.invocation.requestFile);
    parsed = ParseCommandLine({"configure", "DSN=Pay", "Colour=blue", "--keep-unknown-keys"}, kWestern);
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_TRUE(parsed.invocation.keepUnknownKeys);
    // A key given twice is the request checker's to refuse (a refused request, not a usage error).
    parsed = ParseCommandLine({"add", "DSN=A", "DBQ=X", "dbq=Y"}, kWestern);
    ASSERT_TRUE(parsed.ok) << parsed.error;
    // Both DBQ and dbq stay in the list although a lookup ignores letter case, so the later check
    // can still see the duplicate.
    EXPECT_EQ(3u, parsed.invocation.attributes.size());
    EXPECT_FALSE(kelodbc::ChangesDataSource(Verb::List)) << "run takes no list";
    EXPECT_FALSE(kelodbc::ChangesDataSource(Verb::Run)) << "run takes no run";
    // --help wins over the verb before it: the result is Help, not List.
    parsed = ParseCommandLine({"list", "--help"}, kWestern);
    EXPECT_TRUE(parsed.ok);
    EXPECT_EQ(Verb::Help, parsed.invocation.verb);
}

// One argument may yield several attributes, expected in the order they stand in it.
struct BraceCase {
    std::string argument;
    std::vector<Attribute> expected;
};

// The key ends at the first '=', so "DBQ=x=y" has the value "x=y". An unbraced first value takes
// the whole rest, ';' included. A braced first value makes the argument a list: in
// "DSN={Pay};DBQ=DEMO;" the ';' separates, and the one at the end adds no empty attribute. Inside
// braces "}}" stands for one '}', so "{x}}y}" reads as "x}y".
TEST(KelodbcAttributes, OneArgumentKeepsItsValueWholeUnlessBraced) {
    const BraceCase cases[] = {
        {"Description=a;OpenMode=1", {{"Description", "a;OpenMode=1"}}},
        {"DSN=Ab;cd", {{"DSN", "Ab;cd"}}},
        {"DBQ=x=y", {{"DBQ", "x=y"}}},
        {"Description=", {{"Description", ""}}},
        {"DSN={Pay};DBQ={DEMO};Description={a;b}", {{"DSN", "Pay"}, {"DBQ", "DEMO"}, {"Description", "a;b"}}},
        {"DSN={Pay};DBQ=DEMO;", {{"DSN", "Pay"}, {"DBQ", "DEMO"}}},
        {"Description={x}}y}", {{"Description", "x}y"}}},
    };
    for (const auto& c : cases) {
        std::vector<Attribute> got;
        std::string error;
        ASSERT_TRUE(kelodbc::ReadAttributeArgument(c.argument, kWestern, got, error)) << c.argument << ": " << error;
        // This must stop the test on a mismatch, because the loop below indexes the expected list
        // by the size of the one read.
        ASSERT_EQ(c.expected.size(), got.size()) << c.argument;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(c.expected[i].key, got[i].key) << c.argument;
            EXPECT_EQ(c.expected[i].value, got[i].value) << c.argument;
        }
    }
}

TEST(KelodbcAttributes, Cp932TrailBytesAreNotBraces) {
    // U+6F7E is 0x89 0x7D in code page 932: its trail byte is '}'.
    const std::string kanji = "\x89\x7D";
    std::vector<Attribute> got;
    std::string error;
    // Read byte by byte, the trail byte and the closing brace would look like "}}", an escaped
    // brace. The value would then run on to the last '}' and give one attribute instead of two.
    ASSERT_TRUE(kelodbc::ReadAttributeArgument("Description={" + kanji + "};DBQ={D}", kJapanese, got, error)) << error;
    ASSERT_EQ(2u, got.size());
    EXPECT_EQ(kanji, got[0].value);
    EXPECT_EQ("D", got[1].value);
    got.clear();
    // Here the trail byte is the only 0x7D after the opening brace. Read as a character it closes
    // nothing, so the argument must be refused; read as a byte it would close the value and DBQ=D
    // would follow.
    EXPECT_FALSE(kelodbc::ReadAttributeArgument("Description={" + kanji + ";DBQ=D", kJapanese, got, error))
        << "the trail byte closed the brace";
}

TEST(KelodbcAttributes, TheInstallerListEndsInTwoNuls) {
    const std::string list = kelodbc::AttributeList({{"DSN", "a;b"}, {"DBQ", "D"}});
    // The length is given because the literal holds NULs, at the first of which the string would
    // otherwise end. It counts "DSN=a;b" and its NUL (8), "DBQ=D" and its NUL (6), and the NUL
    // that ends the list (1). The ';' needs no braces here, since NULs separate the entries.
    EXPECT_EQ(std::string("DSN=a;b\0DBQ=D\0\0", 15), list);
}

}  // namespace
