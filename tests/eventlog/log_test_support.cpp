// Helpers of the event log and core gate tests.
#include "tests/eventlog/log_test_support.h"

#include <map>

#include "engine/install_info.h"
#include "eventlog/log_file_location.h"
#include "platform/ktsys.h"
#include "simengine/testing/simengine_fixture.h"

namespace kel::test {

namespace {

// Gives the tests registry, file and process helpers that put things back when they go out of
// scope. ScopedRegistryValue saves a value when built, and on destruction restores or removes it
// and then deletes the keys it had to create. InstallInfoSandbox and LogDirectoryOverride are
// built from it, so their cleanup is its destructor. ChildProcess starts this same program again,
// and the file helpers read and write the raw bytes that parent and children leave behind.
bool KeyExists(HKEY root, const std::wstring& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// Opens the key for writing, creating it; remembers the topmost level that did not exist before.
HKEY CreateKeyNoting(HKEY root, const std::wstring& path, std::wstring* createdTop) {
    // Noted once and then kept, since after the first creation the missing levels exist and could
    // no longer be told apart. For A\B\C where only A exists, the loop tests A, then A\B, and
    // notes A\B.
    if (createdTop->empty()) {
        std::size_t next = 0;
        while (next != std::wstring::npos) {
            // At the last level this becomes npos, so substr takes the whole path and the loop
            // ends after that check.
            next = path.find(L'\\', next + 1);
            const std::wstring level = path.substr(0, next);
            if (!KeyExists(root, level)) {
                *createdTop = level;
                break;
            }
        }
    }
    HKEY key = nullptr;
    // Creates all missing levels in one call, which is why the search above has to come first.
    if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return nullptr;
    return key;
}

}  // namespace

ScopedRegistryValue::ScopedRegistryValue(HKEY root, std::wstring keyPath, std::wstring valueName)
    : root_(root), key_(std::move(keyPath)), value_(std::move(valueName)) {
    HKEY key = nullptr;
    // A missing key leaves existed_ unset, so the destructor removes the value instead of
    // restoring it.
    if (RegOpenKeyExW(root_, key_.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    DWORD size = 0;
    // The first query only tells the size, the second fetches the bytes. Type and raw data are
    // kept, so a value of any registry type can be restored.
    if (RegQueryValueExW(key, value_.c_str(), nullptr, &type_, nullptr, &size) == ERROR_SUCCESS) {
        data_.resize(size);
        existed_ = RegQueryValueExW(key, value_.c_str(), nullptr, &type_, data_.data(), &size) == ERROR_SUCCESS;
    }
    RegCloseKey(key);
}

ScopedRegistryValue::~ScopedRegistryValue() {
    if (existed_) {
        // The key itself may have gone in the meantime, so it is created again if needed.
        HKEY key = CreateKeyNoting(root_, key_, &createdTop_);
        if (key) {
            RegSetValueExW(key, value_.c_str(), 0, type_, data_.data(), static_cast<DWORD>(data_.size()));
            RegCloseKey(key);
        }
    } else {
        Remove();
    }
    // Comes last, after the value has been dealt with, and only when this object had to create a
    // key.
    if (!createdTop_.empty()) kelsim::testing::DeleteKeysMade(root_, key_, createdTop_);
}

void ScopedRegistryValue::SetText(const std::wstring& text) {
    HKEY key = CreateKeyNoting(root_, key_, &createdTop_);
    if (!key) return;
    // The stored size is in bytes and includes the terminator: three characters take (3 + 1) * 2 =
    // 8.
    RegSetValueExW(key, value_.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

void ScopedRegistryValue::Remove() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root_, key_.c_str(), 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
    RegDeleteValueW(key, value_.c_str());
    RegCloseKey(key);
}

// Accepts string values only. When the value is absent, of another type or too long, it returns
// false and leaves *text alone.
bool ScopedRegistryValue::ReadText(std::wstring* text) const {
    wchar_t buffer[1024] = {};
    // One character is held back, so the zeroed buffer always ends in a null.
    DWORD size = sizeof buffer - sizeof(wchar_t);
    if (RegGetValueW(root_, key_.c_str(), value_.c_str(), RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
        return false;
    *text = buffer;
    return true;
}

InstallInfoSandbox::InstallInfoSandbox() {
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        for (const wchar_t* key : InstallInfoKeys) {
            for (const wchar_t* name : {kInstallDirValue, kInstallDataValue}) {
                values_.push_back(std::make_unique<ScopedRegistryValue>(root, key, name));
                // The constructor just above has already saved the old value, so removing it loses
                // nothing.
                values_.back()->Remove();
            }
        }
    }
}

// Relies on the order in which the constructor filled values_: root, then key, then name. Six
// HKEY_LOCAL_MACHINE slots come first, so the Data value of key 1 is at 6 + 2 + 1 = 9. An index
// past the end makes at() throw.
void InstallInfoSandbox::Set(int index, const wchar_t* valueName, const std::wstring& text) {
    // The HKEY_CURRENT_USER values follow the HKEY_LOCAL_MACHINE ones; Dir before Data for each key.
    const std::size_t slot = 6 + static_cast<std::size_t>(index) * 2 + (std::wstring(valueName) == kInstallDataValue);
    values_.at(slot)->SetText(text);
}

LogDirectoryOverride::LogDirectoryOverride(const std::wstring& directory)
    : value_(HKEY_CURRENT_USER, kEventLogKey, kEventLogDirectoryValue) {
    // The registry is shared between processes, so child processes started by a test get the same
    // log directory.
    value_.SetText(directory);
}

TempFolder::TempFolder(const wchar_t* tag) {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    path_ = std::wstring(temp) + L"kel_" + tag + L"_" + std::to_wstring(GetCurrentProcessId());
    // Clears what an earlier run with the same process id may have left. Folders alive at the same
    // time need different tags, since the tag and the process id are all that tell them apart.
    RemoveTree(path_);
    CreateDirectoryW(path_.c_str(), nullptr);
}

TempFolder::~TempFolder() { RemoveTree(path_); }

bool DirectoryExists(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // The invalid value has every bit set, the directory bit included, so it must be ruled out
    // first.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool FileExists(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string ReadFileBytes(const std::wstring& path) {
    // Shares everything, so a log can be read while a logger still holds it open. A missing file
    // and an empty one both give an empty string.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::string();
    std::string bytes;
    char chunk[4096];
    DWORD read = 0;
    while (ReadFile(file, chunk, sizeof chunk, &read, nullptr) && read > 0) bytes.append(chunk, read);
    CloseHandle(file);
    return bytes;
}

void WriteFileBytes(const std::wstring& path, const std::string& bytes) {
    // Replaces an existing file, and with empty bytes it leaves a file of length zero.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    if (!bytes.empty()) WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

std::wstring ProgramPath() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

std::wstring ProgramFolder() {
    const std::wstring path = ProgramPath();
    // Keeps the trailing backslash, so a file name can be appended directly.
    return path.substr(0, path.find_last_of(L'\\') + 1);
}

std::string Utf8(const wchar_t* text) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    // The count includes the terminator: 1 means empty text and 0 a failed conversion. The same
    // extra byte is removed by pop_back below.
    if (bytes <= 1) return std::string();
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), bytes, nullptr, nullptr);
    out.pop_back();
    return out;
}

std::string Utf8(const std::wstring& text) { return Utf8(text.c_str()); }

// Also returns what follows the last CR LF, so "a\r\nb\r\n" gives "a", "b" and "", and empty input
// gives one empty string.
std::vector<std::string> SplitCrLf(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(bytes.substr(start));
            return lines;
        }
        lines.push_back(bytes.substr(start, end - start));
        start = end + 2;
    }
}

ChildProcess::ChildProcess(const std::wstring& arguments, const std::vector<std::wstring>& environment,
                           const std::wstring& stderrPath) {
    // Our environment with the extra entries replacing any of the same name.
    std::map<std::wstring, std::wstring> entries;
    if (wchar_t* block = GetEnvironmentStringsW()) {
        // The block is a row of null-terminated entries closed by an empty one.
        for (const wchar_t* p = block; *p; p += wcslen(p) + 1) {
            const std::wstring entry = p;
            // Starts at 1 because Windows keeps entries such as "=C:=C:\dir", whose names begin
            // with an equals sign.
            const std::size_t equals = entry.find(L'=', 1);
            if (equals != std::wstring::npos) entries[entry.substr(0, equals)] = entry.substr(equals + 1);
        }
        FreeEnvironmentStringsW(block);
    }
    for (const std::wstring& entry : environment) {
        const std::size_t equals = entry.find(L'=');
        entries[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    std::wstring block;
    for (const auto& [name, value] : entries) block += name + L"=" + value + L'\0';
    // The second null in a row marks the end of the block.
    block += L'\0';

    // Marks the error file's handle as inheritable, without which the child could not write to it.
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    HANDLE errorFile = nullptr;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    if (!stderrPath.empty()) {
        errorFile = CreateFileW(stderrPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                CREATE_ALWAYS, 0, nullptr);
        // This flag applies to all three standard handles, so input and output have to be passed
        // on as well.
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
        startup.hStdError = errorFile;
    }
    // The quotes keep a program path with blanks as one argument. CreateProcessW may write into
    // the command line, hence a non-const string.
    std::wstring commandLine = L"\"" + ProgramPath() + L"\" " + arguments;
    PROCESS_INFORMATION info = {};
    if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, errorFile != nullptr,
                       CREATE_UNICODE_ENVIRONMENT, block.data(), nullptr, &startup, &info)) {
        process_ = info.hProcess;
        CloseHandle(info.hThread);
    }
    // The child has its own inherited handle, so closing ours does not cut off its output.
    if (errorFile && errorFile != INVALID_HANDLE_VALUE) CloseHandle(errorFile);
}

ChildProcess::~ChildProcess() {
    if (process_) {
        // Ends only a child that is still running, so none outlives the test that started it.
        if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) TerminateProcess(process_, 1);
        CloseHandle(process_);
    }
}

DWORD ChildProcess::Wait(DWORD milliseconds) {
    // A child that never started and one that did not finish in time both give 0xFFFFFFFF, which a
    // test expecting 0 sees as a failure.
    if (!process_ || WaitForSingleObject(process_, milliseconds) != WAIT_OBJECT_0) return 0xFFFFFFFFu;
    DWORD code = 0xFFFFFFFFu;
    GetExitCodeProcess(process_, &code);
    return code;
}

std::string HostNameForLog() {
    wchar_t buffer[40] = {};
    // A failed lookup gives an empty name instead of stopping the test.
    if (KTGetHostName(buffer, 40) != 0) return std::string();
    return Utf8(buffer);
}

}  // namespace kel::test
