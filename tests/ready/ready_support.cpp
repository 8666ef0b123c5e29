// Shared pieces of the readiness and request-count tests: process preparation and the engine call recorder.
#include "tests/ready/ready_support.h"

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cstring>
#include <map>

#include <gtest/gtest.h>

#include "engine/engine_services.h"
#include "engine/install_info.h"
#include "recording_installer.h"
#include "platform/handles.h"
#include "setup/setup_record.h"
#include "testsupport/uiauto/uiauto.h"

namespace readytest {

namespace {

using StartStopFn = std::uint16_t(KTAPI*)(void*);
using VersionFn = std::uint16_t(KTAPI*)(std::int32_t, std::uint16_t, std::uint16_t, std::uint32_t, void*);
using OrbxIDFn = std::uint16_t(WINAPI*)(std::uint32_t, void*, void*, void*, std::int32_t, void*, void*, std::int32_t,
                                        std::int32_t, void*);

// The recorder's state: the gates call the stand-ins through plain function pointers, so it is process-wide. It
// outlives every recorder, so that a stand-in a gate still holds keeps forwarding to the library.
struct RecorderState {
    std::vector<EngineEvent> events;
    // File names by handle, so that a close, which is given only the handle, can be recorded under
    // the library's name.
    std::map<KTLibHandle, std::string> libraries;
    StartStopFn start = nullptr;
    StartStopFn stop = nullptr;
    VersionFn version = nullptr;
    OrbxIDFn orbxID = nullptr;
    CoreArguments lastCore;
    bool startReportsSuccessOnly = false;
};
RecorderState g_recorder;
RecorderState* const g_state = &g_recorder;
// Switches only the noting of events. Forwarding to the real functions goes on while it is false.
bool g_recording = false;

// Gives names one spelling for comparison: "C:\X\KelCore.DLL" becomes "kelcore.dll". A path
// without a separator is taken whole, and null gives an empty string.
std::string FileNameOf(const wchar_t* path) {
    std::wstring name = path ? path : L"";
    const auto slash = name.find_last_of(L"\\/");
    if (slash != std::wstring::npos) name.erase(0, slash + 1);
    std::string narrow;
    // The test against 0x80 keeps the argument of tolower within its valid range; other characters
    // become '?'.
    for (wchar_t c : name) narrow.push_back(static_cast<char>(c < 0x80 ? std::tolower(c) : '?'));
    return narrow;
}

// The running program's file name without its extension, e.g. "ready.check".
std::string ProgramName() {
    wchar_t path[MAX_PATH] = L"";
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::string program = FileNameOf(path);
    // Cuts at the last dot only, so "ready.check.exe" keeps its inner dot and becomes
    // "ready.check".
    const auto dot = program.find_last_of('.');
    if (dot != std::string::npos) program.erase(dot);
    return program;
}

void Note(const char* what, const std::string& library, std::uint32_t arg, std::uint32_t status) {
    if (g_recording) g_state->events.push_back(EngineEvent{what, library, arg, status});
}

// Forwards first and notes afterwards, so the event carries the status the caller receives.
// RecordedStop and RecordedVersion follow the same pattern.
std::uint16_t KTAPI RecordedStart(void* reserved) {
    const std::uint16_t status = g_state->start ? g_state->start(reserved) : 8005;
    Note("DBUStart", "", 0, status);
    return status;
}

std::uint16_t KTAPI RecordedStop(void* reserved) {
    const std::uint16_t status = g_state->stop ? g_state->stop(reserved) : 8005;
    Note("DBUStop", "", 0, status);
    return status;
}

std::uint16_t KTAPI RecordedVersion(std::int32_t handle, std::uint16_t kind, std::uint16_t reserved,
                                    std::uint32_t length, void* buffer) {
    const std::uint16_t status = g_state->version ? g_state->version(handle, kind, reserved, length, buffer) : 8005;
    // The kind becomes the event's argument, which is how the two queries read "DBUGetVersion(1)"
    // and "DBUGetVersion(5)" in the expected lists.
    Note("DBUGetVersion", "", kind, status);
    return status;
}

// A null pointer does not count as zeroed, so a buffer that was not passed fails the expectation
// instead of slipping through.
bool AllZero(const void* bytes, std::size_t size) {
    if (bytes == nullptr) return false;
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    return std::all_of(p, p + size, [](std::uint8_t b) { return b == 0; });
}

std::uint16_t WINAPI RecordedOrbxID(std::uint32_t operation, void* block, void* data, void* dataLength,
                                    std::int32_t length, void* key, void* keyNumber, std::int32_t arg8,
                                    std::int32_t arg9, void* clientId) {
    // The arguments are copied before the call is forwarded, because the core gets pointers to
    // these buffers and may write to them. Starting from an empty record keeps values of an
    // earlier call from showing where a pointer is null.
    CoreArguments& seen = g_state->lastCore;
    seen = CoreArguments{};
    seen.operation = operation;
    seen.blockZero = AllZero(block, 128);
    seen.dataZero = AllZero(data, 75);
    if (dataLength) std::memcpy(&seen.dataLength, dataLength, sizeof seen.dataLength);
    seen.length = length;
    seen.keyNull = key == nullptr;
    if (keyNumber) std::memcpy(&seen.keyNumber, keyNumber, sizeof seen.keyNumber);
    seen.arg8 = arg8;
    seen.arg9 = arg9;
    if (clientId) {
        // The identifier is read in two parts: the tag from its first bytes and the value from the
        // sixteen bytes at offset 16.
        std::memcpy(seen.tag, clientId, sizeof seen.tag);
        seen.valueZero = AllZero(static_cast<const std::uint8_t*>(clientId) + 16, 16);
    }
    std::uint16_t status = 8005;
    // Claims a successful start without forwarding it, so the workstation engine stays down and
    // the next kind-5 query goes unanswered. Other operations, such as 25, still reach the real
    // core.
    if (operation == 26 && g_state->startReportsSuccessOnly) {
        status = 0;
    } else if (g_state->orbxID) {
        status = g_state->orbxID(operation, block, data, dataLength, length, key, keyNumber, arg8, arg9, clientId);
    }
    Note("orbxID", "", operation, status);
    return status;
}

std::int32_t KTAPI RecordedOpen(const wchar_t* path, KTLibHandle* handle) {
    const std::int32_t status = kel::DefaultEngineServices().libOpen(path, handle);
    Note(status == 0 ? "load" : "miss", FileNameOf(path), 0, static_cast<std::uint32_t>(status));
    // Kept even while nothing is being recorded, so a library opened then can still be named when
    // it is closed.
    if (status == 0) g_state->libraries[*handle] = FileNameOf(path);
    return status;
}

std::int32_t KTAPI RecordedClose(KTLibHandle handle) {
    // Stays for a handle that was not opened through RecordedOpen, for example one opened before
    // the recording table was set.
    std::string library = "(unknown)";
    const auto found = g_state->libraries.find(handle);
    if (found != g_state->libraries.end()) {
        library = found->second;
        // Windows may give the same handle value to a library loaded later, so the old name must
        // not remain under it.
        g_state->libraries.erase(found);
    }
    const std::int32_t status = kel::DefaultEngineServices().libClose(handle);
    Note("close", library, 0, static_cast<std::uint32_t>(status));
    return status;
}

// Resolves as the real service does, then hands out a stand-in for the functions the tests watch.
std::int32_t KTAPI RecordedSymbol(KTLibHandle handle, const wchar_t* name, void** entry) {
    const std::int32_t status = kel::DefaultEngineServices().libGetSymbol(handle, name, entry);
    if (status != 0 || entry == nullptr || *entry == nullptr) return status;
    const std::wstring symbol = name ? name : L"";
    if (symbol == L"DBUStart") {
        g_state->start = reinterpret_cast<StartStopFn>(*entry);
        *entry = reinterpret_cast<void*>(&RecordedStart);
    } else if (symbol == L"DBUStop") {
        g_state->stop = reinterpret_cast<StartStopFn>(*entry);
        *entry = reinterpret_cast<void*>(&RecordedStop);
    } else if (symbol == L"DBUGetVersion") {
        g_state->version = reinterpret_cast<VersionFn>(*entry);
        *entry = reinterpret_cast<void*>(&RecordedVersion);
    } else if (symbol == L"orbxID" || symbol == L"_orbxID@40") {
        // Accepts the plain export name and the decorated 32-bit stdcall one, whose suffix is the
        // size of the arguments in bytes: ten parameters of 4 bytes make 40.
        g_state->orbxID = reinterpret_cast<OrbxIDFn>(*entry);
        *entry = reinterpret_cast<void*>(&RecordedOrbxID);
    }
    return status;
}

// Starts from the default table, so services other than these three keep their real
// implementation.
kel::EngineServices RecordingTable() {
    kel::EngineServices table = kel::DefaultEngineServices();
    table.libOpen = &RecordedOpen;
    table.libClose = &RecordedClose;
    table.libGetSymbol = &RecordedSymbol;
    return table;
}

constexpr wchar_t kEventLogKey[] = L"SOFTWARE\\Morvex\\Kel\\Event Log";
constexpr wchar_t kEventLogValue[] = L"EventLogDirectory";

// A failed core load is logged, and the first log stores its directory for every later one. For the program's
// run that directory is a folder of its own, so that no value pointing into a removed installation stays in
// the prefix; the value and the keys are put back as they were afterwards.
class LogDirectoryPin : public ::testing::Environment {
public:
    // googletest runs a global environment's SetUp before the first test suite, so the process is
    // prepared and the directory pinned before any test can log.
    void SetUp() override {
        PrepareProcess();
        wchar_t temp[MAX_PATH + 1] = L"";
        GetTempPathW(MAX_PATH, temp);
        folder_ = std::wstring(temp) + L"kel-" + uiauto::wide(ProgramName()) + L"-log";
        // Notes which levels of the key do not exist yet, from the full path upwards. The
        // four-part path gives three probes; the loop stops at the top level, which has no
        // backslash left. It must run before RegCreateKeyExW, which creates the absent levels and
        // would hide them.
        for (std::wstring level = kEventLogKey; level.find(L'\\') != std::wstring::npos;
             level.erase(level.find_last_of(L'\\'))) {
            kel::UniqueHKey probe;
            if (RegOpenKeyExW(HKEY_CURRENT_USER, level.c_str(), 0, KEY_READ, probe.put()) != ERROR_SUCCESS)
                made_.push_back(level);
        }
        kel::UniqueHKey key;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, kEventLogKey, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                            nullptr, key.put(), nullptr) != ERROR_SUCCESS) {
            return;
        }
        DWORD size = 0;
        // The first query yields the size and type, the second the data. The value counts as
        // existing only if both succeed.
        if (RegQueryValueExW(key.get(), kEventLogValue, nullptr, &type_, nullptr, &size) == ERROR_SUCCESS) {
            saved_.resize(size);
            existed_ = RegQueryValueExW(key.get(), kEventLogValue, nullptr, &type_, saved_.data(), &size) ==
                       ERROR_SUCCESS;
        }
        // The size is in bytes and includes the terminating null, as REG_SZ data requires.
        RegSetValueExW(key.get(), kEventLogValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(folder_.c_str()),
                       static_cast<DWORD>((folder_.size() + 1) * sizeof(wchar_t)));
    }

