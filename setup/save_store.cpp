// The save's store, journal and lock over the installer binding, the registry and named mutexes.
#include "setup/save_store.h"

#include <sddl.h>

#include <optional>
#include <utility>
#include <vector>

#include "platform/ktsys.h"
#include "platform/code_page.h"
#include "setup/logic/attributes.h"
#include "setup/logic/dsn_name.h"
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

// A hive as a removal's journal names it.
const char* HiveName(SaveHive hive) { return hive == SaveHive::Machine ? "machine" : "user"; }
SaveHive HiveNamed(const std::string& name) { return name == "machine" ? SaveHive::Machine : SaveHive::User; }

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

// The data sources' sections as the installer keeps them in a hive (the 32-bit view), the list among them.
constexpr char kRegistrySectionsPath[] = "Software\\ODBC\\ODBC.INI";

// A data source's section below a hive.
std::string SectionPath(const std::string& name) { return std::string(kRegistrySectionsPath) + "\\" + name; }
constexpr char kRegistryListPath[] = "Software\\ODBC\\ODBC.INI\\ODBC Data Sources";

// The drivers' entries, each with the library a Driver Manager loads.
constexpr char kDriverEntriesPath[] = "Software\\ODBC\\ODBCINST.INI";

enum class ListLook { Found, Absent, Unreadable };

