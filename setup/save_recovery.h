// Requests that see the store whole: a journal an ended process left in force is finished (or dropped, when the
// store no longer looks as it left it) under the save lock before anything is read or changed.
#pragma once

#include <windows.h>

#include <string>

#include "setup/save_store.h"

namespace kel {

// Under a held lock: brings a journal left in force to its end, or drops it, and logs what it did. False when one
// stays; `name` is then the data source it is about.
bool FinishPendingSave(SaveStore& store, JournalStore& journals, std::string& name);

// For a request: finishes a save that an earlier request left in force. FALSE after telling why (a box with a
// window, after the lock is let go; the installer's queue without); the journal then stays for the next request.
BOOL FinishInterruptedSave(HWND window);

// Removes the data source of the request's hive under the save lock, after finishing a save left in force, as one
// journal: the installer's removal, then what it leaves of the section.
BOOL RemoveUnderSaveLock(HWND window, const char* dsn);

// The same over the stores given, for the hive they are of (a test's stores may end the process at a step).
BOOL RemoveWithStores(HWND window, SaveHive hive, SaveStore& store, JournalStore& journals, const char* dsn);

// Tells why a request under the save lock did not go on: a box owned by `window`, or the installer's queue.
BOOL RefuseForLock(HWND window, UINT reason, const std::string& name);

}  // namespace kel
