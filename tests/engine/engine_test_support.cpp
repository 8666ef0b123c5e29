// Helpers of the engine access tests.
#include "tests/engine/engine_test_support.h"

#include <gtest/gtest.h>

#include "engine/install_info.h"
#include "engine/utility_gate.h"
#include "simengine/testing/simengine_fixture.h"

namespace kel::test {

namespace {

// Puts the registry, the disk and the engine's service table into a known state for a test and
// restores them afterwards, mostly through objects that act in their constructors and destructors.
// Service calls pass through the Recorded functions, which find the live RecordedServices object
// through g_recorder, log the call there and normally forward it to the default services. Calls
// made to the fake utility library arrive at the export at the end, are logged in g_fakeCalls and
// are answered by g_handler. These file-level variables are shared without locking, so one
// RecordedServices object may live at a time.
HKEY RootKey(int root) { return root == KT_ROOT_LOCAL_MACHINE ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

const wchar_t* const kKeyParents[] = {L"SOFTWARE\\Morvex", L"SOFTWARE\\Morvex\\Kel",
                                      L"SOFTWARE\\Morvex\\Kel\\InstallInfo"};

// Opens for reading and closes again at once; a key that cannot be opened for any reason counts as
// absent.
bool KeyExists(HKEY root, const std::wstring& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// Asks for the size first, then reads into a buffer of exactly that size. A value of zero bytes
// still counts as present, which is why presence is returned apart from the data.
bool ReadValue(HKEY key, const wchar_t* name, DWORD* type, std::vector<BYTE>* data) {
    DWORD size = 0;
    if (RegQueryValueExW(key, name, nullptr, type, nullptr, &size) != ERROR_SUCCESS) return false;
    data->resize(size);
    return RegQueryValueExW(key, name, nullptr, type, data->data(), &size) == ERROR_SUCCESS;
}

// Records of the recorded services; function pointers cannot carry their owner.
RecordedServices* g_recorder = nullptr;

// Without a live recorder the call is dropped, so the Recorded functions also work when nothing is
// listening.
void Record(const char* what, std::int32_t root, std::wstring text, std::int32_t result) {
    if (g_recorder) g_recorder->calls.push_back({what, root, std::move(text), result});
}

// The logged text is the key path, a backslash and the value name; KeysRead in the
// install-information tests matches on that form.
int32_t KTAPI RecordedRegistryGetValue(int32_t root, const wchar_t* keyPath, const wchar_t* valueName,
                                       uint32_t* type, void* buffer, uint32_t* size) {
    const int32_t result = DefaultEngineServices().registryGetValue(root, keyPath, valueName, type, buffer, size);
    Record("reg", root, std::wstring(keyPath) + L"\\" + valueName, result);
    return result;
}

int32_t KTAPI RecordedLibOpen(const wchar_t* path, KTLibHandle* handle) {
    // A refused path never reaches the real loader and leaves the handle unwritten, but it is
    // still logged, with the not-found status.
    const bool refused = g_recorder && g_recorder->refuseOpen && g_recorder->refuseOpen(path);
    const int32_t result = refused ? KT_E_NOT_FOUND : DefaultEngineServices().libOpen(path, handle);
    Record("open", 0, path, result);
    return result;
}

int32_t KTAPI RecordedLibGetSymbol(KTLibHandle handle, const wchar_t* name, void** entry) {
    const int32_t result = DefaultEngineServices().libGetSymbol(handle, name, entry);
    Record("symbol", 0, name, result);
    return result;
}

int32_t KTAPI RecordedLibClose(KTLibHandle handle) {
    const int32_t result = DefaultEngineServices().libClose(handle);
    Record("close", 0, L"", result);
    return result;
}

// The requested access is logged in the root field, where tests read it back. A pretended open
// hands out a null handle, which RecordedFileClose has to recognise.
int32_t KTAPI RecordedFileOpen(const wchar_t* path, uint32_t access, uint32_t mode, KTFileHandle* handle) {
    const bool pretend = g_recorder && g_recorder->pretendFilesExist;
    if (pretend) *handle = nullptr;
    const int32_t result = pretend ? 0 : DefaultEngineServices().fileOpen(path, access, mode, handle);
    Record("file", static_cast<std::int32_t>(access), path, result);
    return result;
}

int32_t KTAPI RecordedFileClose(KTFileHandle handle) {
    Record("fileclose", 0, L"", 0);
    // A null handle comes from a pretended open and must not reach the real service.
    return handle ? DefaultEngineServices().fileClose(handle) : 0;
}

void* RecordedAllocate(std::size_t bytes) {
    if (!g_recorder) return DefaultEngineServices().allocate(bytes);
    // Counted before the failure switch is looked at, so a refused allocation shows up in the
    // count too.
    ++g_recorder->allocations;
    return g_recorder->failAllocations ? nullptr : DefaultEngineServices().allocate(bytes);
}

// Blocks come from the default allocate, so they go back to the default release whatever the
// failure switch says.
void RecordedRelease(void* block) { DefaultEngineServices().release(block); }

// Filled by position: the entries must stay in the order of the fields of EngineServices.
const EngineServices kRecordedServices = {RecordedRegistryGetValue, RecordedLibOpen, RecordedLibGetSymbol,
                                          RecordedLibClose,         RecordedFileOpen, RecordedFileClose,
                                          RecordedAllocate,         RecordedRelease};

FakeUtilityHandler g_handler;
// Grows for the whole run of the program; a test that counts calls has to clear it through
// FakeUtilityCalls.
std::vector<FakeUtilityCall> g_fakeCalls;

}  // namespace

std::wstring ProgramFolder() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    // The +1 keeps the backslash: "C:\t\a.exe" gives "C:\t\". With no backslash at all, npos + 1
    // wraps to 0 and the result is empty.
    return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

InstallKeySandbox::InstallKeySandbox() {
    for (int root : {KT_ROOT_LOCAL_MACHINE, KT_ROOT_CURRENT_USER}) {
        const HKEY rootKey = RootKey(root);
        bool topmostFound = false;
        // Only the highest missing level is noted for each root, because every key created later
        // for the test lies below it.
        for (const wchar_t* parent : kKeyParents) {
            if (!topmostFound && !KeyExists(rootKey, parent)) {
                created_.emplace_back(rootKey, parent);
                topmostFound = true;
            }
        }
        for (int index = 0; index < 3; ++index) {
            SavedKey s{rootKey, index, false, {}, {}};
            HKEY key = nullptr;
            if (RegOpenKeyExW(rootKey, InstallInfoKeys[index], 0, KEY_READ | KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
                s.existed = true;
                s.dir.present = ReadValue(key, kInstallDirValue, &s.dir.type, &s.dir.data);
                s.data.present = ReadValue(key, kInstallDataValue, &s.data.type, &s.data.data);
                // Removed only after both values were read into s, so lookups in the test see an
                // existing key without values.
                RegDeleteValueW(key, kInstallDirValue);
                RegDeleteValueW(key, kInstallDataValue);
                RegCloseKey(key);
            } else if (!topmostFound) {
                // Reached with all parents present, so the missing installation key is itself the
                // topmost one. If a parent was missing, its entry already covers this key.
                created_.emplace_back(rootKey, InstallInfoKeys[index]);
            }
            saved_.push_back(std::move(s));
        }
    }
}

InstallKeySandbox::~InstallKeySandbox() {
    for (const SavedKey& s : saved_) {
        if (!s.existed) continue;
        HKEY key = nullptr;
        if (RegOpenKeyExW(s.root, InstallInfoKeys[s.index], 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) continue;
        for (const auto& [name, value] : {std::pair<const wchar_t*, const SavedValue*>{kInstallDirValue, &s.dir},
                                          {kInstallDataValue, &s.data}}) {
            // A value that was absent before is deleted, since the test may have stored one
            // through Set.
            if (value->present) {
                RegSetValueExW(key, name, 0, value->type, value->data.data(), static_cast<DWORD>(value->data.size()));
            } else {
                RegDeleteValueW(key, name);
            }
        }
        RegCloseKey(key);
    }
    // The install information is the engine lock's; a level above it may hold the event log's key by now.
    const std::wstring installInfo = kKeyParents[2];
    for (const auto& [root, path] : created_) {
        // A created_ entry no longer than the InstallInfo path is one of the parents, and then
        // InstallInfo is the key that must be gone. For "SOFTWARE\Morvex" own becomes the
        // InstallInfo path, while a single installation key stands for itself.
        const std::wstring own = path.size() > installInfo.size() ? path : installInfo;
        kelsim::testing::DeleteKeysMade(root, own, path);
        EXPECT_FALSE(KeyExists(root, own)) << "test key left behind";
    }
}

void InstallKeySandbox::Set(int root, int index, const wchar_t* valueName, const std::wstring& text) {
    HKEY key = nullptr;
    // Creates missing parent levels as well, which is why the constructor notes them beforehand.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(RootKey(root), InstallInfoKeys[index], 0, nullptr, 0, KEY_SET_VALUE,
                                             nullptr, &key, nullptr));
    const LONG stored = RegSetValueExW(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                       static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    // Closed before the check, because a failed ASSERT returns from the function.
    RegCloseKey(key);
    ASSERT_EQ(ERROR_SUCCESS, stored);
}

TempFolder::TempFolder(const wchar_t* tag) {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    path_ = std::wstring(temp) + L"kel_" + tag + L"_" + std::to_wstring(GetCurrentProcessId());
    // Clears what an earlier process with the same id may have left. Two live objects with the
    // same tag would share one folder.
    kelsim::testing::RemoveTree(path_);
    CreateDirectoryW(path_.c_str(), nullptr);
}

TempFolder::~TempFolder() { kelsim::testing::RemoveTree(path_); }

std::wstring TempFolder::MakeFolder(const std::wstring& sub) const {
    std::wstring full = path_;
    std::size_t start = 0;
    // Creates one level per round: "client\bin" makes "client", then "client\bin". The result of
    // CreateDirectoryW is ignored, so levels that already exist do no harm.
    while (start <= sub.size()) {
        const std::size_t end = sub.find(L'\\', start);
        full += L"\\" + sub.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        CreateDirectoryW(full.c_str(), nullptr);
        if (end == std::wstring::npos) break;
        start = end + 1;
    }
    return full;
}

void WriteFileBytes(const std::wstring& path, const std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file) << "cannot create the test file";
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

RecordedServices::RecordedServices() {
    // Set before the table is installed, so the first call through the table is already recorded;
    // the destructor goes the opposite way.
    g_recorder = this;
    SetEngineServices(&kRecordedServices);
}

RecordedServices::~RecordedServices() {
    SetEngineServices(nullptr);
    g_recorder = nullptr;
}

std::vector<ServiceCall> RecordedServices::Of(const char* what) const {
    std::vector<ServiceCall> out;
    for (const ServiceCall& c : calls)
        if (c.what == what) out.push_back(c);
    return out;
}

void SetFakeUtilityHandler(FakeUtilityHandler handler) { g_handler = std::move(handler); }

std::vector<FakeUtilityCall>& FakeUtilityCalls() { return g_fakeCalls; }

std::wstring FakeUtilityInstall() { return ProgramFolder() + L"enginetest\\full"; }

std::wstring FakeUtilityInstallWithoutSetInfo() { return ProgramFolder() + L"enginetest\\nosetinfo"; }

void UnloadUtilityGate() {
    FakeUtilityHandler kept = std::move(g_handler);
    g_handler = nullptr;
    // The handler is set aside so that a test's own answer to DBUStop cannot keep the library
    // loaded. The limit of four turns a gate that never unloads into a failed expectation instead
    // of an endless loop.
    for (int i = 0; i < 4 && UtilityLibraryLoaded(); ++i) CallDBUStop(nullptr);
    g_handler = std::move(kept);
    EXPECT_FALSE(UtilityLibraryLoaded()) << "the utility library stayed loaded";
}

}  // namespace kel::test

// The fake utility library finds this export in the test program and hands it every call.
extern "C" __declspec(dllexport) std::uint32_t KelTestUtilityCall(std::uint32_t id, const std::uint32_t* args,
                                                                   std::uint32_t count) {
    // Logged before the handler runs, so a handler finds its own call as the last entry. The
    // arguments are copied because the array lives on the caller's stack.
    kel::test::g_fakeCalls.push_back({id, std::vector<std::uint32_t>(args, args + count)});
    return kel::test::g_handler ? kel::test::g_handler(id, args) : 0;
}
