// Test helper: a simulated engine installation in a temporary folder, with its registry state restored after.
#include "simengine/testing/simengine_fixture.h"

#include "platform/handles.h"
#include "simengine/engine/installation.h"

namespace kelsim::testing {

namespace {

// Builds a throwaway engine installation for a test and takes it down again. SimulatedEngine picks
// a unique temporary root, has a guard record the registry state if keys are to be written, and
// only then installs. Its destructor runs the other way: registry first, then the folder tree.
// Separate helpers remove keys a test made itself and read the owning process out of a root
// folder's name.
bool KeyExists(HKEY root, const std::wstring& path) {
    kel::UniqueHKey key;
    return ::RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS;
}

// A key that cannot be opened or queried counts as not empty, which makes DeleteKeysMade stop
// there.
bool KeyIsEmpty(HKEY root, const std::wstring& path) {
    kel::UniqueHKey key;
    if (::RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS) return false;
    DWORD subkeys = 0, values = 0;
    return ::RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr,
                              nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
           subkeys == 0 && values == 0;
}

// True when `path` is `level` or a key below it.
bool AtOrBelow(const std::wstring& path, const std::wstring& level) {
    // The last test demands a separator after the prefix, so "Kel2" is not taken for a key below
    // "Kel". Case is ignored, as in registry names.
    return path.size() >= level.size() && ::_wcsnicmp(path.c_str(), level.c_str(), level.size()) == 0 &&
           (path.size() == level.size() || path[level.size()] == L'\\');
}

std::wstring UniqueRoot() {
    static LONG counter = 0;
    wchar_t temp[MAX_PATH + 1] = {};
    ::GetTempPathW(MAX_PATH, temp);
    std::wstring root = temp;
    if (!root.empty() && root.back() != L'\\') root += L'\\';
    return root + kRootPrefix + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(::GetTickCount()) +
           L"-" + std::to_wstring(::InterlockedIncrement(&counter));
}

}  // namespace

LONG DeleteKeysMade(HKEY root, const std::wstring& key, const std::wstring& top) {
    const std::wstring shared = L"SOFTWARE\\Morvex\\Kel";
    std::wstring own = top;
    if (AtOrBelow(shared, top) && key.size() > shared.size() && AtOrBelow(key, shared)) {
        // Cuts the key after the first level below the shared one: with `top` SOFTWARE\Morvex and
        // key SOFTWARE\Morvex\Kel\X\Y, only the tree SOFTWARE\Morvex\Kel\X is deleted. Without a
        // further backslash, find gives npos and the whole key is taken.
        own = key.substr(0, key.find(L'\\', shared.size() + 1));
    }
    const LONG result = ::RegDeleteTreeW(root, own.c_str());
    // Climbs from the parent of `own` up to and including `top`, and does nothing when the two are
    // equal. The emptiness check matters because RegDeleteKeyW refuses a key with subkeys but
    // would delete one that still holds values.
    for (std::wstring level = own; level.size() > top.size();) {
        level.erase(level.find_last_of(L'\\'));
        if (!KeyIsEmpty(root, level) || ::RegDeleteKeyW(root, level.c_str()) != ERROR_SUCCESS) break;
    }
    return result;
}

DWORD RootOwner(const std::wstring& folderName) {
    const std::size_t prefix = sizeof kRootPrefix / sizeof(wchar_t) - 1;
    if (folderName.compare(0, prefix, kRootPrefix) != 0) return 0;
    DWORD id = 0;
    std::size_t i = prefix;
    // The bound on `id` prevents overflow: the largest value that gets another digit is 268435455,
    // giving at most 2684354559. If digits remain after the loop stops, the '-' test below fails
    // and the answer is 0.
    for (; i < folderName.size() && folderName[i] >= L'0' && folderName[i] <= L'9' && id < 0x10000000u; ++i) {
        id = id * 10 + static_cast<DWORD>(folderName[i] - L'0');
    }
    return i > prefix && i < folderName.size() && folderName[i] == L'-' ? id : 0;
}

bool RemoveTree(const std::wstring& path) {
    WIN32_FIND_DATAW found{};
    kel::UniqueFindHandle find(::FindFirstFileW((path + L"\\*").c_str(), &found));
    if (find) {
        do {
            const std::wstring name = found.cFileName;
            // Following these two entries would recurse into the same folder forever or climb out
            // of it.
            if (name == L"." || name == L"..") continue;
            const std::wstring child = path + L"\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(child);
            } else {
                ::SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                ::DeleteFileW(child.c_str());
            }
        } while (::FindNextFileW(find.get(), &found));
    }
    // The search handle must be closed first, since an open one keeps the folder in use. Failures
    // deeper down are not collected; they surface here because RemoveDirectoryW refuses a folder
    // that is not empty.
    find.reset();
    return ::RemoveDirectoryW(path.c_str()) != FALSE;
}

