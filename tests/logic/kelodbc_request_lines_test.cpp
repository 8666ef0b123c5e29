// The lines of kelodbc run: split into lines and arguments as a command line would be, quotes joining blanks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dsntool/logic/request_lines.h"

namespace {

TEST(KelodbcRequestLines, LinesEndInLfOrCrLfAndTheByteOrderMarkIsDropped) {
    EXPECT_EQ((std::vector<std::string>{"add A", "", "remove B"}),
              kelodbc::RequestLines("\xEF\xBB\xBF" "add A\r\n\nremove B"));
    EXPECT_EQ((std::vector<std::string>{"x"}), kelodbc::RequestLines("x\n"));
    EXPECT_TRUE(kelodbc::RequestLines("").empty());
}

TEST(KelodbcRequestLines, QuietLinesAreBlankOrComments) {
    EXPECT_TRUE(kelodbc::IsQuietLine(""));
    EXPECT_TRUE(kelodbc::IsQuietLine(" \t"));
    EXPECT_TRUE(kelodbc::IsQuietLine("  # add A"));
    EXPECT_FALSE(kelodbc::IsQuietLine("add A # not a comment"));
}

TEST(KelodbcRequestLines, ArgumentsSplitAtBlanksOutsideQuotes) {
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
    EXPECT_FALSE(kelodbc::SplitRequestLine("add \"DSN=A", args, error));
    EXPECT_NE(std::string::npos, error.find("never closes")) << error;
}

}  // namespace
