// The lines of kelodbc run: split into lines and arguments as a command line would be, quotes joining blanks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dsntool/logic/request_lines.h"

namespace {

// The blank line in the middle is kept, so a line's place in the result matches its place in the
// file. The last line counts without a line end. The literal is in two pieces because the "a" of
// "add" would otherwise be read as another hex digit of \xBF.
TEST(KelodbcRequestLines, LinesEndInLfOrCrLfAndTheByteOrderMarkIsDropped) {
    EXPECT_EQ((std::vector<std::string>{"add A", "", "remove B"}),
              kelodbc::RequestLines("\xEF\xBB\xBF" "add A\r\n\nremove B"));
    // A final line end closes its line and does not start an empty one.
    EXPECT_EQ((std::vector<std::string>{"x"}), kelodbc::RequestLines("x\n"));
    EXPECT_TRUE(kelodbc::RequestLines("").empty());
}

TEST(KelodbcRequestLines, QuietLinesAreBlankOrComments) {
    EXPECT_TRUE(kelodbc::IsQuietLine(""));
    EXPECT_TRUE(kelodbc::IsQuietLine(" \t"));
    EXPECT_TRUE(kelodbc::IsQuietLine("  # add A"));
    // "#" opens a comment only as the first character that is not a blank.
    EXPECT_FALSE(kelodbc::IsQuietLine("add A # not a comment"));
}

TEST(KelodbcRequestLines, ArgumentsSplitAtBlanksOutsideQuotes) {
    // Quotes may open in the middle of an argument, and a doubled quote inside them stands for
    // one: "a ""b""" becomes a "b". An empty pair still makes an argument, so show "" has two.
    const struct {
        std::string line;
        std::vector<std::string> args;
    } cases[] = {
        {"add DSN=A  DBQ=D", {"add", "DSN=A", "DBQ=D"}},
        {"\tadd \"Description=a b\" x", {"add", "Description=a b", "x"}},
        {"add Description=\"a \"\"b\"\"\"", {"add", "Description=a \"b\""}},
        {"show \"\"", {"show", ""}},
        {"add DSN=\xE7\xB5\xA6\xE4\xB8\x8E", {"add", "DSN=\xE7\xB5\xA6\xE4\xB8\x8E"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args;
        std::string error;
        EXPECT_TRUE(kelodbc::SplitRequestLine(c.line, args, error)) << c.line << ": " << error;
        EXPECT_EQ(c.args, args) << c.line;
    }
    std::vector<std::string> args;
    std::string error;
    // A quote left open fails the whole line; the text is not taken up to its end.
    EXPECT_FALSE(kelodbc::SplitRequestLine("add \"DSN=A", args, error));
    EXPECT_NE(std::string::npos, error.find("never closes")) << error;
}

TEST(KelodbcRequestLines, FilesAreUtf8CodePageTextOrUnreadable) {
    using kelodbc::RequestTextKind;
    // The length is given because the text holds NUL bytes; without it the string would end after
    // "a".
    const std::string utf16 = std::string("a\0d\0d\0 \0", 8);
    // Bytes that are not valid UTF-8 fall back to the code page, while a NUL, another control
    // character or a UTF-16 mark makes the text unreadable. Tab, CR and LF are accepted. Positions
    // in the reasons count from 0: the escape byte after "add DSN=A" is byte 9.
    const struct {
        const char* name;
        std::string bytes;
        RequestTextKind kind;
        const char* whyHolds;
    } cases[] = {
        {"ASCII", "add DSN=A DBQ=D\r\n", RequestTextKind::Utf8, ""},
        {"UTF-8 with its byte order mark", "\xEF\xBB\xBF" "add DSN=\xE7\xB5\xA6\tx\n", RequestTextKind::Utf8, ""},
        {"empty", "", RequestTextKind::Utf8, ""},
        {"code page 1252", "add Description=caf\xE9\n", RequestTextKind::CodePage, ""},
        {"UTF-8 cut inside a character", "add DSN=\xE7\xB5", RequestTextKind::CodePage, ""},
        {"overlong UTF-8", "add DSN=\xC0\xAF", RequestTextKind::CodePage, ""},
        {"UTF-16 little endian with its mark", "\xFF\xFE" + utf16, RequestTextKind::Unreadable, "UTF-16"},
        {"UTF-16 big endian with its mark", std::string("\xFE\xFF\0a", 4), RequestTextKind::Unreadable, "UTF-16"},
        {"UTF-16 without a mark", utf16, RequestTextKind::Unreadable, "byte 1 is NUL"},
        {"a control character", "add DSN=A\x1B[0m", RequestTextKind::Unreadable, "byte 9 is a control character"},
    };
    for (const auto& c : cases) {
        const kelodbc::RequestTextVerdict verdict = kelodbc::ClassifyRequestText(c.bytes);
        EXPECT_EQ(c.kind, verdict.kind) << c.name;
        // An empty whyHolds is found in any text, so those rows check the kind alone.
        EXPECT_NE(std::string::npos, verdict.why.find(c.whyHolds)) << c.name << ": " << verdict.why;
    }
}

}  // namespace