SimulatedEngine::SimulatedEngine(const InstallOptions& options) : options_(options) {
    root_ = UniqueRoot();
    installDir_ = root_ + L"\\Kel";
    dataDir_ = root_ + L"\\Data";
    HKEY root = install::RootFromSelector(options.rootSelector);
    if (options.registerKeys && root == nullptr) {
        error_ = L"unknown root selector";
        return;
    }
    // Must come before Install, so that the guard saves the values as they were and not the ones
    // written for this test.
    if (options.registerKeys) keys_ = std::make_unique<InstallKeyGuard>(options.kind, options.rootSelector);
    install::Layout layout;
    layout.installDir = installDir_;
    layout.dataDir = dataDir_;
    layout.sourceDir = install::DefaultSourceDir();
    layout.withCore = options.withCore;
    layout.registerKeys = options.registerKeys;
    layout.kind = options.kind;
    layout.root = root;
    layout.settings = options.settings;
    layout.demoName = options.demoName;
    installed_ = install::CreateDirectoryPath(root_) && install::Install(layout, error_);
}

SimulatedEngine::~SimulatedEngine() {
    // Restores the registry while the folder still exists, so the install values do not point at a
    // deleted tree.
    keys_.reset();
    RemoveTree(root_);
}

bool SimulatedEngine::applySettings(const EngineSettings& settings) {
    return install::Configure(installDir_, settings, error_);
}

// The "scratch" level keeps test names apart from the Kel and Data folders; the destructor removes
// it with the root.
std::wstring SimulatedEngine::makeFolder(const std::wstring& name) {
    const std::wstring folder = root_ + L"\\scratch\\" + name;
    install::CreateDirectoryPath(folder);
    return folder;
}

std::string SimulatedEngine::ToAnsi(const std::wstring& path) { return WideToAnsi(path); }

InstallKeyGuard::InstallKeyGuard(install::KindKey kind, int rootSelector)
    : root_(install::RootFromSelector(rootSelector)), path_(install::KindKeyPath(kind)) {
    saved_.assign(2, SavedValue{});
    saved_[0].name = L"InstallDir";
    saved_[1].name = L"InstallData";
    if (root_ == nullptr) return;
    // Each level from the kind's key up to SOFTWARE\Morvex that does not exist yet is ours to remove.
    for (std::wstring level = path_; level.size() > std::wstring(L"SOFTWARE").size();
         level.erase(level.find_last_of(L'\\'))) {
        if (!KeyExists(root_, level)) keysMade_.push_back(level);
    }
    kel::UniqueHKey key;
    if (::RegOpenKeyExW(root_, path_.c_str(), 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS) return;
    for (auto& value : saved_) {
        DWORD size = 0;
        if (::RegQueryValueExW(key.get(), value.name, nullptr, &value.type, nullptr, &size) != ERROR_SUCCESS) {
            continue;
        }
        value.data.resize(size);
        value.existed = ::RegQueryValueExW(key.get(), value.name, nullptr, &value.type, value.data.data(), &size) ==
                        ERROR_SUCCESS;
    }
}

InstallKeyGuard::~InstallKeyGuard() {
    if (root_ == nullptr) return;
    {
        // The inner block closes this handle before the deletions below, because a deleted key
        // lingers until its last handle is closed.
        kel::UniqueHKey key;
        if (::RegOpenKeyExW(root_, path_.c_str(), 0, KEY_SET_VALUE, key.put()) == ERROR_SUCCESS) {
            for (const auto& value : saved_) {
                if (value.existed) {
                    ::RegSetValueExW(key.get(), value.name, 0, value.type, value.data.data(),
                                     static_cast<DWORD>(value.data.size()));
                } else {
                    ::RegDeleteValueW(key.get(), value.name);
                }
            }
        }
    }
    // Runs deepest first, since a key with subkeys cannot be deleted. For the same reason a level
    // that has gained other subkeys stays.
    for (const auto& level : keysMade_) ::RegDeleteKeyW(root_, level.c_str());
}

}  // namespace kelsim::testing
