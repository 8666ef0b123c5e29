// The save's store, journal and lock over the installer binding, the registry and named mutexes.
#include "setup/save_store.h"

#include <sddl.h>

#include <vector>

#include "platform/ktsys.h"
#include "setup/installer.h"
#include "setup/odbc_ini_section.h"

namespace kel {

namespace {

constexpr char kDataSourcesSection[] = "ODBC Data Sources";

constexpr wchar_t kMachineLockName[] = L"Global\\KelOdbcSetupSave.Machine";
constexpr wchar_t kUserLockPrefix[] = L"Global\\KelOdbcSetupSave.User.";

// Every user may wait for and release the machine lock; nobody but its owner may change it.
constexpr wchar_t kMachineLockAccess[] = L"D:(A;;0x00100001;;;WD)";
constexpr DWORD kLockRights = SYNCHRONIZE | MUTEX_MODIFY_STATE;

// A save takes well under a second; a holder that does not give the lock back in this time is stuck.
constexpr DWORD kSaveLockWaitMs = 30000;

constexpr const wchar_t* kJournalValue = kJournalValueName;

HKEY HiveKey(SaveHive hive) { return hive == SaveHive::Machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

// The user's SID as text, or empty when the token cannot be read.
std::wstring UserSid() {
    UniqueHandle token;
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
    token.reset(raw);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    if (size == 0) return {};
    std::vector<BYTE> buffer(size);
    if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return {};
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) return {};
    const UniqueHLocal owned(text);
    return text;
}

HANDLE OpenLock(SaveHive hive) {
    if (hive == SaveHive::Machine) {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kMachineLockAccess, SDDL_REVISION_1, &descriptor,
                                                                  nullptr)) {
            return nullptr;
        }
        const UniqueHLocal owned(descriptor);
        SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
        return CreateMutexExW(&attributes, kMachineLockName, 0, kLockRights);
    }
    // The process token's user does not change while the process lives: it is asked for once, and again only
    // while it could not be read.
    static const std::wstring known = UserSid();
    const std::wstring sid = known.empty() ? UserSid() : known;
    if (sid.empty()) return nullptr;
    return CreateMutexExW(nullptr, (kUserLockPrefix + sid).c_str(), 0, kLockRights);
}

bool KeyIsEmpty(HKEY hive, const wchar_t* path) {
    UniqueHKey key;
    if (RegOpenKeyExW(hive, path, 0, KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS, key.put()) != ERROR_SUCCESS) {
        return false;
    }
    DWORD subkeys = 0, values = 0;
    return RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                            nullptr, nullptr) == ERROR_SUCCESS &&
           subkeys == 0 && values == 0;
}

// Each hive's lock is opened once and kept for the life of the process: opening a named object asks the system
// every time, and every save and removal takes the lock.
class KeptLocks {
 public:
    KeptLocks() = default;
    KeptLocks(const KeptLocks&) = delete;
    KeptLocks& operator=(const KeptLocks&) = delete;
    ~KeptLocks() {
        for (HANDLE kept : slots_) {
            if (kept != nullptr) CloseHandle(kept);
        }
    }

    // The hive's mutex, or null when it cannot be opened (asked again next time). Threads racing to open it keep
    // the first handle published and close their own.
    HANDLE get(SaveHive hive) {
        auto* slot = reinterpret_cast<PVOID volatile*>(&slots_[hive == SaveHive::Machine ? 0 : 1]);
        if (PVOID kept = InterlockedCompareExchangePointer(slot, nullptr, nullptr)) return kept;
        HANDLE opened = OpenLock(hive);
        if (opened == nullptr) return nullptr;
        if (PVOID first = InterlockedCompareExchangePointer(slot, opened, nullptr)) {
            CloseHandle(opened);
            return first;
        }
        return opened;
    }

 private:
    HANDLE slots_[2] = {};
};

// The registry folds letter case over the whole of Unicode, as the core services' comparison does: "Café" and "CAFÉ"
// are one name, two double-byte names that differ in a trail byte that is an ASCII letter are not.
bool SameRegistryName(const std::string& a, const std::string& b) { return KTStrICmpA(a.c_str(), b.c_str()) == 0; }

HANDLE LockMutex(SaveHive hive) {
    static KeptLocks kept;
    return kept.get(hive);
}

}  // namespace

SaveHive RequestHive() { return InstallerInSystemMode() ? SaveHive::Machine : SaveHive::User; }

SaveLock::SaveLock(SaveHive hive) : mutex_(LockMutex(hive)) {
    if (mutex_ == nullptr) return;
    const DWORD waited = WaitForSingleObject(mutex_, kSaveLockWaitMs);
    held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
}

SaveLock::~SaveLock() {
    if (held_) ReleaseMutex(mutex_);
}

InstallerSaveStore::InstallerSaveStore(std::string driver, bool canRead)
    : SaveStore(SameRegistryName), driver_(std::move(driver)), canRead_(canRead) {}

