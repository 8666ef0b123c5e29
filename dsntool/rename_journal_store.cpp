// The rename journal in the registry, as one binary value of kelodbc's own key: not under the setup library's key,
// which the library deletes with everything in it when its own journal ends.
#include "dsntool/rename_journal_store.h"

#include "setup/save_store.h"

namespace kelodbc {
namespace {

constexpr const wchar_t* kKeyPath = kRenameJournalKeyPath;
constexpr const wchar_t* kValueName = kRenameJournalValueName;
constexpr wchar_t kLockName[] = L"Global\\KelOdbcToolRename";
// A rename takes a few requests; a holder that does not let go in this time is stuck.
constexpr DWORD kLockWaitMs = 60000;
// Far more than names and keys of the longest a data source holds.
constexpr DWORD kLargest = 1u << 20;

HKEY Hive(bool system) { return system ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

}  // namespace

RenameLock::RenameLock() : mutex_(CreateMutexW(nullptr, FALSE, kLockName)) {
    if (!mutex_) return;
    const DWORD waited = WaitForSingleObject(mutex_.get(), kLockWaitMs);
    held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
}

RenameLock::~RenameLock() {
    if (held_) ReleaseMutex(mutex_.get());
}

JournalFound ReadRenameJournal(bool system, RenameJournal& journal) {
    kel::UniqueHKey key;
    const LONG opened = RegOpenKeyExW(Hive(system), kKeyPath, 0, KEY_QUERY_VALUE, key.put());
    if (opened == ERROR_FILE_NOT_FOUND) return JournalFound::None;
    if (opened != ERROR_SUCCESS) return JournalFound::Unreadable;
    DWORD type = 0, size = 0;
    const LONG sized = RegQueryValueExW(key.get(), kValueName, nullptr, &type, nullptr, &size);
    // A kelodbc killed between making the key and writing its value made no step yet.
    if (sized == ERROR_FILE_NOT_FOUND)
        return ClearRenameJournal(system) ? JournalFound::None : JournalFound::Unreadable;
    if (sized != ERROR_SUCCESS) return JournalFound::Unreadable;
    if (type != REG_BINARY || size > kLargest) return JournalFound::Garbled;
    std::string text(size, '\0');
    DWORD got = size;
    if (RegQueryValueExW(key.get(), kValueName, nullptr, &type,
                         reinterpret_cast<BYTE*>(text.empty() ? nullptr : &text[0]), &got) != ERROR_SUCCESS) {
        return JournalFound::Unreadable;
    }
    text.resize(got);
    if (type != REG_BINARY || !DecodeRenameJournal(text, journal) || journal.system != system)
        return JournalFound::Garbled;
    return JournalFound::Present;
}

bool WriteRenameJournal(const RenameJournal& journal) {
    const std::string text = EncodeRenameJournal(journal);
    kel::UniqueHKey key;
    if (RegCreateKeyExW(Hive(journal.system), kKeyPath, 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.put(), nullptr) !=
        ERROR_SUCCESS) {
        return false;
    }
    return RegSetValueExW(key.get(), kValueName, 0, REG_BINARY, reinterpret_cast<const BYTE*>(text.data()),
                          static_cast<DWORD>(text.size())) == ERROR_SUCCESS;
}

bool ClearRenameJournal(bool system) {
    const LONG status = RegDeleteKeyW(Hive(system), kKeyPath);
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

bool SetupJournalInForce(bool system) {
    kel::UniqueHKey key;
    if (RegOpenKeyExW(Hive(system), kel::kJournalKeyPath, 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS) return false;
    return RegQueryValueExW(key.get(), kel::kJournalValueName, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

}  // namespace kelodbc
