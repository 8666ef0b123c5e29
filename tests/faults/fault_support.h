// Shared pieces of the fault injection tests: what a run may leave behind (handles, modules, window objects),
// the failures to inject, and each failable import run for N = 1, 2, ... until the request no longer meets it.
#pragma once

#include <windows.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "testsupport/processfigures/process_figures.h"

namespace faults {

// What the process holds: a run must give back everything it acquired.
struct Holdings {
    kel::testing::ProcessFigures figures;
    std::set<std::wstring> modules;  // full paths, upper case
};
Holdings Current();
// "handles 41 -> 42; module C:\...\KELCORE.DLL left loaded", or empty when nothing grew. Modules of the
// Windows folder (which the system loads for itself, for a message box say) and those named in `mayStay` (file
// names in upper case) are not counted.
std::string Grown(const Holdings& before, const Holdings& after, const std::set<std::wstring>& mayStay = {});

// One import to fail, with the last error a real failure of it sets.
struct Fault {
    const char* function;
    DWORD error;
};

// The engine libraries that may stay loaded after a run with this fault, as they are documented to: the engine core
// stays open once opened (a failed version lookup makes the readiness check open it), and a stop whose function
// cannot be looked up leaves the utility library open, as a failing stop does.
std::set<std::wstring> MayStayLoaded(const Fault& fault);
const std::vector<Fault>& Faults();

// Runs `run(fault, n)` for n = 1, 2, ... while it reports that the nth call was made and failed, at most `limit`
// times. Returns how many runs met the failure; fails the test when the limit is reached.
unsigned RunUntilPassing(const Fault& fault, unsigned limit, const std::function<bool(unsigned n)>& run);

}  // namespace faults
