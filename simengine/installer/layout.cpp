// Lays out and removes a simulated engine installation: files, settings, install-information keys, demo database.
#include "simengine/installer/layout.h"

#include <vector>

#include "platform/handles.h"
#include "simengine/engine/installation.h"
#include "simengine/engine/store.h"
#include "simengine/include/kelsim/status.h"
#include "simengine/logic/catalog.h"

namespace kelsim::install {

namespace {

// kelutil.dll takes the compiler's shared runtime, which goes with it.
constexpr const wchar_t* kEngineFiles[] = {L"kelutil.dll",        L"kelcore.dll",     L"kelodbc.dll",
                                           L"libgcc_s_dw2-1.dll", L"libstdc++-6.dll", L"libwinpthread-1.dll"};

std::wstring Trimmed(std::wstring path) {
    while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    return path;
}

bool FileExists(const std::wstring& path) {
    const DWORD a = ::GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The default code is fetched at each call, before this body runs. Registry functions return their
// error instead of setting the last error, so their callers pass the code explicitly.
std::wstring LastErrorText(const wchar_t* what, const std::wstring& subject, DWORD code = ::GetLastError()) {
    return std::wstring(what) + L" " + subject + L" (error " + std::to_wstring(code) + L")";
}

// The size is in bytes and counts the terminator: C:\Kel has 6 characters and is stored as 14
// bytes.
bool SetStringValue(HKEY key, const wchar_t* name, const std::wstring& value) {
    return ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

std::wstring ReadStringValue(HKEY key, const wchar_t* name) {
    wchar_t buffer[1024] = {};
    // Holds back one character of the zeroed buffer, because registry strings may be stored
    // without a terminator. A value that does not fit, or is not REG_SZ, reads as empty.
    DWORD size = sizeof(buffer) - sizeof(wchar_t);
    DWORD type = 0;
    if (::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS ||
        type != REG_SZ) {
        return {};
    }
    return buffer;
}

// A key that cannot be opened counts as not empty, which ends the climb in DeleteEmptyKeys.
bool KeyIsEmpty(HKEY root, const std::wstring& path) {
    kel::UniqueHKey key;
    if (::RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS) return false;
    DWORD subkeys = 0, values = 0;
    return ::RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                              nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
           subkeys == 0 && values == 0;
}

// Deletes the kind's key and its parents up to SOFTWARE\Morvex while each is left empty.
void DeleteEmptyKeys(HKEY root, std::wstring path) {
    // From SOFTWARE\Morvex\Kel\InstallInfo\Client the path loses one part per round. Once it is
    // just SOFTWARE, its length equals the limit and the loop ends, so that key is never touched.
    // The first key still in use ends the climb earlier.
    while (path.size() > std::wstring(L"SOFTWARE").size()) {
        if (!KeyIsEmpty(root, path) || ::RegDeleteKeyW(root, path.c_str()) != ERROR_SUCCESS) return;
        path.erase(path.find_last_of(L'\\'));
    }
}

bool WriteKeys(const Layout& layout, const std::wstring& dataDir, std::wstring& error) {
    const std::wstring path = KindKeyPath(layout.kind);
    kel::UniqueHKey key;
    // Creates missing parent keys as well, and opens the key if it already exists, so installing
    // again overwrites the two values.
    const LONG rc = ::RegCreateKeyExW(layout.root, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.put(),
                                      nullptr);
    if (rc != ERROR_SUCCESS) {
        error = LastErrorText(L"cannot create the registry key", path, static_cast<DWORD>(rc));
        return false;
    }
    if (!SetStringValue(key.get(), L"InstallDir", Trimmed(layout.installDir)) ||
        !SetStringValue(key.get(), L"InstallData", dataDir)) {
        error = L"cannot write InstallDir and InstallData under " + path;
        return false;
    }
    return true;
}

bool CreateDemoDatabase(const std::wstring& dataDir, const std::string& name, std::wstring& error) {
    const std::wstring folder = dataDir + L"\\" + Utf8ToWide(name);
    // The folder must exist first, since Store::create refuses a dictionary path that is not a
    // directory. The dictionary files are then made by the store, because the create option is set
    // below.
    if (!CreateDirectoryPath(folder)) {
        error = LastErrorText(L"cannot create", folder);
        return false;
    }
    DatabaseEntry demo;
    demo.name = name;
    demo.options[kOptionBound] = 1;
    demo.options[kOptionIntegrity] = 1;
    demo.options[kOptionCreateDictionary] = 1;
    demo.options[kOptionLongMetadata] = 1;
    demo.dictionary = WideToAnsi(folder);
    demo.locations = demo.dictionary;
    const std::uint16_t status = Store(dataDir).create(demo);
    if (status != kStatusOk) {
        error = L"the engine refused the demo database with status " + std::to_wstring(status);
        return false;
    }
    return true;
}

// The system database is not in the store, so Store::create never makes its files and they are
// made here, empty. Files already present are kept, which lets an installation be repeated over
// existing data.
bool MakeSystemDatabase(const std::wstring& dataDir, std::wstring& error) {
    const std::wstring folder = dataDir + L"\\" + kSystemDatabaseFolder;
    if (!CreateDirectoryPath(folder)) {
        error = LastErrorText(L"cannot create", folder);
        return false;
    }
    const DatabaseEntry system = SystemDatabase(dataDir);
    for (const auto file : DictionaryFileNames(system.options)) {
        const std::wstring path = folder + L"\\" + Utf8ToWide(std::string(file));
        if (FileExists(path)) continue;
        kel::UniqueHandle created(
            ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!created) {
            error = LastErrorText(L"cannot create", path);
            return false;
        }
    }
    return true;
}

void DeleteDictionaryFiles(const std::wstring& folder, const OptionsBlock& options) {
    for (const auto file : DictionaryFileNames(options)) {
        ::DeleteFileW((folder + L"\\" + Utf8ToWide(std::string(file))).c_str());
    }
}

// With folder D:\Data (7 characters), D:\Data\demo passes: index 7 is a backslash and the first 7
// characters match, ignoring case. D:\Data2\demo fails at index 7, and the folder itself is too
// short to count as inside.
bool IsInside(const std::wstring& path, const std::wstring& folder) {
    if (path.size() <= folder.size() + 1 || path[folder.size()] != L'\\') return false;
    return ::CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, path.c_str(), static_cast<int>(folder.size()),
                            folder.c_str(), static_cast<int>(folder.size())) == CSTR_EQUAL;
}

// Store entries hold their paths in the ANSI code page. The first call measures, the second
// converts; text that cannot be converted gives an empty string, which IsInside rejects.
std::wstring AnsiToWide(const std::string& text) {
    if (text.empty()) return {};
    const int n = ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

}  // namespace

const wchar_t* KindKeyPath(KindKey kind) {
    switch (kind) {
        case KindKey::Workgroup:
            return L"SOFTWARE\\Morvex\\Kel\\InstallInfo\\Workgroup";
        case KindKey::Server:
            return L"SOFTWARE\\Morvex\\Kel\\InstallInfo\\Server";
        case KindKey::Client:
        default:
            return L"SOFTWARE\\Morvex\\Kel\\InstallInfo\\Client";
    }
}

HKEY RootFromSelector(int selector) {
    if (selector == 1) return HKEY_LOCAL_MACHINE;
    if (selector == 4) return HKEY_CURRENT_USER;
    return nullptr;
}

bool CreateDirectoryPath(const std::wstring& path) {
    const std::wstring full = Trimmed(path);
    // Runs one step past the last character so that the final level is handled without a trailing
    // separator. For C:\a\b the levels are C:, C:\a and C:\a\b, at i = 2, 4 and 6.
    for (std::size_t i = 0; i <= full.size(); ++i) {
        if (i != full.size() && full[i] != L'\\' && full[i] != L'/') continue;
        const std::wstring level = full.substr(0, i);
        // Skips what cannot be created as a directory: the empty text before a leading separator,
        // a drive such as C:, and a lone backslash.
        if (level.empty() || level.back() == L':' || (level.size() <= 2 && level[0] == L'\\')) continue;
        const DWORD a = ::GetFileAttributesW(level.c_str());
        if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) continue;
        // Another process may create the level between the check and this call, so
        // ERROR_ALREADY_EXISTS is not a failure.
        if (!::CreateDirectoryW(level.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) return false;
    }
    return true;
}

std::wstring DefaultSourceDir() {
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD n = ::GetModuleFileNameW(ThisModule(), buffer, MAX_PATH);
    std::wstring own(buffer, n);
    own.erase(own.find_last_of(L"\\/") == std::wstring::npos ? 0 : own.find_last_of(L"\\/"));
    const std::wstring parent = own.find_last_of(L"\\/") == std::wstring::npos
                                    ? std::wstring()
                                    : own.substr(0, own.find_last_of(L"\\/"));
    // For a module in C:\Kit\bin this tries C:\Kit\bin\simengine, C:\Kit\simengine and C:\Kit\bin.
    // If none holds the library, the first is returned anyway, so a later copy error names a
    // definite path.
    for (const std::wstring& candidate : {own + L"\\simengine", parent + L"\\simengine", own}) {
        if (FileExists(candidate + L"\\kelutil.dll")) return candidate;
    }
    return own + L"\\simengine";
}

bool Install(const Layout& layout, std::wstring& error) {
    if (layout.installDir.empty()) {
        error = L"no installation directory given";
        return false;
    }
    const std::wstring installDir = Trimmed(layout.installDir);
    EngineSettings settings = layout.settings;
    const std::wstring dataDir = layout.dataDir.empty() ? installDir + L"\\Data" : Trimmed(layout.dataDir);
    // Replaces whatever data directory the caller's settings carried, so the settings file and the
    // directories made below agree.
    settings.dataDirectory = WideToUtf8(dataDir);
    const std::wstring binDir = installDir + L"\\bin";
    for (const auto& dir : {binDir, dataDir}) {
        if (!CreateDirectoryPath(dir)) {
            error = LastErrorText(L"cannot create", dir);
            return false;
        }
    }
    for (const wchar_t* file : kEngineFiles) {
        // Leaving the core out only skips the copy; a kelcore.dll from an earlier installation
        // stays in bin.
        if (!layout.withCore && std::wstring(file) == L"kelcore.dll") continue;
        const std::wstring from = layout.sourceDir + L"\\" + file;
        if (!::CopyFileW(from.c_str(), (binDir + L"\\" + file).c_str(), FALSE)) {
            error = LastErrorText(L"cannot copy", from);
            return false;
        }
    }
    if (!WriteSettingsFile(installDir, settings)) {
        error = LastErrorText(L"cannot write", SettingsPath(installDir));
        return false;
    }
    if (!MakeSystemDatabase(dataDir, error)) return false;
    // The list is read first because the store refuses a duplicate name. A repeated installation
    // therefore keeps the existing demo database and still succeeds.
    if (!layout.demoName.empty()) {
        std::vector<DatabaseEntry> all;
        if (Store(dataDir).list(all) != kStatusOk) {
            error = L"cannot read the store in " + dataDir;
            return false;
        }
        if (FindDatabase(all, layout.demoName, AnsiLeadByte) == nullptr &&
            !CreateDemoDatabase(dataDir, layout.demoName, error)) {
            return false;
        }
    }
    // Registration comes last, so a failure in an earlier step writes no keys that point to an
    // incomplete installation.
    return !layout.registerKeys || WriteKeys(layout, dataDir, error);
}

bool Uninstall(const std::wstring& installDir, bool unregister, KindKey kind, HKEY root, std::wstring& error) {
    const std::wstring dir = Trimmed(installDir);
    if (unregister) {
        const std::wstring path = KindKeyPath(kind);
        kel::UniqueHKey key;
        if (::RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE | KEY_SET_VALUE, key.put()) == ERROR_SUCCESS) {
            // The values are removed only when they name this folder, compared without regard to
            // case or trailing separators. The registration of another installation under the same
            // kind is kept.
            if (::lstrcmpiW(Trimmed(ReadStringValue(key.get(), L"InstallDir")).c_str(), dir.c_str()) == 0) {
                ::RegDeleteValueW(key.get(), L"InstallDir");
                ::RegDeleteValueW(key.get(), L"InstallData");
            }
            // Closed before deletion, as Windows removes a deleted key only once its last handle
            // is closed.
            key.reset();
            DeleteEmptyKeys(root, path);
        }
    }
    EngineSettings settings;
    // The registry was handled above, so its entries can be cleaned up even when the folder no
    // longer holds a settings file.
    if (!ReadSettingsFile(dir, settings)) {
        error = dir + L" holds no simulated engine installation";
        return false;
    }
    const std::wstring dataDir = DataDirectoryOf(dir, settings);
    std::vector<DatabaseEntry> all;
    // Must run before the store file is deleted, since its entries are the only record of the
    // dictionary folders. If the store cannot be read, those folders are left alone and removal
    // goes on.
    if (Store(dataDir).list(all) == kStatusOk) {
        for (const auto& e : all) {
            const std::wstring folder = Trimmed(AnsiToWide(e.dictionary));
            // Skips databases whose dictionary lies outside the data directory, and those that are
            // neither bound nor had their dictionary files created by the engine.
            if (!IsInside(folder, dataDir) || (e.options[kOptionCreateDictionary] == 0 && !e.bound())) continue;
            DeleteDictionaryFiles(folder, e.options);
            ::RemoveDirectoryW(folder.c_str());
        }
    }
    // Listing the store opens or creates the lock file, so that file is deleted only now.
    // RemoveDirectoryW fails on a folder that is not empty, which is what preserves other files.
    for (const wchar_t* file : {kStoreFileName, kStoreLockName, kStoreTempName, kLastInfoRequestName}) {
        ::DeleteFileW((dataDir + L"\\" + file).c_str());
    }
    ::RemoveDirectoryW(dataDir.c_str());
    // Works from the inside out: libraries, bin, settings file, installation folder. Each folder
    // can be removed only after its content is gone.
    for (const wchar_t* file : kEngineFiles) ::DeleteFileW((dir + L"\\bin\\" + file).c_str());
    ::RemoveDirectoryW((dir + L"\\bin").c_str());
    ::DeleteFileW(SettingsPath(dir).c_str());
    ::RemoveDirectoryW(dir.c_str());
    return true;
}

bool ReadSettings(const std::wstring& installDir, EngineSettings& settings, std::wstring& error) {
    if (!ReadSettingsFile(Trimmed(installDir), settings)) {
        error = L"cannot read " + SettingsPath(Trimmed(installDir));
        return false;
    }
    return true;
}

bool Configure(const std::wstring& installDir, EngineSettings settings, std::wstring& error) {
    EngineSettings current;
    if (!ReadSettings(installDir, current, error)) return false;
    // The caller's data directory is ignored. Changing it here would point the engine at another
    // store, while the existing databases stay where they are.
    settings.dataDirectory = current.dataDirectory;
    if (!WriteSettingsFile(Trimmed(installDir), settings)) {
        error = L"cannot write " + SettingsPath(Trimmed(installDir));
        return false;
    }
    return true;
}

}  // namespace kelsim::install