    void TearDown() override {
        {
            kel::UniqueHKey key;
            if (RegOpenKeyExW(HKEY_CURRENT_USER, kEventLogKey, 0, KEY_SET_VALUE, key.put()) == ERROR_SUCCESS) {
                // Writes back the saved bytes with their original type, or deletes the value if
                // there was none. The inner block closes the key before the keys themselves are
                // deleted.
                if (existed_) {
                    RegSetValueExW(key.get(), kEventLogValue, 0, type_, saved_.data(),
                                   static_cast<DWORD>(saved_.size()));
                } else {
                    RegDeleteValueW(key.get(), kEventLogValue);
                }
            }
        }
        // RegDeleteKeyW refuses a key that has subkeys. That is why the deepest level goes first,
        // and why a level that has gained other subkeys meanwhile stays.
        for (const auto& level : made_) RegDeleteKeyW(HKEY_CURRENT_USER, level.c_str());
        kelsim::testing::RemoveTree(folder_);
    }

private:
    std::wstring folder_;
    std::vector<std::wstring> made_;  // deepest first
    bool existed_ = false;
    DWORD type_ = REG_SZ;
    std::vector<BYTE> saved_;
};

::testing::Environment* const g_logDirectoryPin = ::testing::AddGlobalTestEnvironment(new LogDirectoryPin);

}  // namespace

