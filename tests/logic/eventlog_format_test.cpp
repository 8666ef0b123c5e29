// Tests of the log file's header bytes and the column layout of its entry lines.
#include <gtest/gtest.h>

#include <string>

#include "eventlog/logic/log_format.h"

namespace kel {
namespace {

// Maps one UTF-16 unit to exactly one byte, so an index into the result is still a column number.
// A unit from 0x80 up becomes '?', which makes different non-ASCII texts compare equal after
// narrowing.
std::string Narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

// The parts add up as 3 bytes of mark + 98 of captions + 2 of CR LF + 164 of rule + 2 of CR LF =
// 269.
TEST(LogFileHeader, IsTheMarkTheCaptionsAndTheRuleIn269Bytes) {
    const std::string header = LogFileHeaderBytes();
    ASSERT_EQ(kLogFileHeaderSize, header.size());
    EXPECT_EQ("\xEF\xBB\xBF", header.substr(0, 3));

    // The search starts at 3 to skip the mark. The assertion after it guards the arithmetic below,
    // which would wrap around if the position were npos.
    const std::size_t captionEnd = header.find("\r\n", 3);
    ASSERT_NE(std::string::npos, captionEnd);
    const std::string caption = header.substr(3, captionEnd - 3);
    // The 4 covers both line ends. With captionEnd at 3 + 98 = 101, the rule starts at 103 and is
    // 269 - 101 - 4 = 164 bytes long.
    const std::string rule = header.substr(captionEnd + 2, header.size() - captionEnd - 4);
    EXPECT_EQ("\r\n", header.substr(header.size() - 2));
    EXPECT_EQ(98u, caption.size());
    EXPECT_EQ(164u, rule.size());

    struct Column {
        std::size_t start;
        const char* caption;
        std::size_t hyphens;
    };
    // Each start is the previous start plus its hyphens plus one blank, for example 28 + 15 + 1 =
    // 44. The last column closes both lengths: 91 + 73 = 164 for the rule, and 91 plus the 7
    // letters of "Message" = 98 for the captions.
    const Column columns[] = {{0, "Date & Time", 27},   {28, "Component", 15},     {44, "Process", 8},
                              {53, "Process Name", 15}, {69, "Computer Name", 15}, {85, "Type", 5},
                              {91, "Message", 73}};
    for (const Column& c : columns) {
        SCOPED_TRACE(c.caption);
        EXPECT_EQ(c.caption, caption.substr(c.start, std::string(c.caption).size()));
        if (c.start > 0) {
            EXPECT_EQ(' ', caption[c.start - 1]) << "caption not preceded by a blank";
        }
        EXPECT_EQ(std::string(c.hyphens, '-'), rule.substr(c.start, c.hyphens));
        // The last column ends at 91 + 73 = 164, the rule's own size, so there is no following
        // character to look at.
        if (c.start + c.hyphens < rule.size()) {
            EXPECT_EQ(' ', rule[c.start + c.hyphens]) << "rule not followed by a blank";
        }
    }
}

// A baseline in which no value reaches the next column. Tests change one field and leave the rest
// alone. The component is already padded to ten characters, the form LoggerName produces, and
// level text "1" yields the type letter I.
LogLineFields Fields() {
    LogLineFields f;
    f.timestamp = u"2024-05-06 07:08:09.123";
    f.component = u"ZUL       ";
    f.processId = u"1234";
    f.processName = u"host.exe";
    f.computerName = u"BOX";
    f.levelText = u"1";
    f.message = u"ORBXIfc: Returning Status: 8020";
    return f;
}

TEST(LogLine, PutsEveryColumnAtItsStart) {
    const std::u16string line = ComposeLogLine(Fields());
    // The blanks fill each value up to the next start: 23 + 5 = 28, 28 + 10 + 6 = 44, 44 + 4 + 5 =
    // 53, 53 + 8 + 8 = 69, 69 + 3 + 13 = 85. The type takes six characters, which puts the message
    // at 91.
    const std::string expected = std::string("2024-05-06 07:08:09.123") + std::string(5, ' ') + "ZUL       " +
                                 std::string(6, ' ') + "1234" + std::string(5, ' ') + "host.exe" +
                                 std::string(8, ' ') + "BOX" + std::string(13, ' ') + "I     " +
                                 "ORBXIfc: Returning Status: 8020\r\n";
    EXPECT_EQ(expected, Narrow(line));
    EXPECT_EQ(u'Z', line[kComponentColumn]);
    EXPECT_EQ(u'1', line[kProcessColumn]);
    EXPECT_EQ(u'h', line[kProcessNameColumn]);
    EXPECT_EQ(u'B', line[kComputerNameColumn]);
    EXPECT_EQ(u'I', line[kTypeColumn]);
    EXPECT_EQ(u'O', line[kMessageColumn]);
}

// A long value is neither cut nor followed by a blank; the next value starts right behind it.
// Padding then catches up at the first column not yet passed. A 30-character timestamp moves the
// component to 30, but that ends at 40, so the process id is back at 44.
TEST(LogLine, ValueThatReachesTheNextColumnMovesTheRestRight) {
    struct Case {
        const char* what;
        void (*change)(LogLineFields&);
        const char* next;       // start of the value that follows the long one
        std::size_t nextStart;  // where it must start: directly after the long value
        std::size_t typeStart;  // where the type column ends up
    };
    // The 30-character component ends at 28 + 30 = 58, so the process id sits at 58 and the
    // process name at 62, both without padding. That name ends at 70, one past the computer name's
    // start at 69, yet the type column still lands on 85. Only the long computer name, ending at
    // 69 + 20 = 89, moves the type and the message.
    const Case cases[] = {
        {"30-character timestamp", [](LogLineFields& f) { f.timestamp = u"123456789012345678901234567890"; },
         "ZUL", 30, kTypeColumn},
        {"28-character timestamp", [](LogLineFields& f) { f.timestamp = u"1234567890123456789012345678"; },
         "ZUL", 28, kTypeColumn},
        {"20-character component", [](LogLineFields& f) { f.component = u"ABCDEFGHIJKLMNOPQRST"; }, "1234", 48,
         kTypeColumn},
        {"30-character component pushing two columns", [](LogLineFields& f) {
             f.component = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ1234"; }, "1234host.exe", 58, kTypeColumn},
        {"10-digit process id", [](LogLineFields& f) { f.processId = u"4294967295"; }, "host.exe", 54, kTypeColumn},
        {"17-character process name", [](LogLineFields& f) { f.processName = u"a-long-name12.exe"; }, "BOX", 70,
         kTypeColumn},
        {"20-character computer name", [](LogLineFields& f) { f.computerName = u"COMPUTER-NAME-OF-20C"; },
         "I     ORBXIfc", 89, 89},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogLineFields f = Fields();
        c.change(f);
        const std::string line = Narrow(ComposeLogLine(f));
        EXPECT_EQ(c.next, line.substr(c.nextStart, std::string(c.next).size())) << line;
        EXPECT_EQ("I     ORBXIfc", line.substr(c.typeStart, 13)) << line;
        // The message begins six characters after the type, wherever the type ended up, and the 2
        // is the closing CR LF. Checking the total length catches stray padding that the two
        // substring checks would not see.
        EXPECT_EQ(c.typeStart + 6 + f.message.size() + 2, line.size()) << line;
    }
}

TEST(LogLine, EmptyValuesStillKeepTheColumns) {
    LogLineFields f = Fields();
    f.processName = u"";
    f.computerName = u"";
    const std::u16string line = ComposeLogLine(f);
    // With both names empty, everything from 53 to 85 has to be blank, 32 characters in all.
    EXPECT_EQ(std::u16string(kTypeColumn - kProcessNameColumn, u' '),
              line.substr(kProcessNameColumn, kTypeColumn - kProcessNameColumn));
    EXPECT_EQ(u'I', line[kTypeColumn]);
}

// The level is matched as text, not as a number: "01" and "10" give no letter. An unmatched level
// still fills the column with six blanks, otherwise the message would slide left from its start.
TEST(LogLine, TypeColumnFollowsTheLevelTextExactly) {
    struct Case {
        std::u16string_view level;
        const char* type;
    };
    const Case cases[] = {{u"1", "I     "},  {u"2", "W     "}, {u"4", "E     "}, {u"3", "      "},
                          {u"0", "      "},  {u"-1", "      "}, {u"10", "      "}, {u"01", "      "},
                          {u"", "      "}};
    for (const Case& c : cases) {
        LogLineFields f = Fields();
        f.levelText = c.level;
        const std::string line = Narrow(ComposeLogLine(f));
        EXPECT_EQ(c.type, line.substr(kTypeColumn, 6)) << "level text \"" << Narrow(std::u16string(c.level)) << "\"";
        EXPECT_EQ("ORBXIfc", line.substr(kMessageColumn, 7));
    }
}

// Line breaks inside a message are kept, so one entry can cover several lines of the file, and a
// reader cannot assume one entry per line. The comparison stays in UTF-16 because Narrow would
// turn both non-ASCII characters into '?'.
TEST(LogLine, MessageIsCopiedUnchangedAndEndsWithCrLf) {
    LogLineFields f = Fields();
    f.message = u"first\r\nsecond\tthird \u00e9\u65e5";
    const std::u16string line = ComposeLogLine(f);
    EXPECT_EQ(std::u16string(u"first\r\nsecond\tthird \u00e9\u65e5\r\n"), line.substr(kMessageColumn));
}

// Zero stands for no level. Blanks are not trimmed, so "1 " and " 4" give zero as well.
TEST(LogLevels, TextMapsToLevelOnlyForExactlyOneTwoFour) {
    EXPECT_EQ(1, LevelFromText(u"1"));
    EXPECT_EQ(2, LevelFromText(u"2"));
    EXPECT_EQ(4, LevelFromText(u"4"));
    for (std::u16string_view text : {u"3", u"1 ", u" 4", u"", u"42", u"I"})
        EXPECT_EQ(0, LevelFromText(text)) << Narrow(std::u16string(text));
}

// The match is case-sensitive and covers the whole name. "LicenseMgr" has exactly ten characters,
// so padding by LoggerName leaves it unchanged and it still matches, while one extra blank puts it
// in category 2.
TEST(EventCategory, OnlyLicenseMgrExactlyIsCategoryOne) {
    EXPECT_EQ(1, EventCategoryForComponent(u"LicenseMgr"));
    for (std::u16string_view name : {u"licensemgr", u"LICENSEMGR", u"LicenseMgr ", u"ZUL       ", u"", u"License"})
        EXPECT_EQ(2, EventCategoryForComponent(name)) << Narrow(std::u16string(name));
}

// Without a backslash the whole text is the name, and a path ending in a backslash gives an empty
// name.
TEST(ExecutableFileName, IsTheTextAfterTheLastBackslash) {
    EXPECT_EQ(u"kel.exe", ExecutableFileName(u"C:\\Program Files\\Kel\\kel.exe"));
    EXPECT_EQ(u"plain.exe", ExecutableFileName(u"plain.exe"));
    EXPECT_EQ(u"x/y.exe", ExecutableFileName(u"C:\\a\\x/y.exe")) << "only backslashes separate";
    EXPECT_EQ(u"", ExecutableFileName(u"C:\\dir\\"));
}

// A null component and an empty one differ: null becomes UNKNOWN, empty becomes ten blanks. Ten is
// a minimum width, so a twelve-character name passes through uncut.
TEST(LoggerName, PadsTheComponentToTenCharacters) {
    EXPECT_EQ(u"ZUL       ", LoggerName(u"ZUL"));
    EXPECT_EQ(u"UNKNOWN   ", LoggerName(nullptr));
    EXPECT_EQ(u"          ", LoggerName(u""));
    EXPECT_EQ(u"TenCharsOK", LoggerName(u"TenCharsOK"));
    EXPECT_EQ(u"TwelveChars!", LoggerName(u"TwelveChars!"));
}

}  // namespace
}  // namespace kel
