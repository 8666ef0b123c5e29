// The setup dialog's engine requests: the database list, and the work item that makes them with the readiness check
// on a thread of the process's pool while the dialog is being made.
#include "dialogs/setup_dialog_requests.h"

#include <algorithm>
#include <utility>

#include "dialogs/logic/database_names.h"
#include "engine/database_info.h"
#include "platform/code_page.h"
#include "setup/engine_ready.h"

namespace kel {
namespace {

constexpr uint32_t kNamesPartlyListed = 2300;

}  // namespace

DatabaseListing RequestDatabaseListing(int32_t handle, uint16_t engineKind) {
    DatabaseListing listing;
    uint32_t count = 0;
    listing.status = GetDatabaseCount(handle, engineKind, &count);
    if (listing.status != 0) return listing;
    count &= 0xFFFF;
    if (count == 0) return listing;

    const std::size_t capacity = std::size_t{count} * kNameFieldSize;
    UniqueHeapBlock buffer = HeapBlockAlloc(capacity + 1);
    if (!buffer) {
        listing.status = kRequestBufferUnavailable;
        return listing;
    }
    char* names = static_cast<char*>(buffer.get());
    uint32_t returned = static_cast<uint32_t>(capacity);
    const uint32_t status = GetDatabaseNames(handle, engineKind, &returned, names);
    if (status != 0 && status != kNamesPartlyListed) {
        listing.status = status;
        return listing;
    }
    const uint32_t listed = std::min<uint32_t>(returned, capacity);
    listing.names = ListableDatabaseNames(ProcessCodePage(), names, listed, count);
    return listing;
}

SetupDialogRequests::SetupDialogRequests(int32_t engineHandle) noexcept
    : engineHandle_(engineHandle), done_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    if (done_ && QueueUserWorkItem(Run, this, WT_EXECUTEDEFAULT)) return;
    done_.reset();
    makeRequests();
}

SetupDialogRequests::~SetupDialogRequests() { wait(); }

void SetupDialogRequests::wait() noexcept {
    if (!done_) return;
    WaitForSingleObject(done_.get(), INFINITE);
    done_.reset();
}

DatabaseListing SetupDialogRequests::takeListing() {
    if (failure_) std::rethrow_exception(failure_);
    return std::move(listing_);
}

DWORD WINAPI SetupDialogRequests::Run(void* self) noexcept {
    auto* requests = static_cast<SetupDialogRequests*>(self);
    requests->makeRequests();
    // The last use of the object: once the event is set, its owner may end it.
    SetEvent(requests->done_.get());
    return 0;
}

void SetupDialogRequests::makeRequests() noexcept {
    try {
        MakePendingEngineStart();
        kind_ = RunningEngineKind();
        if (kind_ > 0) listing_ = RequestDatabaseListing(engineHandle_, static_cast<uint16_t>(kind_));
    } catch (...) {
        failure_ = std::current_exception();
    }
}

}  // namespace kel
