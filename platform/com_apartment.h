// COM on the calling thread for one scope, apartment-threaded, as the shell's dialogs need it.
#pragma once

#include <objbase.h>

#include "platform/shell_library.h"

namespace kel {

// Initialises COM as a single-threaded apartment and balances it on the way out. A thread that already has
// COM keeps it as it was: S_FALSE (an apartment of the same kind) still counts one initialisation and is
// balanced; RPC_E_CHANGED_MODE (a multithreaded apartment) counts none and is left alone. COM comes from the
// shell binding; without it nothing is initialised (E_FAIL).
class ComApartment {
 public:
    explicit ComApartment(const ShellFunctions& com) noexcept
        : com_(com), result_(com.coInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComApartment() {
        if (SUCCEEDED(result_)) com_.coUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

    HRESULT result() const noexcept { return result_; }

 private:
    const ShellFunctions& com_;
    HRESULT result_;
};

}  // namespace kel
