// One event written to the Kel log (create, write, release, as the engine core gate does it) against opening the
// file for append, writing the same bytes and closing it (P4).
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/common/bench_support.h"
#include "eventlog/event_logger.h"
#include "platform/ktsys.h"

using namespace kelbench;

namespace {

// Times one logged event against a plain append of the same bytes. LogDirectory points the
// registry value at a folder of the run's own, WriteEvent then writes an event there, and LastLine
// takes its text from kel.log as the bytes that AppendRaw writes to floor.log. With breakdown set
// to yes, Breakdown times single steps against that same append. The LogDirectory object has to
// exist before the first event and outlive the last, since its destructor restores the registry
// value and removes the folder.
constexpr wchar_t kEventLogKey[] = L"SOFTWARE\\Morvex\\Kel\\Event Log";
constexpr wchar_t kDirectoryValue[] = L"EventLogDirectory";
constexpr char kMessage[] = "The engine core interface library could not be loaded (benchmark event).";

// Points the log directory at a folder of the run's own and puts the old value back afterwards.
class LogDirectory {
public:
    LogDirectory() {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        folder_ = std::wstring(temp) + L"kelbench-log-" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(folder_.c_str(), nullptr);
        if (RegCreateKeyExW(HKEY_CURRENT_USER, kEventLogKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key_,
                            nullptr) != ERROR_SUCCESS)
            Fail("cannot open the event log key");
        DWORD size = 0;
        if (RegQueryValueExW(key_, kDirectoryValue, nullptr, &type_, nullptr, &size) == ERROR_SUCCESS) {
            old_.resize(size);
            had_ = RegQueryValueExW(key_, kDirectoryValue, nullptr, &type_, old_.data(), &size) == ERROR_SUCCESS;
        }
        // REG_SZ data is counted in bytes and includes the terminator: a path of 30 characters is
        // stored as 62 bytes.
        RegSetValueExW(key_, kDirectoryValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(folder_.c_str()),
                       static_cast<DWORD>((folder_.size() + 1) * sizeof(wchar_t)));
    }
    // The files go before the folder because RemoveDirectoryW removes only an empty one. With no
    // saved value, the value is deleted rather than left pointing at a folder that is gone.
    ~LogDirectory() {
        if (had_) {
            RegSetValueExW(key_, kDirectoryValue, 0, type_, old_.data(), static_cast<DWORD>(old_.size()));
        } else {
            RegDeleteValueW(key_, kDirectoryValue);
        }
        RegCloseKey(key_);
        for (const wchar_t* name : {L"\\kel.log", L"\\floor.log"}) DeleteFileW((folder_ + name).c_str());
        RemoveDirectoryW(folder_.c_str());
    }
    LogDirectory(const LogDirectory&) = delete;
    LogDirectory& operator=(const LogDirectory&) = delete;
    std::wstring file(const wchar_t* name) const { return folder_ + L"\\" + name; }

private:
    std::wstring folder_;
    HKEY key_ = nullptr;
    bool had_ = false;
    DWORD type_ = REG_SZ;
    std::vector<BYTE> old_;
};

bool WriteEvent() {
    kel::EventLoggerHandle* handle = nullptr;
    if (kel::EventLoggerCreate(&handle, nullptr, L"ZUL", nullptr) != S_OK) return false;
    // The result is kept until after the release, so a failed write gives its handle back too.
    const bool written = kel::EventLoggerWrite(handle, 1, kMessage) == S_OK;
    kel::EventLoggerRelease(&handle);
    return written;
}

// The last line of the file, with its CR LF.
std::string LastLine(const std::wstring& path) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) Fail("the log file was not written");
    std::string text(GetFileSize(file, nullptr), '\0');
    DWORD read = 0;
    ReadFile(file, &text[0], static_cast<DWORD>(text.size()), &read, nullptr);
    CloseHandle(file);
    text.resize(read);
    // The search starts three characters before the end, so that it passes over the CR LF closing
    // the last line. For "a", CR LF, "b", CR LF the size is 6 and the search begins at 3; it finds
    // the pair at 1, and the text from 3 on is "b" with its CR LF. A file of one line has no
    // earlier pair and is returned whole.
    const std::size_t start = text.rfind("\r\n", text.size() >= 2 ? text.size() - 3 : 0);
    return start == std::string::npos ? text : text.substr(start + 2);
}

bool AppendRaw(const std::wstring& path, const std::string& bytes) {
    // FILE_APPEND_DATA without FILE_WRITE_DATA puts each write at the end of the file, so no seek
    // is needed. OPEN_ALWAYS creates the file on the first call.
    const HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                    written == bytes.size();
    CloseHandle(file);
    return ok;
}