// Text as the registry returned it: up to its size, without the terminators it was stored with.
std::string TextOfData(const char* data, DWORD size) {
    std::string text(data, size);
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

bool IsText(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ; }

// Most values fit here, so that one call reads them; a longer one is asked for its size first.
constexpr DWORD kShortValueBytes = 1024;

// A text value of an open key.
ListLook ReadText(HKEY key, const char* value, std::string& text) {
    char shortValue[kShortValueBytes];
    DWORD type = 0, size = sizeof shortValue;
    LONG status = RegQueryValueExA(key, value, nullptr, &type, reinterpret_cast<BYTE*>(shortValue), &size);
    if (status == ERROR_FILE_NOT_FOUND) return ListLook::Absent;
    if (status == ERROR_SUCCESS) {
        if (!IsText(type)) return ListLook::Unreadable;
        text = TextOfData(shortValue, size);
        return ListLook::Found;
    }
    if (status != ERROR_MORE_DATA || !IsText(type)) return ListLook::Unreadable;
    // Grown between the two calls, it is asked for again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        size = 0;
        if (RegQueryValueExA(key, value, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || !IsText(type)) {
            return ListLook::Unreadable;
        }
        std::string read(size + 1, '\0');
        DWORD got = size;
        status = RegQueryValueExA(key, value, nullptr, &type, reinterpret_cast<BYTE*>(&read[0]), &got);
        if (status == ERROR_MORE_DATA) continue;
        if (status != ERROR_SUCCESS || !IsText(type)) return ListLook::Unreadable;
        text = TextOfData(read.data(), got);
        return ListLook::Found;
    }
    return ListLook::Unreadable;
}

// A text value of a key in the 32-bit view, or nothing when there is none.
std::optional<std::string> RegistryString(HKEY hive, const char* path, const char* value) {
    UniqueHKey key;
    if (RegOpenKeyExA(hive, path, 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, key.put()) != ERROR_SUCCESS) return {};
    std::string text;
    if (ReadText(key.get(), value, text) != ListLook::Found) return {};
    return text;
}

// The name's entry in the hive's list: its driver and, when asked for (the list is read through for it), its listed
// spelling.
ListLook LookInRegistryList(HKEY hive, const std::string& name, std::string& driver, std::string* spelling) {
    UniqueHKey key;
    const LONG opened = RegOpenKeyExA(hive, kRegistryListPath, 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, key.put());
    if (opened == ERROR_FILE_NOT_FOUND) return ListLook::Absent;
    if (opened != ERROR_SUCCESS) return ListLook::Unreadable;
    const ListLook look = ReadText(key.get(), name.c_str(), driver);
    if (look != ListLook::Found || spelling == nullptr) return look;
    char listed[kValueCapacity];
    for (DWORD i = 0;; ++i) {
        DWORD length = sizeof listed;
        if (RegEnumValueA(key.get(), i, listed, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        if (SameRegistryName(listed, name)) {
            spelling->assign(listed, length);
            break;
        }
    }
    return ListLook::Found;
}

// What is left of a removed name's section in the hive: deleted when the hive's list does not name it. False when it
// could not be, or when the name is one no section may be deleted for.
bool DropUnlistedSection(HKEY hive, const std::string& name) {
    // The door keeps such names out; a tree is deleted here, so they are kept out twice.
    if (name.empty() || IsReservedDsnName(name.c_str()) || FindChar(ProcessCodePage(), name.c_str(), '\\') != nullptr) {
        return false;
    }
    std::string driver;
    const ListLook look = LookInRegistryList(hive, name, driver, nullptr);
    if (look == ListLook::Unreadable) return false;
    if (look == ListLook::Found) return true;
    // A 32-bit process sees the 32-bit view, where the installer keeps the sections, without asking for it.
    const LONG deleted = RegDeleteTreeA(hive, SectionPath(name).c_str());
    return deleted == ERROR_SUCCESS || deleted == ERROR_FILE_NOT_FOUND;
}

// The name's section in the hive's registry, each value in stored order; one that is not text is not readable.
StoredSection SectionInRegistry(HKEY hive, const std::string& name) {
    StoredSection keys;
    const std::string path = SectionPath(name);
    UniqueHKey key;
    if (RegOpenKeyExA(hive, path.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, key.put()) != ERROR_SUCCESS) {
        return keys;
    }
    // The registry's longest value name, so that no key is passed over.
    std::vector<char> valueName(16384);
    char shortValue[kShortValueBytes];
    for (DWORD i = 0;; ++i) {
        // Each value with its data in one call; one too long for it is named first and then read whole.
        DWORD length = static_cast<DWORD>(valueName.size());
        DWORD type = 0, size = sizeof shortValue;
        LONG status = RegEnumValueA(key.get(), i, valueName.data(), &length, nullptr, &type,
                                    reinterpret_cast<BYTE*>(shortValue), &size);
        StoredKey stored;
        if (status == ERROR_SUCCESS) {
            stored.name.assign(valueName.data(), length);
            stored.readable = IsText(type);
            if (stored.readable) stored.value = TextOfData(shortValue, size);
        } else if (status == ERROR_MORE_DATA) {
            length = static_cast<DWORD>(valueName.size());
            status = RegEnumValueA(key.get(), i, valueName.data(), &length, nullptr, nullptr, nullptr, nullptr);
            if (status != ERROR_SUCCESS) break;
            stored.name.assign(valueName.data(), length);
            stored.readable = ReadText(key.get(), stored.name.c_str(), stored.value) == ListLook::Found;
        } else {
            break;
        }
        keys.push_back(std::move(stored));
    }
    return keys;
}

// Whether the hive holds a section of the name.
bool HasSection(HKEY hive, const std::string& name) {
    UniqueHKey key;
    return RegOpenKeyExA(hive, SectionPath(name).c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, key.put()) ==
           ERROR_SUCCESS;
}

// The name's listing as the entry a save plans from holds it.
void TakeListing(StoredEntry& entry, const Listing& listing) {
    entry.listed = listing.listed;
    entry.listKnown = listing.known;
    entry.driver = listing.driver;
    entry.spelling = listing.spelling;
}

HANDLE LockMutex(SaveHive hive) {
    static KeptLocks kept;
    return kept.get(hive);
}

// Whether a section read from the registry holds exactly the keys the installer named, in its order.
bool HoldsKeys(const StoredSection& keys, const std::vector<std::string>& names) {
    if (keys.size() != names.size()) return false;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (keys[i].name != names[i]) return false;
    }
    return true;
}

// The name's section as the installer's profile reads see it, with one installer call: the key names through the
// installer, their values from the registry key that holds exactly those names. The request's hive is looked at
// first, where Windows' and Wine 10's reads look; then the other, where Wine 8 keeps a system data source's keys.
// Only when neither holds them are the values read through the installer, key by key.
StoredSection SectionAsRead(HKEY first, const std::string& name) {
    const std::vector<std::string> names = SectionKeyNames(name.c_str());
    if (names.empty()) return {};
    for (HKEY hive : {first, first == HKEY_CURRENT_USER ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER}) {
        StoredSection keys = SectionInRegistry(hive, name);
        if (HoldsKeys(keys, names)) return keys;
    }
    return ReadKeys(name.c_str(), names);
}

}  // namespace

// The registry folds letter case over the whole of Unicode, as the core services' comparison does: "Café" and "CAFÉ"
// are one name, two double-byte names that differ in a trail byte that is an ASCII letter are not.
bool SameRegistryName(const std::string& a, const std::string& b) { return KTStrICmpA(a.c_str(), b.c_str()) == 0; }

SaveHive RequestHive() { return InstallerInSystemMode() ? SaveHive::Machine : SaveHive::User; }

SaveLock::SaveLock(SaveHive hive) : mutex_(LockMutex(hive)) {
    if (mutex_ == nullptr) return;
    const DWORD waited = WaitForSingleObject(mutex_, kSaveLockWaitMs);
    held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
}

SaveLock::~SaveLock() {
    if (held_) ReleaseMutex(mutex_);
}

InstallerSaveStore::InstallerSaveStore(SaveHive hive, bool canRead)
    : SaveStore(SameRegistryName), hive_(hive), canRead_(canRead) {}

Listing InstallerSaveStore::ListingOf(const std::string& name, bool spelled) {
    Listing listing;
    listing.spelling = name;
    // An installer that cannot read profiles has been told of already; asking would only repeat its message.
    if (canRead_ && ReadValue(kDataSourcesSection, name.c_str(), listing.driver)) {
        listing.listed = true;
        if (spelled) {
            for (const std::string& listed : SectionKeyNames(kDataSourcesSection)) {
                if (SameRegistryName(listed, name)) listing.spelling = listed;
            }
        }
        return listing;
    }
    // An installer that keeps the list where its profile reads do not look (Wine 8 lists every data source in the
    // machine's hive and reads the user's) is asked where it keeps it.
    return ListingInRegistry(name, spelled);
}

Listing InstallerSaveStore::ListingInRegistry(const std::string& name, bool spelled) {
    Listing listing;
    listing.spelling = name;
    // A list that is there but cannot be read leaves the owner unknown.
    bool unreadable = false;
    for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        const ListLook look = LookInRegistryList(hive, name, listing.driver, spelled ? &listing.spelling : nullptr);
        if (look == ListLook::Found) {
            listing.listed = true;
            listing.hive = hive == HKEY_LOCAL_MACHINE ? SaveHive::Machine : SaveHive::User;
            return listing;
        }
        unreadable = unreadable || look == ListLook::Unreadable;
    }
    listing.known = !unreadable;
    return listing;
}

