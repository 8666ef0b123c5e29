// The engine requests the DSN setup dialog opens with, made on a worker thread while the dialog is being made.
#pragma once

#include <windows.h>

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "platform/handles.h"

namespace kel {

// The database list of the setup dialog: the names to list, or the status of the request that failed.
struct DatabaseListing {
    uint32_t status = 0;
    std::vector<std::string> names;
};

// The engine's count and names, the system database left out; what the names' storage throws goes on.
DatabaseListing RequestDatabaseListing(int32_t handle, uint16_t engineKind);

// Makes, on a thread of the process's pool, what the engine answers before the dialog can be shown: the utility
// library's start the request count left pending, the version query of a running engine and, for one that
// answered, the database list. The dialog's creation (its controls take most of an open) goes on meanwhile; the
// engine is not used on any other thread until wait() returned. The requests show nothing, so every message stays
// the UI thread's. A pool thread, unlike a thread made for each open, is there at once from the second open on
// (a new thread took 1 to 6 ms to start under Wine, as long as the dialog's creation on a fast machine). When the
// work cannot be queued, it is made at once on the caller's thread.
class SetupDialogRequests {
 public:
    explicit SetupDialogRequests(int32_t engineHandle) noexcept;
    // Waits for the work item.
    ~SetupDialogRequests();
    SetupDialogRequests(const SetupDialogRequests&) = delete;
    SetupDialogRequests& operator=(const SetupDialogRequests&) = delete;

    // Waits until the requests are made.
    void wait() noexcept;
    // After wait(): the engine kind that answered, or 0 when no running engine did.
    int engineKind() const noexcept { return kind_; }
    // After wait(): the listing, moved out; what the worker's requests threw is thrown here instead.
    DatabaseListing takeListing();

 private:
    static DWORD WINAPI Run(void* self) noexcept;
    void makeRequests() noexcept;

    const int32_t engineHandle_;
    int kind_ = 0;
    DatabaseListing listing_;
    std::exception_ptr failure_;
    // Set by the work item when it is done; null once waited for, or when the requests were made on the caller's.
    UniqueHandle done_;
};

}  // namespace kel
