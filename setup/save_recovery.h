// Saves that a process ended half-way cannot tear: the lock that serialises them, the recovery record written
// before a save changes anything, and the finishing of a record that an earlier request left in force.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

#include "platform/handles.h"
#include "setup/logic/save_record.h"

namespace kel {

// Held while a save is in flight, across processes. A holder that ends without giving it back hands it on to the
// next one, which then finds that holder's record.
class SaveLock {
public:
    SaveLock();
    ~SaveLock();
    SaveLock(const SaveLock&) = delete;
    SaveLock& operator=(const SaveLock&) = delete;
    bool held() const { return held_; }

private:
    UniqueHandle mutex_;
    bool held_ = false;
};

// How far a save came before it stopped.
struct SaveProgress {
    bool oldRemoved = false;  // a change of letter case: the old spelling is gone
    bool entered = false;     // the name is entered with the installer
    std::size_t changesMade = 0;
    bool complete = false;
};

// Writes the record whole, its state last. False when a write failed; the data source is untouched then.
bool WriteSaveRecord(const SaveRecord& record);

// Brings the data source to the record's end state; every step may be repeated after a stop anywhere. `progress`
// says how far it came, also when something thrown ends it.
void CompleteSave(const SaveRecord& record, SaveProgress& progress);

// Takes the record out of force, then removes what is left of its section.
bool ClearSaveRecord();

enum class PendingSave { None, Finished, Failed };

// Under a held lock: finishes a record left in force and removes it, and logs what it did. `name` is the data
// source the record is about.
PendingSave FinishPendingSave(std::string& name);

// For a request: finishes a save that an earlier request left in force. FALSE after telling why (a box with a
// window, the installer's queue without); the record then stays for the next request.
BOOL FinishInterruptedSave(HWND window);

}  // namespace kel
