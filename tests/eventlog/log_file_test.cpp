// The Kel log file byte for byte: its header, its entry lines, handle sharing, and four processes writing at once.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <set>
#include <string>

#include "eventlog/event_logger.h"
#include "eventlog/event_logger_record.h"
#include "platform/handles.h"
#include "tests/eventlog/log_test_support.h"

namespace kel::test {
namespace {

// The header as the file format defines it: mark, captions at their columns, and the hyphen runs.
std::string ExpectedHeader() {
    // The three-byte UTF-8 byte order mark, followed by 100 bytes of captions and 166 of hyphens,
    // each with CR LF, makes 269 bytes. The tests use that number to skip the header.
    std::string header = "\xEF\xBB\xBF";
    header += "Date & Time                 Component       Process  Process Name    Computer Name   Type  Message\r\n";
    // Each run plus its blank fills one column, so the next ones start at 28, 44, 53, 69, 85 and
    // 91, right under the captions.
    for (int run : {27, 15, 8, 15, 15, 5}) header += std::string(static_cast<std::size_t>(run), '-') + " ";
    header += std::string(73, '-') + "\r\n";
    return header;
}

// Text that is already wide enough comes back whole and is never cut.
std::string Pad(std::string text, std::size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

std::string ExeName() {
    const std::string path = Utf8(ProgramPath());
    return path.substr(path.find_last_of('\\') + 1);
}

// Everything of an entry line after the timestamp column, for this process: each value then blanks up to the next
// column's start (counted in characters from the line's start), none when the value already reaches it.
// `componentChars` is the component's length in characters when its UTF-8 form is longer.
std::string LineAfterTimestamp(const std::string& component, const char* type, const std::string& message,
                               std::size_t componentChars = std::string::npos) {
    std::string line;
    // Counts characters, not bytes, and starts where the timestamp column ends.
    std::size_t column = 28;
    // A ten-character component moves the column from 28 to 38 and gets 6 blanks up to 44. A
    // twenty-character one reaches 48 and gets none, so the process id follows directly; a
    // four-digit id then ends at 52 and one blank brings the line back to column 53.
    auto put = [&](const std::string& text, std::size_t chars, std::size_t next) {
        line += text;
        column += chars;
        if (column < next) {
            line.append(next - column, ' ');
            column = next;
        }
    };
    put(component, componentChars == std::string::npos ? component.size() : componentChars, 44);
    const std::string pid = std::to_string(GetCurrentProcessId());
    put(pid, pid.size(), 53);
    put(ExeName(), ExeName().size(), 69);
    put(HostNameForLog(), HostNameForLog().size(), 85);
    // The type is passed in already six characters wide, so the message starts at 91 when the
    // names fit their columns.
    return line + type + message + "\r\n";
}

// The class library's timestamp: "YYYY-MM-DD HH:MM:SS.mmm".
bool LooksLikeTimestamp(const std::string& text) {
    // A 'd' stands for one digit and all other characters must match as they are.
    const std::string shape = "dddd-dd-dd dd:dd:dd.ddd";
    if (text.size() != shape.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        // The cast matters because isdigit is undefined for negative char values, which bytes
        // above 127 can be.
        if (shape[i] == 'd' ? !isdigit(static_cast<unsigned char>(text[i])) : text[i] != shape[i]) return false;
    }
    return true;
}

// Checks that `line` (without CR LF) is a timestamp padded to 28, then `rest`.
void ExpectEntryLine(int line, const std::string& actual, const std::string& rest) {
    // Names the calling line in a failure, since the checks themselves all sit in this helper.
    SCOPED_TRACE(testing::Message() << "checked at line " << line);
    // Has to stop here, because substr(28) throws on a shorter string.
    ASSERT_GE(actual.size(), 28u) << "line too short: [" << actual << "]";
    // Starting at 11 passes the blank between date and time at index 10, so the blank found is the
    // one after the milliseconds.
    const std::string stamp = actual.substr(0, actual.find(' ', 11));
    EXPECT_TRUE(LooksLikeTimestamp(stamp)) << "timestamp column holds [" << actual.substr(0, 28) << "]";
    EXPECT_EQ(Pad(stamp, 28), actual.substr(0, 28));
    // Splitting took the CR LF away, so it is put back to match the form that LineAfterTimestamp
    // builds.
    EXPECT_EQ(rest, actual.substr(28) + "\r\n");
}

class LogFileTest : public testing::Test {
protected:
    TempFolder folder_{L"logfile"};
    // Needs folder_ to exist first. On the way out the order turns round: the registry value is
    // restored before the folder it named is deleted.
    LogDirectoryOverride directory_{folder_.path()};

    std::wstring PathOf(const wchar_t* name) const { return folder_.path() + L"\\" + name; }

    // Opens a fresh handle, writes the entries and releases it.
    void WriteEntries(const wchar_t* component, const wchar_t* file,
                      std::initializer_list<std::pair<int32_t, const char*>> entries) {
        // Must start as null, because opening through a handle that is already set only adds a
        // share to it.
        EventLoggerHandle* handle = nullptr;
        // An ASSERT in a helper ends the helper but not the test that called it, so the test's own
        // checks still run.
        ASSERT_EQ(S_OK, EventLoggerCreate(&handle, nullptr, component, file));
        ASSERT_NE(nullptr, handle);
        for (const auto& [level, message] : entries) EXPECT_EQ(S_OK, EventLoggerWrite(handle, level, message));
        EXPECT_EQ(S_OK, EventLoggerRelease(&handle));
        EXPECT_EQ(nullptr, handle);
    }
};

TEST_F(LogFileTest, NewFileGetsTheHeaderOnceAndThenTheLines) {
    WriteEntries(L"ZUL", L"new.log", {});
    const std::string afterOpen = ReadFileBytes(PathOf(L"new.log"));
    EXPECT_EQ(269u, afterOpen.size());
    EXPECT_EQ(ExpectedHeader(), afterOpen);

    // Each call opens the file again, so two more opens must add lines without adding a header.
    WriteEntries(L"ZUL", L"new.log", {{1, "ORBXIfc: Returning Status: 8020"}});
    WriteEntries(L"ZUL", L"new.log", {{4, "second"}});
    const std::string bytes = ReadFileBytes(PathOf(L"new.log"));
    ASSERT_EQ(ExpectedHeader(), bytes.substr(0, 269));
    const std::vector<std::string> lines = SplitCrLf(bytes.substr(269));
    // Two lines give three pieces, the last being the empty text after the final CR LF.
    ASSERT_EQ(3u, lines.size()) << bytes;
    ExpectEntryLine(__LINE__, lines[0], LineAfterTimestamp("ZUL       ", "I     ", "ORBXIfc: Returning Status: 8020"));
    ExpectEntryLine(__LINE__, lines[1], LineAfterTimestamp("ZUL       ", "E     ", "second"));
    EXPECT_EQ("", lines[2]) << "the file ends with the last line's CR LF";
}

TEST_F(LogFileTest, HeaderOnlyForAnEmptyFile) {
    // Any content at all, even three bytes that are no header, must keep the header from being
    // written.
    WriteFileBytes(PathOf(L"content.log"), "x\r\n");
    WriteEntries(L"ZUL", L"content.log", {{1, "m"}});
    const std::string withContent = ReadFileBytes(PathOf(L"content.log"));
    EXPECT_EQ("x\r\n", withContent.substr(0, 3));
    EXPECT_EQ(std::string::npos, withContent.find("Date & Time")) << withContent;

    // A file that exists but has no bytes is treated like a new one.
    WriteFileBytes(PathOf(L"empty.log"), "");
    WriteEntries(L"ZUL", L"empty.log", {});
    EXPECT_EQ(ExpectedHeader(), ReadFileBytes(PathOf(L"empty.log")));
}

TEST_F(LogFileTest, TypeColumnFollowsTheLevel) {
    struct Case {
        int32_t level;
        const char* type;
    };
    // Only the exact values 1, 2 and 4 have a letter. Levels 3 and 14 contain some of those bits
    // and still get six blanks, so the level is compared as a whole and not bit by bit.
    const Case cases[] = {{1, "I     "}, {2, "W     "}, {4, "E     "}, {3, "      "}, {0, "      "}, {-4, "      "},
                          {14, "      "}};
    EventLoggerHandle* handle = nullptr;
    ASSERT_EQ(S_OK, EventLoggerCreate(&handle, nullptr, L"Types", L"types.log"));
    for (const Case& c : cases) EXPECT_EQ(S_OK, EventLoggerWrite(handle, c.level, ("level " + std::to_string(c.level)).c_str()));
    EventLoggerRelease(&handle);

    const std::vector<std::string> lines = SplitCrLf(ReadFileBytes(PathOf(L"types.log")).substr(269));
    ASSERT_EQ(std::size(cases) + 1, lines.size());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(testing::Message() << "level " << cases[i].level);
        ExpectEntryLine(__LINE__, lines[i],
                        LineAfterTimestamp("Types     ", cases[i].type, "level " + std::to_string(cases[i].level)));
    }
}

TEST_F(LogFileTest, MessageWithCrLfSpansLinesUnescaped) {
    WriteEntries(L"ZUL", L"crlf.log", {{2, "first\r\nsecond\tthird"}});
    const std::string body = ReadFileBytes(PathOf(L"crlf.log")).substr(269);
    const std::vector<std::string> lines = SplitCrLf(body);
    // The split breaks at the CR LF inside the message too: two pieces of one entry and the empty
    // end. The first two are joined again before the comparison.
    ASSERT_EQ(3u, lines.size()) << body;
    ExpectEntryLine(__LINE__, lines[0] + "\r\n" + lines[1],
                    LineAfterTimestamp("ZUL       ", "W     ", "first\r\nsecond\tthird"));
}

TEST_F(LogFileTest, NonAsciiTextIsWrittenAsUtf8AndColumnsCountCharacters) {
    // The message comes in the ANSI code page; the component in UTF-16.
    char ansi[16] = {};
    const wchar_t cafe[] = L"caf\u00e9";
    // Converts at run time because the byte for the accented letter depends on the machine's ANSI
    // code page.
    ASSERT_GT(WideCharToMultiByte(CP_ACP, 0, cafe, -1, ansi, sizeof ansi, nullptr, nullptr), 0);
    WriteEntries(L"\u65e5\u672c\u00fc", L"utf8.log", {{1, ansi}});
    const std::string bytes = ReadFileBytes(PathOf(L"utf8.log"));
    const std::vector<std::string> lines = SplitCrLf(bytes.substr(269));
    ASSERT_EQ(2u, lines.size());
    // Three characters take 8 bytes in UTF-8, and seven blanks bring them to 10 characters but 15
    // bytes. The 10 passed below yields 6 blanks up to column 44; counting bytes would yield just
    // 1.
    const std::string component = Utf8(L"\u65e5\u672c\u00fc") + std::string(7, ' ');
    ExpectEntryLine(__LINE__, lines[0], LineAfterTimestamp(component, "I     ", "caf\xC3\xA9", 10));
}

TEST_F(LogFileTest, ComponentNamesArePaddedToTenOrKept) {
    struct Case {
        const wchar_t* component;
        std::string column;  // the component column up to the process id
    };
    // The logger pads a name to ten characters, and the column is 16 wide. The twelve-character
    // name therefore gets 4 blanks, while the twenty-character one runs into the process id, which
    // starts at 48 instead of 44.
    const Case cases[] = {
        {nullptr, Pad("UNKNOWN   ", 16)},
        {L"ZUL", Pad("ZUL       ", 16)},
        {L"TwelveChars!", Pad("TwelveChars!", 16)},
        {L"TwentyCharacterName!", "TwentyCharacterName!"},  // passes the process column, which moves right
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.component ? Utf8(c.component) : "null");
        // A file of its own per case, so that the entry follows the header at byte 269 each time.
        const std::wstring file = std::wstring(L"component_") + (c.component ? c.component : L"null") + L".log";
        WriteEntries(c.component, file.c_str(), {{1, "m"}});
        const std::string line = SplitCrLf(ReadFileBytes(PathOf(file.c_str())).substr(269)).at(0);
        // Including the process id in the comparison proves that it starts exactly where the
        // component column ends.
        EXPECT_EQ(c.column + std::to_string(GetCurrentProcessId()), line.substr(28, c.column.size() + std::to_string(GetCurrentProcessId()).size()));
    }
}

TEST_F(LogFileTest, DefaultFileNameIsKelLog) {
    // With no file name given, the entry has to land in kel.log within the configured directory.
    WriteEntries(L"ZUL", nullptr, {{1, "default name"}});
    const std::string bytes = ReadFileBytes(PathOf(L"kel.log"));
    ASSERT_EQ(ExpectedHeader(), bytes.substr(0, 269));
    EXPECT_NE(std::string::npos, bytes.find("default name\r\n"));
}

// A share mode of 0 makes the open fail while another handle to the file exists, so success proves
// that the logger has closed it.
bool OpenExclusively(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

TEST_F(LogFileTest, SharesAreCountedAndTheLastReleaseClosesTheFile) {
    EventLoggerHandle* handle = nullptr;
    ASSERT_EQ(S_OK, EventLoggerCreate(&handle, nullptr, L"ZUL", L"shared.log"));
    // Keeps the address so the later checks can tell that the same record is shared and not
    // replaced.
    EventLoggerHandle* const record = handle;
    ASSERT_EQ(S_OK, EventLoggerCreate(&handle, nullptr, L"Other", L"other.log")) << "second open of one handle";
    EXPECT_EQ(record, handle);
    EXPECT_EQ(2, handle->shareCount);
    EXPECT_FALSE(FileExists(PathOf(L"other.log"))) << "a second open ignores its other arguments";

    EXPECT_EQ(S_OK, EventLoggerRelease(&handle));
    ASSERT_EQ(record, handle) << "one share is left";
    EXPECT_EQ(1, handle->shareCount);
    EXPECT_EQ(S_OK, EventLoggerWrite(handle, 1, "still open"));
    EXPECT_FALSE(OpenExclusively(PathOf(L"shared.log"))) << "the log file must still be open";

    EXPECT_EQ(S_OK, EventLoggerRelease(&handle));
    EXPECT_EQ(nullptr, handle);
    EXPECT_TRUE(OpenExclusively(PathOf(L"shared.log"))) << "the last release must close the log file";
    // The entry carries the component of the first open, not the "Other" passed with the second.
    EXPECT_NE(std::string::npos, ReadFileBytes(PathOf(L"shared.log")).find("ZUL       "));
}

TEST_F(LogFileTest, NullHandlesWriteNothing) {
    EXPECT_EQ(E_FAIL, EventLoggerWrite(nullptr, 1, "lost"));
    EventLoggerHandle* handle = nullptr;
    // Releasing a null handle counts as success, while writing through one is a failure.
    EXPECT_EQ(S_OK, EventLoggerRelease(&handle));
    EXPECT_EQ(nullptr, handle);
    EXPECT_FALSE(FileExists(PathOf(L"kel.log")));
}

TEST_F(LogFileTest, LogToDestinationWritesTheSameLineForEveryDestination) {
    EventLoggerHandle* handle = nullptr;
    ASSERT_EQ(S_OK, EventLoggerCreate(&handle, nullptr, L"ZUL", L"destinations.log"));
    // Both destination values must lead to a file line, hence two entries and the empty end piece
    // below.
    for (int32_t destination : {1, 7}) {
        handle->logger->logToDestination(2, kt::String(L"to destination"), destination);
    }
    EventLoggerRelease(&handle);
    const std::vector<std::string> lines = SplitCrLf(ReadFileBytes(PathOf(L"destinations.log")).substr(269));
    ASSERT_EQ(3u, lines.size());
    for (int i = 0; i < 2; ++i) ExpectEntryLine(__LINE__, lines[i], LineAfterTimestamp("ZUL       ", "W     ", "to destination"));
}

TEST_F(LogFileTest, CreateFailsCleanlyWhenTheFileCannotBeOpened) {
    // A file where the log directory should be: the directory cannot be made, so the stream cannot open.
    WriteFileBytes(PathOf(L"blocker"), "not a folder");
    // Nested inside the fixture's override: it saves that value when built and puts it back at the
    // end of the test.
    LogDirectoryOverride blocked(PathOf(L"blocker") + L"\\logs");
    EventLoggerHandle* handle = nullptr;
    EXPECT_EQ(E_FAIL, EventLoggerCreate(&handle, nullptr, L"ZUL", nullptr));
    EXPECT_EQ(nullptr, handle);
    EXPECT_EQ("not a folder", ReadFileBytes(PathOf(L"blocker")));
}

// Four processes open one new log file together and each writes its lines through fresh handles.
constexpr int kWriters = 4;
constexpr int kLinesPerWriter = 40;
constexpr wchar_t kStartEvent[] = L"Local\\kel_log_writers_start";
// Each writer releases it once when it waits for the start.
constexpr wchar_t kReadySemaphore[] = L"Local\\kel_log_writers_ready";

TEST_F(LogFileTest, FourProcessesShareANewFileWithOneHeaderAndWholeLines) {
    HANDLE start = CreateEventW(nullptr, TRUE, FALSE, kStartEvent);
    ASSERT_NE(nullptr, start);
    const kel::UniqueHandle ready(CreateSemaphoreW(nullptr, 0, kWriters, kReadySemaphore));
    ASSERT_TRUE(ready.valid());
    std::vector<std::unique_ptr<ChildProcess>> children;
    for (int i = 0; i < kWriters; ++i) {
        children.push_back(std::make_unique<ChildProcess>(L"--write-lines " + std::to_wstring(i)));
        ASSERT_TRUE(children.back()->started());
    }
    // Every writer at the start line, however long its process took to start: they write at once.
    int waiting = 0;
    while (waiting < kWriters && WaitForSingleObject(ready.get(), 30000) == WAIT_OBJECT_0) ++waiting;
    EXPECT_EQ(kWriters, waiting) << "writers at the start line within 30 s of the one before";
    SetEvent(start);
    for (auto& child : children) EXPECT_EQ(0u, child->Wait()) << "a writer failed";
    CloseHandle(start);

    const std::string bytes = ReadFileBytes(PathOf(L"shared4.log"));
    ASSERT_EQ(ExpectedHeader(), bytes.substr(0, 269));
    EXPECT_EQ(std::string::npos, bytes.find("Date & Time", 269)) << "the header was written more than once";
    EXPECT_EQ(std::string::npos, bytes.find("\xEF\xBB\xBF", 3)) << "a second byte order mark";

    std::vector<std::string> lines = SplitCrLf(bytes.substr(269));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ("", lines.back());
    lines.pop_back();
    EXPECT_EQ(static_cast<std::size_t>(kWriters * kLinesPerWriter), lines.size());
    std::set<std::string> messages;
    for (const std::string& line : lines) {
        ASSERT_GT(line.size(), 91u) << "cut line: [" << line << "]";
        const std::string stamp = line.substr(0, 23);
        EXPECT_TRUE(LooksLikeTimestamp(stamp)) << "line does not start with a timestamp: [" << line << "]";
        EXPECT_EQ("Writer    ", line.substr(28, 10)) << line;
        EXPECT_EQ("I     ", line.substr(85, 6)) << line;
        messages.insert(line.substr(91));
    }
    for (int writer = 0; writer < kWriters; ++writer) {
        for (int n = 0; n < kLinesPerWriter; ++n) {
            const std::string message = "writer " + std::to_string(writer) + " line " + std::to_string(n);
            EXPECT_EQ(1u, messages.count(message)) << "missing: " << message;
        }
    }
}

// Child side of the four-writer test: waits for the start, then writes its lines.
int RunWriter(int writer) {
    HANDLE start = OpenEventW(SYNCHRONIZE, FALSE, kStartEvent);
    const kel::UniqueHandle ready(OpenSemaphoreW(SEMAPHORE_MODIFY_STATE, FALSE, kReadySemaphore));
    if (!start || !ready || !ReleaseSemaphore(ready.get(), 1, nullptr)) return 2;
    if (WaitForSingleObject(start, 60000) != WAIT_OBJECT_0) return 2;
    CloseHandle(start);
    for (int n = 0; n < kLinesPerWriter; ++n) {
        EventLoggerHandle* handle = nullptr;
        if (EventLoggerCreate(&handle, nullptr, L"Writer", L"shared4.log") != S_OK) return 3;
        const std::string message = "writer " + std::to_string(writer) + " line " + std::to_string(n);
        if (EventLoggerWrite(handle, 1, message.c_str()) != S_OK) return 4;
        EventLoggerRelease(&handle);
    }
    return 0;
}

}  // namespace
}  // namespace kel::test

int main(int argc, char** argv) {
    // The tests start this same program again as a writer. That case is handled before the test
    // framework starts, so a child never runs the tests itself.
    if (argc == 3 && std::string(argv[1]) == "--write-lines") return kel::test::RunWriter(std::atoi(argv[2]));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
