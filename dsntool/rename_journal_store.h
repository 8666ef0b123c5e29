// Where kelodbc keeps the journal of a rename in progress: one value of a key of its own beside the setup library's
// journal key, in the hive of the data source's list, and the lock that keeps two kelodbc from one rename.
#pragma once

#include <windows.h>

#include <string>

#include "dsntool/logic/rename_journal.h"
#include "platform/handles.h"

namespace kelodbc {

// The journal's key in the hive and its value.
constexpr wchar_t kRenameJournalKeyPath[] = L"Software\\Morvex Kel ODBC Tool";
constexpr wchar_t kRenameJournalValueName[] = L"Rename journal";

// Held while a rename's journal is written, its steps made, or a journal left in force finished. A holder killed
// with the lock hands it on to the next one, which then finds its journal.
class RenameLock {
 public:
    RenameLock();
    ~RenameLock();
    RenameLock(const RenameLock&) = delete;
    RenameLock& operator=(const RenameLock&) = delete;
    bool held() const { return held_; }

 private:
    kel::UniqueHandle mutex_;
    bool held_ = false;
};

// Garbled: a value that is not a journal kelodbc writes; Unreadable: the registry would not give it.
enum class JournalFound { None, Present, Garbled, Unreadable };

// The journal of the hive of the system list (system) or of the user list.
JournalFound ReadRenameJournal(bool system, RenameJournal& journal);
// Written whole in one value, before each step is made.
bool WriteRenameJournal(const RenameJournal& journal);
// The value goes with its key, in one call.
bool ClearRenameJournal(bool system);

// Whether the setup library's own journal of a save or a removal is in force in that hive.
bool SetupJournalInForce(bool system);

}  // namespace kelodbc
