// Where saves run: the installer's store as the executor sees it, the journal's place in the registry, and the
// lock that serialises saves of one hive across every session.
#pragma once

#include <windows.h>

#include <string>

#include "platform/handles.h"
#include "setup/logic/save_executor.h"

namespace kel {

// The journal's key under the request's hive (the 32-bit view) and its value. The key is one level below Software,
// so that a save makes and removes one key and no parents: most hives have no Morvex key, and making
// Software\Morvex\Kel for each save and removing it again cost more than the rest of the journal.
constexpr wchar_t kJournalKeyPath[] = L"Software\\Morvex Kel ODBC Setup";
constexpr wchar_t kJournalValueName[] = L"Save journal";

// The hive a request's data sources live in: the machine's for a system data source, else the user's.
enum class SaveHive { User, Machine };
SaveHive RequestHive();

// Held while a save is read, planned and made. The machine hive's lock is one for every session and every user;
// the user hive's, one for every session of that user. A holder that ends without giving it back hands it on to the
// next one, which then finds that holder's journal.
class SaveLock {
 public:
    explicit SaveLock(SaveHive hive);
    ~SaveLock();
    SaveLock(const SaveLock&) = delete;
    SaveLock& operator=(const SaveLock&) = delete;
    bool held() const { return held_; }

 private:
    HANDLE mutex_;  // kept open for the process, not by the lock
    bool held_ = false;
};

// The data sources through the installer binding. `driver` is the one being set up; `canRead` whether the installer
// offers profile reads (told of once already when it does not).
class InstallerSaveStore : public SaveStore {
 public:
    // The installer's names are registry names: a save compares them as the registry does.
    explicit InstallerSaveStore(std::string driver = std::string(), bool canRead = true);
    StoredEntry Read(const std::string& name) override;
    bool Apply(const SaveStep& step) override;
    // Whether a read could not be made: what it found cannot be planned from.
    bool unread() const { return unread_; }

 private:
    std::string driver_;
    bool canRead_;
    bool unread_ = false;
};

// The journal as one binary value of the library's own key in the request's hive, removed with its key when a
// save ends, so that nothing of it stays behind.
class RegistryJournalStore : public JournalStore {
 public:
    explicit RegistryJournalStore(SaveHive hive) : hive_(hive) {}
    Found Read(std::string& text) override;
    bool Write(const std::string& text) override;
    bool Clear() override;

 private:
    SaveHive hive_;
};

}  // namespace kel
