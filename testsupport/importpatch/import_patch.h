// Test helper: makes the Nth call a loaded module makes to one imported function fail, by patching the module's
// import address table, and puts the table back when the object goes away.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace kel::testing {

// The imports the helper knows how to fail, with what each returns when it fails: null for the allocators, the
// loaders and GetProcAddress; the chosen error itself for the registry functions; std::bad_alloc thrown for the
// throwing operator new. Every failure sets the chosen last error (and errno ENOMEM for the C allocators).
const std::vector<std::string>& FailableImports();

// While it lives, the call numbered `failingCall` (1 for the first) that any of `modules` makes through its
// import table to `function` fails; every other call goes to the real function. Calls are counted over all
// the modules together. One object per function at a time.
class ImportFailure {
public:
    ImportFailure(const std::vector<HMODULE>& modules, const char* function, unsigned failingCall, DWORD lastError);
    ImportFailure(HMODULE module, const char* function, unsigned failingCall, DWORD lastError)
        : ImportFailure(std::vector<HMODULE>{module}, function, failingCall, lastError) {}
    ~ImportFailure();
    ImportFailure(const ImportFailure&) = delete;
    ImportFailure& operator=(const ImportFailure&) = delete;

    // How many import table slots were replaced (0 when no module imports the function by name).
    std::size_t slots() const { return slots_.size(); }
    // Calls counted so far, and whether the failing one has been made.
    unsigned calls() const;
    bool fired() const { return calls() >= failingCall_; }

private:
    int known_ = -1;
    unsigned failingCall_;
    std::vector<void**> slots_;
};

// The slots of `module`'s import table through which it calls `function` (imported by name, from any library).
std::vector<void**> ImportSlots(HMODULE module, const char* function);

}  // namespace kel::testing