// Called by the global environment and again by test suites. The flag makes repeats harmless,
// which matters because a critical section must not be initialized twice.
void PrepareProcess() {
    static bool prepared = false;
    if (prepared) return;
    prepared = true;
    std::setlocale(LC_ALL, "");
    // The program itself serves as the setup module, so its own resources supply the texts;
    // SetupText reads from the same module.
    kel::g_setup.moduleInstance = GetModuleHandleW(nullptr);
    InitializeCriticalSection(&kel::g_setup.setupLock);
    kel::recinst::UseVariant(kel::recinst::kRecordingFolder);
    SetEnvironmentVariableA("NODX_DISP_LOAD_ERRS", nullptr);
}

// The static string keeps the returned pointer valid until the program ends. With the program's
// name in it, each test program registers a driver of its own.
const char* DriverName() {
    static const std::string name = "Kel Ready " + ProgramName();
    return name.c_str();
}

DriverRegistration::DriverRegistration()
    : driver_(DriverName(), "C:\\kel\\bin\\kelodbc.dll", "C:\\kel\\bin\\kelsetup.dll") {}

// Builds the double-null-terminated list ConfigDSN expects: {"DSN=A", "DBQ=B"} becomes
// DSN=A\0DBQ=B\0\0, 13 characters. Because of the inner nulls the result must stay a std::string
// until c_str() is passed on; a copy made from a plain C string would end after the first pair.
std::string Attributes(const std::vector<std::string>& pairs) {
    std::string list;
    for (const auto& p : pairs) {
        list += p;
        list.push_back('\0');
    }
    list.push_back('\0');
    return list;
}

