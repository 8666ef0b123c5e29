// The OS event log routing, observed on Wine's eventlog debug channel: the program runs with
// WINEDEBUG=fixme+advapi,+eventlog and its unix standard error going to the file KEL_OSLOG_CAPTURE names (Wine's
// debug output does not follow a child's redirected standard error), logs one entry per case and reads it back.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <map>
#include <string>

#include "eventlog/event_logger.h"
#include "eventlog/event_logger_record.h"
#include "tests/eventlog/log_test_support.h"

namespace kel::test {
namespace {

// A logger whose entries carry a "logTo" text of the test's choosing.
class RetaggingLogger : public EventLogger {
public:
    // logTo is kept as a bare pointer, so the text must outlive the logger. Every caller here
    // passes a string literal.
    RetaggingLogger(const kt::String& name, const wchar_t* logTo) : EventLogger(name), logTo_(logTo) {}
    // Overrides the hook the base class offers for an entry, and sets the field from the wide text
    // held by this logger. The text goes in exactly as given, so a case can use a spelling such as
    // log_os.
    void prepareEntry(kt::log::ILogEntry* entry) override {
        const kt::Reference<kt::String> value(new kt::String(logTo_));
        entry->setField(kt::String(L"logTo"), value.get());
    }

private:
    const wchar_t* logTo_;
};

// One row of the routing table. The type and category are the hex texts as they stand in the
// trace, because the test looks for them as substrings; when type is empty, category and message
// are not looked at.
struct RouteCase {
    const char* name;
    const wchar_t* component;
    std::function<void(EventLoggerHandle*)> log;
    // The reported event, or an empty type for none.
    std::string type, category, message;
};

void Write(EventLoggerHandle* handle, int32_t level, const char* message) { EventLoggerWrite(handle, level, message); }

// Bypasses EventLoggerWrite, which takes no destination, and calls the handle's logger directly.
void ToDestination(EventLoggerHandle* handle, int32_t level, const wchar_t* message, int32_t destination) {
    handle->logger->logToDestination(level, kt::String(message), destination);
}

// Sends an entry through a logger whose entries are retagged, over the handle's own formatter.
void Retagged(EventLoggerHandle* handle, int32_t level, const wchar_t* message, const wchar_t* logTo) {
    // Taking over the name of the handle's own logger keeps the component the same as in the other
    // cases, so only the logTo text differs.
    const kt::Reference<RetaggingLogger> logger(new RetaggingLogger(handle->logger->getName(), logTo));
    logger->setProcessor(handle->processor.get());
    logger->setEnabled(true);
    // The destination stays at 7 for every retagged entry. The case "error with destination 7"
    // expects an event, so the missing event for log_os comes down to the tag.
    logger->logToDestination(level, kt::String(message), 7);
}

const std::vector<RouteCase>& Cases() {
    // Built once and never changed, so a case's index means the same row when the marks are
    // written and when the sections are checked.
    static const std::vector<RouteCase> cases = {
        {"error without logTo", L"ZUL", [](EventLoggerHandle* h) { Write(h, 4, "error one"); }, "0x0001", "0x0002",
         "error one"},
        {"error without logTo from LicenseMgr", L"LicenseMgr", [](EventLoggerHandle* h) { Write(h, 4, "licence"); },
         "0x0001", "0x0001", "licence"},
        {"error from licensemgr in other case", L"licensemgr", [](EventLoggerHandle* h) { Write(h, 4, "lower"); },
         "0x0001", "0x0002", "lower"},
        {"error without logTo, empty message", L"ZUL", [](EventLoggerHandle* h) { Write(h, 4, ""); }, "", "", ""},
        {"information without logTo", L"ZUL", [](EventLoggerHandle* h) { Write(h, 1, "info"); }, "", "", ""},
        {"warning without logTo", L"ZUL", [](EventLoggerHandle* h) { Write(h, 2, "warn"); }, "", "", ""},
        {"level 3", L"ZUL", [](EventLoggerHandle* h) { ToDestination(h, 3, L"three", 3); }, "", "", ""},
        {"information LOG_ALL", L"ZUL", [](EventLoggerHandle* h) { ToDestination(h, 1, L"info all", 3); }, "0x0004",
         "0x0002", "info all"},
        {"information LOG_OS", L"ZUL", [](EventLoggerHandle* h) { ToDestination(h, 1, L"info os", 2); }, "0x0004",
         "0x0002", "info os"},
        {"warning LOG_OS", L"ZUL", [](EventLoggerHandle* h) { ToDestination(h, 2, L"warn os", 2); }, "0x0002",
         "0x0002", "warn os"},
        {"error LOG_NODX", L"ZUL", [](EventLoggerHandle* h) { ToDestination(h, 4, L"file only", 1); }, "", "", ""},
        {"error with destination 7", L"ZUL", [](EventLoggerHandle* h) { ToDestination(h, 4, L"seven", 7); }, "0x0001",
         "0x0002", "seven"},
        {"error logTo log_os", L"ZUL", [](EventLoggerHandle* h) { Retagged(h, 4, L"lower os", L"log_os"); }, "", "",
         ""},
        {"information logTo LOG_ALL via prepareEntry", L"ZUL",
         [](EventLoggerHandle* h) { Retagged(h, 1, L"tagged", L"LOG_ALL"); }, "0x0004", "0x0002", "tagged"},
    };
    return cases;
}

constexpr char kCaseMark[] = "@@case ";

// Writes a mark such as "@@case 3" and a newline. WriteFile goes straight to the handle with no C
// runtime buffer between, so the mark lands before the trace of the case that follows it.
void MarkCase(std::size_t index) {
    const std::string mark = std::string(kCaseMark) + std::to_string(index) + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), mark.data(), static_cast<DWORD>(mark.size()), &written, nullptr);
}

