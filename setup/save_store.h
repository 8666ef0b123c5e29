// Where saves run: the installer's store as the executor sees it, the journal's place in the registry, and the
// lock that serialises saves of one hive across every session.
#pragma once

#include <windows.h>

#include <string>

#include "platform/handles.h"
#include "setup/logic/save_executor.h"

namespace kel {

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
    UniqueHandle mutex_;
    bool held_ = false;
};

// The data sources through the installer binding.
class InstallerSaveStore : public SaveStore {
public:
    StoredEntry Read(const std::string& name) override;
    bool Apply(const SaveStep& step) override;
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
