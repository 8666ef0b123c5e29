// The wait cursor of the setup dialogs while the engine or the Driver Manager works.
#pragma once

#include <windows.h>

namespace kel {

// Shows the wait cursor for its lifetime and the arrow again on every way out.
class WaitCursor {
 public:
    WaitCursor() { SetCursor(LoadCursor(nullptr, IDC_WAIT)); }
    ~WaitCursor() { Arrow(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

    // The arrow before the scope ends, for a message shown in the middle of the work.
    static void Arrow() { SetCursor(LoadCursor(nullptr, IDC_ARROW)); }
};

}  // namespace kel