// One fresh handle per case, each case preceded by its mark on standard error.
void RunCases() {
    for (std::size_t i = 0; i < Cases().size(); ++i) {
        MarkCase(i);
        EventLoggerHandle* handle = nullptr;
        // A failed assertion leaves only this function, not the test. The closing mark is then
        // never written, and the test's count of sections fails as well.
        ASSERT_EQ(S_OK, EventLoggerCreate(&handle, nullptr, Cases()[i].component, L"oslog.log"));
        Cases()[i].log(handle);
        // Released before the next mark, so that whatever the release itself reports still falls
        // into this case's section.
        EventLoggerRelease(&handle);
    }
    // The closing mark ends the last case's section, so later output is not taken for part of it.
    // It also adds one section more than there are cases.
    MarkCase(Cases().size());
}

// The capture file as a Windows path (Wine's Z: drive is the unix root).
std::wstring CaptureFile() {
    const char* unixPath = getenv("KEL_OSLOG_CAPTURE");
    if (unixPath == nullptr) return std::wstring();
    std::wstring path = L"Z:";
    // Turns /tmp/os.log into Z:\tmp\os.log. Each byte is widened by itself, which suits ASCII
    // paths only.
    for (const char* p = unixPath; *p; ++p) path += *p == '/' ? L'\\' : static_cast<wchar_t>(*p);
    return path;
}

// The captured standard error, cut at the case marks.
std::map<std::size_t, std::string> SplitByCase(const std::string& output) {
    std::map<std::size_t, std::string> sections;
    std::size_t at = output.find(kCaseMark);
    while (at != std::string::npos) {
        // sizeof counts the terminating null, hence the minus one to land on the first digit.
        // stoul stops at the newline after the number.
        const std::size_t index = std::stoul(output.substr(at + sizeof kCaseMark - 1));
        const std::size_t body = output.find('\n', at) + 1;
        const std::size_t next = output.find(kCaseMark, body);
        // A section runs from the line after its mark up to the next mark, or to the end of the
        // output for the last one.
        sections[index] = output.substr(body, next == std::string::npos ? std::string::npos : next - body);
        at = next;
    }
    return sections;
}

TEST(OsEventLog, RoutingTableAsWineReportsIt) {
    TempFolder folder(L"oslog");
    // Declared after the folder and so destroyed first: the registry value is put back before the
    // folder it names is removed.
    LogDirectoryOverride directory(folder.path());
    const std::wstring capture = CaptureFile();
    ASSERT_FALSE(capture.empty()) << "KEL_OSLOG_CAPTURE must name this program's standard error file";
    // Measured before the cases run, since the capture may already hold output from the program's
    // start or from other tests.
    const std::size_t before = ReadFileBytes(capture).size();
    RunCases();

    const std::string output = ReadFileBytes(capture).substr(before);
    const std::map<std::size_t, std::string> sections = SplitByCase(output);
    // The 14 cases give marks 0 to 14, so 15 sections. A lost mark shows up here, before at()
    // below could throw.
    ASSERT_EQ(Cases().size() + 1, sections.size()) << output;
    for (std::size_t i = 0; i < Cases().size(); ++i) {
        const RouteCase& c = Cases()[i];
        SCOPED_TRACE(c.name);
        const std::string& section = sections.at(i);
        const std::size_t report = section.find("advapi:ReportEventW");
        if (c.type.empty()) {
            EXPECT_EQ(std::string::npos, report) << "no event expected, got:\n" << section;
            continue;
        }
        ASSERT_NE(std::string::npos, report) << "an event expected, got:\n" << section;
        // Keeps only the first report's line, so that the field checks cannot match text further
        // down the section.
        const std::string call = section.substr(report, section.find('\n', report) - report);
        // For "error one" this is ",0x0001,0x0002,0x000003e8,". The surrounding commas make whole
        // arguments match, in this order.
        const std::string fields = "," + c.type + "," + c.category + ",0x000003e8,";
        EXPECT_NE(std::string::npos, call.find(fields)) << "expected type, category and id " << fields << " in " << call;
        EXPECT_NE(std::string::npos, call.find(",0x0001,0x00000000,")) << "one string, no data: " << call;
        EXPECT_EQ(std::string::npos, section.find("advapi:ReportEventW", report + 1)) << "exactly one event";
        EXPECT_NE(std::string::npos, section.find("eventlog:ReportEventW L\"" + c.message + "\""))
            << "the message on the eventlog channel, in:\n" << section;
    }

    // Every case also wrote its line to the log file, reported or not.
    const std::vector<std::string> lines = SplitCrLf(ReadFileBytes(folder.path() + L"\\oslog.log").substr(269));
    // Each line ends in CR LF and SplitCrLf keeps the empty piece after the last one, so 14 lines
    // come back as 15 pieces.
    EXPECT_EQ(Cases().size() + 1, lines.size());
}

}  // namespace
}  // namespace kel::test