void InstallerSaveStore::KeepDriverValue(const std::string& name) {
    for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        std::string driver;
        const ListLook look = LookInRegistryList(hive, name, driver, nullptr);
        if (look == ListLook::Unreadable) return;
        if (look == ListLook::Absent) continue;
        const std::string section = SectionPath(name);
        if (RegistryString(hive, section.c_str(), kInstallerDriverKey)) return;
        const std::string entry = std::string(kDriverEntriesPath) + "\\" + driver;
        const std::optional<std::string> library = RegistryString(HKEY_LOCAL_MACHINE, entry.c_str(), "Driver");
        if (!library || library->empty()) return;
        // Written where the installer keeps it, beside the list: the installer's profile writes go to the user's
        // hive under Wine 8, whose list is in the machine's.
        UniqueHKey key;
        if (RegCreateKeyExA(hive, section.c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, key.put(),
                            nullptr) == ERROR_SUCCESS) {
            RegSetValueExA(key.get(), kInstallerDriverKey, 0, REG_SZ, reinterpret_cast<const BYTE*>(library->c_str()),
                           static_cast<DWORD>(library->size() + 1));
        }
        return;
    }
}

StoredEntry InstallerSaveStore::Read(const std::string& name) {
    StoredEntry entry;
    entry.name = name;
    entry.spelling = name;
    if (!canRead_) return entry;
    const int failures = InstallerBindingFailures();
    // The list's own spelling of the name, which putting the entry back keeps.
    const Listing listing = ListingOf(name, true);
    TakeListing(entry, listing);
    entry.keys = SectionAsRead(HiveKey(hive_), name);
    // A read the binding could not make found nothing, which is not the same as nothing stored.
    if (InstallerBindingFailures() != failures) unread_ = true;
    return entry;
}

StoredEntry InstallerSaveStore::ReadToRemove(const std::string& name) {
    StoredEntry entry;
    entry.name = name;
    const Listing listing = ListingInRegistry(name, true);
    TakeListing(entry, listing);
    entry.keys = SectionInRegistry(HiveKey(hive_), name);
    // Listed in the other hive (Wine 8 lists every data source in the machine's), the section the installer keeps
    // beside that list is dropped too.
    if (listing.listed && listing.hive != hive_) {
        entry.alsoKeptIn = HiveName(listing.hive);
    } else if (hive_ == SaveHive::Machine && HasSection(HKEY_CURRENT_USER, name)) {
        // Wine 8's profile writes put a system data source's keys in the user's hive, whatever the mode, where no
        // list names them: they are dropped there too (the step keeps a section the user's list names).
        entry.alsoKeptIn = HiveName(SaveHive::User);
    }
    return entry;
}

bool InstallerSaveStore::Apply(const SaveStep& step) {
    const char* name = step.name.c_str();
    switch (step.kind) {
        case StepKind::DropSection:
            return DropUnlistedSection(step.value.empty() ? HiveKey(hive_) : HiveKey(HiveNamed(step.value)), step.name);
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
