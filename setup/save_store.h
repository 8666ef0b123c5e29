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

// Whether a name is listed, with which driver and spelling; `known` is false when the list could not be read.
struct Listing {
    bool listed = false;
    bool known = true;
    std::string driver;
    std::string spelling;
    SaveHive hive = SaveHive::User;  // listed: the hive whose list names it
};

// Whether two names are one to the registry: letter case folds over the whole of Unicode in the process's code page,
// a trail byte never does.
bool SameRegistryName(const std::string& a, const std::string& b);

// The data sources of the request's hive through the installer binding. `canRead`: whether the installer offers
// profile reads (told of once already when it does not).
class InstallerSaveStore : public SaveStore {
 public:
    // The installer's names are registry names: a save compares them as the registry does.
    explicit InstallerSaveStore(SaveHive hive, bool canRead = true);
    StoredEntry Read(const std::string& name) override;
    // Without an installer call: the listing where the installer keeps the list, and the section in the hive's
    // registry, where a removal's last step drops what the installer leaves of it.
    StoredEntry ReadToRemove(const std::string& name) override;
    // After a save: the Driver value the installer keeps in a data source's section, through which a Driver Manager
    // loads its driver, set from the listed driver's entry when the section of the hive that lists the name lacks
    // it (a name listed without a section is stored key by key, and Wine 10 enters one without it too).
    static void KeepDriverValue(const std::string& name);
    // DropSection deletes the name's section in the hive when that hive's list does not name it: Wine 8's removal
    // takes the list entry and leaves the keys its profile writes put in the user's hive.
    bool Apply(const SaveStep& step) override;
    // Whether a read could not be made: what it found cannot be planned from.
    bool unread() const { return unread_; }

 private:
    // The name's list entry alone: through the installer's profile reads, else where the installer keeps the list.
    // `spelled`: the listed spelling asked for too, which costs the profile reads one more call.
    Listing ListingOf(const std::string& name, bool spelled);
    // The name's list entry where the installer keeps the list, each hive's registry (the user's first, as the
    // installer's profile reads look), without an installer call. `spelled`: the listed spelling asked for too, for
    // which the hive's list is read through.
    static Listing ListingInRegistry(const std::string& name, bool spelled);

    SaveHive hive_;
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