StoredEntry InstallerSaveStore::Read(const std::string& name) {
    StoredEntry entry;
    entry.name = name;
    entry.spelling = name;
    // An installer that cannot read profiles has been told of already; asking would only repeat its message.
    if (!canRead_) return entry;
    const int failures = InstallerBindingFailures();
    if (ReadValue(kDataSourcesSection, name.c_str(), entry.driver)) {
        entry.listed = true;
        // The list's own spelling of the name, which putting the entry back keeps.
        for (const std::string& listed : SectionKeyNames(kDataSourcesSection)) {
            if (SameRegistryName(listed, name)) entry.spelling = listed;
        }
    } else {
        entry.driver.clear();
    }
    entry.keys = ReadSection(name.c_str());
    // An installer that keeps the list where its profile reads do not look (Wine 8 lists every data source in the
    // machine's hive and reads the user's) shows a data source only by its section: it counts as listed, with the
    // driver being set up, as the installer itself would enter it again.
    if (!entry.listed && !entry.keys.empty() && !driver_.empty()) {
        entry.listed = true;
        entry.listKnown = false;
        entry.driver = driver_;
        const std::vector<std::string> names = SectionKeyNames(kDataSourcesSection);
        for (const std::string& listed : names) {
            if (SameRegistryName(listed, name)) entry.spelling = listed;
        }
    }
    // A read the binding could not make found nothing, which is not the same as nothing stored.
    if (InstallerBindingFailures() != failures) unread_ = true;
    return entry;
}

bool InstallerSaveStore::Apply(const SaveStep& step) {
    const char* name = step.name.c_str();
    switch (step.kind) {
        case StepKind::Enter:
            return InstallerWriteDsn(name, step.value.c_str()) != FALSE;
        case StepKind::RemoveEntry:
            return InstallerRemoveDsn(name) != FALSE;
        case StepKind::SetKey:
            return InstallerWriteProfileString(name, step.key.c_str(), step.value.c_str(), kOdbcIni) != FALSE;
        case StepKind::RemoveKey:
            return InstallerWriteProfileString(name, step.key.c_str(), nullptr, kOdbcIni) != FALSE;
    }
    return false;
}

JournalStore::Found RegistryJournalStore::Read(std::string& text) {
    UniqueHKey key;
    LONG status = RegOpenKeyExW(HiveKey(hive_), kJournalKeyPath, 0, KEY_QUERY_VALUE, key.put());
    if (status == ERROR_FILE_NOT_FOUND) return Found::None;
    if (status != ERROR_SUCCESS) return Found::Unreadable;
    // Asked for its size first, so that a journal of any length is read back whole.
    for (int attempt = 0; attempt < 3; ++attempt) {
        DWORD type = 0, size = 0;
        status = RegQueryValueExW(key.get(), kJournalValue, nullptr, &type, nullptr, &size);
        if (status == ERROR_FILE_NOT_FOUND) {
            // A save ended between making the key and writing its value left the key alone, holding nothing.
            key.reset();
            if (KeyIsEmpty(HiveKey(hive_), kJournalKeyPath)) Clear();
            return Found::None;
        }
        if (status != ERROR_SUCCESS || type != REG_BINARY || size > kJournalLimit) return Found::Unreadable;
        std::string data(size, '\0');
        DWORD got = size;
        status = RegQueryValueExW(key.get(), kJournalValue, nullptr, &type,
                                  reinterpret_cast<BYTE*>(data.empty() ? nullptr : &data[0]), &got);
        if (status == ERROR_MORE_DATA) continue;
        if (status != ERROR_SUCCESS || type != REG_BINARY) return Found::Unreadable;
        data.resize(got);
        text = std::move(data);
        return Found::Present;
    }
    return Found::Unreadable;
}

bool RegistryJournalStore::Write(const std::string& text) {
    if (text.size() > kJournalLimit) return false;
    UniqueHKey key;
    if (RegCreateKeyExW(HiveKey(hive_), kJournalKeyPath, 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.put(), nullptr) !=
        ERROR_SUCCESS) {
        return false;
    }
    return RegSetValueExW(key.get(), kJournalValue, 0, REG_BINARY, reinterpret_cast<const BYTE*>(text.data()),
                          static_cast<DWORD>(text.size())) == ERROR_SUCCESS;
}

bool RegistryJournalStore::Clear() {
    const HKEY hive = HiveKey(hive_);
    // The key goes with its value in one call, so that a process ended here leaves either both or neither.
    const LONG status = RegDeleteKeyW(hive, kJournalKeyPath);
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
        // A key that holds a key of its own cannot go; only the journal's value does.
        UniqueHKey key;
        if (RegOpenKeyExW(hive, kJournalKeyPath, 0, KEY_SET_VALUE, key.put()) != ERROR_SUCCESS) return false;
        const LONG deleted = RegDeleteValueW(key.get(), kJournalValue);
        if (deleted != ERROR_SUCCESS && deleted != ERROR_FILE_NOT_FOUND) return false;
    }
    return true;
}

}  // namespace kel