// An identifier without a string resource gives an empty result.
std::wstring SetupText(UINT id) {
    wchar_t buffer[1100] = L"";
    LoadStringW(GetModuleHandleW(nullptr), id, buffer, 1100);
    return buffer;
}

// Forms the text the tests compare with: "miss kelcore.dll" for libraries, "orbxID(26)" for calls
// with an argument, and the bare name for start and stop.
std::string EngineEvent::name() const {
    if (what == "load" || what == "miss" || what == "close") return what + " " + library;
    if (what == "DBUGetVersion" || what == "orbxID") return what + "(" + std::to_string(arg) + ")";
    return what;
}

EngineRecorder::EngineRecorder() {
    // Static, so the address handed to SetEngineServices stays valid after the constructor
    // returns.
    static kel::EngineServices table;
    table = RecordingTable();
    g_state->events.clear();
    g_state->startReportsSuccessOnly = false;
    g_recording = true;
    kel::SetEngineServices(&table);
}

EngineRecorder::~EngineRecorder() {
    kel::SetEngineServices(nullptr);
    g_recording = false;
    g_state->startReportsSuccessOnly = false;
}

const std::vector<EngineEvent>& EngineRecorder::events() const { return g_state->events; }

void EngineRecorder::clear() { g_state->events.clear(); }

// Kinds are compared with the bare function or event name, so "orbxID" selects "orbxID(26)" as
// well. An empty list selects every event, in the order recorded.
std::vector<std::string> EngineRecorder::names(const std::vector<std::string>& kinds) const {
    std::vector<std::string> out;
    for (const auto& e : g_state->events) {
        if (kinds.empty() || std::find(kinds.begin(), kinds.end(), e.what) != kinds.end()) out.push_back(e.name());
    }
    return out;
}

// Compares the full name, unlike the filter of names(): "miss kelcore.dll" matches, "miss" alone
// does not.
int EngineRecorder::count(const std::string& name) const {
    return static_cast<int>(std::count_if(g_state->events.begin(), g_state->events.end(),
                                          [&](const EngineEvent& e) { return e.name() == name; }));
}

// One line per event with its status, such as "orbxID(26) -> 0", for use in failure messages.
std::string EngineRecorder::describe() const {
    std::string text;
    for (const auto& e : g_state->events) text += "  " + e.name() + " -> " + std::to_string(e.status) + "\n";
    return text.empty() ? "  (no engine calls)\n" : text;
}

const CoreArguments& EngineRecorder::lastCoreCall() const { return g_state->lastCore; }

// Has to be set after the recorder is built, because the constructor turns it off; the destructor
// does so too.
void EngineRecorder::setStartReportsSuccessOnly(bool on) { g_state->startReportsSuccessOnly = on; }

kelsim::testing::InstallOptions Installation(const kelsim::EngineSettings& settings, bool withCore) {
    kelsim::testing::InstallOptions options;
    options.registerKeys = true;
    options.withCore = withCore;
    options.settings = settings;
    options.demoName = kDemoDatabase;
    return options;
}

kelsim::EngineSettings Settings(bool serverRunning, std::uint32_t serverVersion, bool workstationRunning,
                                std::uint32_t workstationVersion, bool workstationStartable) {
    kelsim::EngineSettings settings;
    settings.serverRunning = serverRunning;
    settings.serverVersion = serverVersion;
    settings.workstationRunning = workstationRunning;
    settings.workstationVersion = workstationVersion;
    settings.workstationStartable = workstationStartable;
    return settings;
}

// A library that opens is closed again at once, so the probe leaves nothing loaded. It goes
// through the services in force, so a live recorder would note its attempts.
bool NoEngineReachable() {
    for (const wchar_t* name : {L"kelutil.dll", L"kelcore.dll"}) {
        KTLibHandle handle = nullptr;
        if (kel::OpenEngineLibrary(name, &handle) == 0) {
            kel::Services().libClose(handle);
            return false;
        }
    }
    return true;
}

}  // namespace readytest