// The steps of one event by themselves, each timed against the raw append: what the log's design adds to it.
bool Breakdown(const Options& options, const LogDirectory& directory, const std::string& line) {
    const std::wstring path = directory.file(L"kel.log");
    const std::wstring floorPath = directory.file(L"floor.log");
    const std::wstring folder = path.substr(0, path.find_last_of(L'\\'));
    // One floor serves all the comparisons below. It writes to floor.log, so kel.log does not grow
    // while the step that opens it is timed.
    const Side floor{"CreateFileW + WriteFile of the same line + CloseHandle", [&] { return AppendRaw(floorPath, line); }};
    const Side registry{"the log directory read by the core services (open, read, close)", [] {
                            wchar_t buffer[280] = {};
                            std::uint32_t type = 0;
                            std::uint32_t size = 274 * sizeof(wchar_t);
                            return KTRegistryGetValue(KT_ROOT_CURRENT_USER, kEventLogKey, kDirectoryValue, &type,
                                                      buffer, &size) == 0;
                        }};
    HKEY key = nullptr;
    RegOpenKeyExW(HKEY_CURRENT_USER, kEventLogKey, 0, KEY_QUERY_VALUE, &key);
    // The key is captured by value, so it has to be opened before this side is built. With the
    // open and the close outside the timed part, the step can be set beside the registry step
    // above to see what holding the key saves.
    const Side heldRead{"the log directory read through a key held open", [key] {
                            wchar_t buffer[280] = {};
                            DWORD size = sizeof buffer;
                            return RegQueryValueExW(key, kDirectoryValue, nullptr, nullptr,
                                                    reinterpret_cast<BYTE*>(buffer), &size) == ERROR_SUCCESS;
                        }};
    const Side folderSeen{"the log directory seen from its attributes",
                          [&] { return GetFileAttributesW(folder.c_str()) != INVALID_FILE_ATTRIBUTES; }};
    const Side open{"the log file opened for append and closed", [&] {
                        const HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
                        if (file == INVALID_HANDLE_VALUE) return false;
                        LARGE_INTEGER size;
                        const bool sized = GetFileSizeEx(file, &size) != FALSE;
                        CloseHandle(file);
                        return sized;
                    }};
    const Side mutex{"a named mutex created and closed", [] {
                         // Closing the last handle destroys the mutex, so the next run creates it
                         // again rather than opening an existing one.
                         const HANDLE lock = CreateMutexW(nullptr, FALSE, L"Local\\kelbench.eventlog.lock");
                         if (lock == nullptr) return false;
                         CloseHandle(lock);
                         return true;
                     }};
    // Created once and unowned, so the timed part holds just a wait and a release. The two must
    // stay paired, since a mutex counts its owner's waits and is free only after as many releases.
    const HANDLE held = CreateMutexW(nullptr, FALSE, L"Local\\kelbench.eventlog.held");
    const Side lock{"a named mutex taken and given back", [held] {
                        return WaitForSingleObject(held, INFINITE) == WAIT_OBJECT_0 && ReleaseMutex(held) != FALSE;
                    }};
    // The chain stops at the first comparison that fails; the handles below are closed in that
    // case too.
    const bool ok = Compare("P4-registry", "one event's step: the log directory read by the core services", options, registry,
                            floor, "us") &&
                    Compare("P4-held", "one event's step: the log directory's value read through a held key",
                            options, heldRead, floor, "us") &&
                    Compare("P4-folder", "one event's step: the log directory's attributes", options, folderSeen,
                            floor, "us") &&
                    Compare("P4-open", "one event's step: the log file opened, its size asked, closed", options, open,
                            floor, "us") &&
                    Compare("P4-mutex", "one event's step: the named mutex created and closed", options, mutex, floor,
                            "us") &&
                    Compare("P4-lock", "one event's step: the lock taken and given back once", options, lock, floor,
                            "us");
    CloseHandle(held);
    if (key != nullptr) RegCloseKey(key);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options(argc, argv);
    const LogDirectory directory;
    // One event ahead of the timing supplies the line that the floor repeats, so both sides are
    // compared on a real log line.
    if (!WriteEvent()) Fail("the event could not be written");
    const std::string line = LastLine(directory.file(L"kel.log"));
    std::printf("one event line, %u bytes: %s", static_cast<unsigned>(line.size()), line.c_str());
    const std::wstring floorPath = directory.file(L"floor.log");
    const Side ours{"EventLoggerCreate + EventLoggerWrite + EventLoggerRelease", WriteEvent};
    const Side floor{"CreateFileW + WriteFile of the same line + CloseHandle", [&] { return AppendRaw(floorPath, line); }};
    if (!Compare("P4", "one event written to the Kel log", options, ours, floor, "us")) return 1;
    // The conditional operator binds last: the exit code is 1 only when the breakdown was asked
    // for and failed, otherwise 0.
    return options.value("breakdown") == "yes" && !Breakdown(options, directory, line) ? 1 : 0;
}
