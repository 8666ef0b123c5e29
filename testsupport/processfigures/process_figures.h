// Test helper: what a process holds (private bytes, kernel handles, GDI and USER objects), for leak checks.
#pragma once

#include <windows.h>

#include <cstddef>

namespace kel::testing {

struct ProcessFigures {
    std::size_t privateBytes = 0;  // committed private memory
    unsigned long handles = 0;     // kernel object handles
    unsigned long gdiObjects = 0;  // as GetGuiResources reports them; Wine 8 reports none
    unsigned long userObjects = 0; // as GetGuiResources reports them, else the process's windows
};

// The figures now. Where the system does not give one (Wine 8 answers 0 to GetProcessHandleCount and
// GetGuiResources, and gives no private usage), it is counted instead: handles in the system's handle table (or by
// asking each handle value for its information), private bytes by walking the address space, USER objects as the
// windows of the process.
ProcessFigures CurrentProcessFigures();

}  // namespace kel::testing
