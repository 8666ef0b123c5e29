// What a fault injection run may leave behind, the failures to inject, and the N = 1, 2, ... loop.
#include "tests/faults/fault_support.h"

#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <cwctype>

#include "testsupport/deadline/test_deadline.h"

namespace faults {

Holdings Current() {
    // The first reading makes handles of the system's own for reading the process; it is taken once and dropped.
    static const bool primed = (kel::testing::CurrentProcessFigures(), true);
    (void)primed;
    Holdings h;
    // Read before the snapshot is opened, so the snapshot's own handle is not among the figures.
    h.figures = kel::testing::CurrentProcessFigures();
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, GetCurrentProcessId());
    if (snapshot != INVALID_HANDLE_VALUE) {
        MODULEENTRY32W entry = {};
        // Module32FirstW fails unless the structure's size is filled in first.
        entry.dwSize = sizeof entry;
        for (BOOL more = Module32FirstW(snapshot, &entry); more; more = Module32NextW(snapshot, &entry)) {
            std::wstring path = entry.szExePath;
            // Windows paths ignore case but the set compares exactly. Grown and the names from
            // MayStayLoaded rely on this upper case.
            for (wchar_t& c : path) c = static_cast<wchar_t>(std::towupper(c));
            h.modules.insert(path);
        }
        // Left open, the handle would show up as growth in the next reading.
        CloseHandle(snapshot);
    }
    return h;
}

namespace {

// What the rest of the program needs once a fault loop stops: its report and the test bed's tidying.
constexpr double kReserveSeconds = 30;

std::string Narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

}  // namespace

// Returns an empty text when nothing grew, which is what the tests compare with; otherwise the
// findings joined by "; ", such as "handles 40 -> 42". Figures that fell and modules that were
// unloaded are not reported.
std::string Grown(const Holdings& before, const Holdings& after, const std::set<std::wstring>& mayStay) {
    std::string grown;
    auto note = [&](const char* what, unsigned long a, unsigned long b) {
        if (b > a) grown += std::string(grown.empty() ? "" : "; ") + what + " " + std::to_string(a) + " -> " +
                            std::to_string(b);
    };
    note("handles", before.figures.handles, after.figures.handles);
    note("GDI objects", before.figures.gdiObjects, after.figures.gdiObjects);
    note("USER objects", before.figures.userObjects, after.figures.userObjects);
    wchar_t windows[MAX_PATH] = L"";
    GetWindowsDirectoryW(windows, MAX_PATH);
    std::wstring system = windows;
    for (wchar_t& c : system) c = static_cast<wchar_t>(std::towupper(c));
    for (const std::wstring& m : after.modules) {
        // Modules under the Windows folder are passed over, whether or not they were loaded
        // before.
        if (m.compare(0, system.size(), system) == 0) continue;
        // Compares the bare file name, so C:\APP\KELCORE.DLL matches KELCORE.DLL wherever it was
        // loaded from.
        if (mayStay.count(m.substr(m.find_last_of(L'\\') + 1))) continue;
        if (!before.modules.count(m)) grown += std::string(grown.empty() ? "" : "; ") + "module " + Narrow(m) + " left loaded";
    }
    return grown;
}

const std::vector<Fault>& Faults() {
    // The names are spelled as the import tables hold them. Those starting with _Zn are the
    // mangled operator new and new[], plain and nothrow, taking a 32-bit size.
    static const std::vector<Fault> faults = {
        {"GlobalAlloc", ERROR_NOT_ENOUGH_MEMORY},     {"LocalAlloc", ERROR_NOT_ENOUGH_MEMORY},
        {"HeapAlloc", ERROR_NOT_ENOUGH_MEMORY},       {"malloc", ERROR_NOT_ENOUGH_MEMORY},
        {"calloc", ERROR_NOT_ENOUGH_MEMORY},          {"realloc", ERROR_NOT_ENOUGH_MEMORY},
        {"_Znwj", ERROR_NOT_ENOUGH_MEMORY},           {"_Znaj", ERROR_NOT_ENOUGH_MEMORY},
        {"_ZnwjRKSt9nothrow_t", ERROR_NOT_ENOUGH_MEMORY}, {"_ZnajRKSt9nothrow_t", ERROR_NOT_ENOUGH_MEMORY},
        {"LoadLibraryA", ERROR_MOD_NOT_FOUND},        {"LoadLibraryW", ERROR_MOD_NOT_FOUND},
        {"LoadLibraryExW", ERROR_MOD_NOT_FOUND},      {"GetProcAddress", ERROR_PROC_NOT_FOUND},
        {"RegOpenKeyExW", ERROR_ACCESS_DENIED},       {"RegOpenKeyExA", ERROR_ACCESS_DENIED},
        {"RegCreateKeyExW", ERROR_ACCESS_DENIED},
    };
    return faults;
}

std::set<std::wstring> MayStayLoaded(const Fault& fault) {
    // File names only and in upper case, to match how Grown looks them up.
    std::set<std::wstring> names = {L"KELCORE.DLL"};
    if (std::string(fault.function) == "GetProcAddress") names.insert(L"KELUTIL.DLL");
    return names;
}

// Calls run with n = 1, 2, ... until it returns false, meaning the fault was not met, and returns
// how many runs did meet it. If runs 1 to 3 meet it and run 4 does not, the result is 3.
unsigned RunUntilPassing(const Fault& fault, unsigned limit, const std::function<bool(unsigned n)>& run) {
    unsigned n = 1;
    for (; n <= limit; ++n) {
        // Stopped with a reason while there is time to say it, rather than ended by the program's deadline.
        if (kel::testing::SecondsLeft() < kReserveSeconds) {
            ADD_FAILURE() << "stopped before run " << n << " with " << fault.function
                          << " failing: less than " << kReserveSeconds << " s left before the program's deadline";
            // Run n has not been started, so only the n - 1 before it count.
            return n - 1;
        }
        if (!run(n)) break;
    }
    // Leaving the loop by break keeps n within the limit. Only when every run met the fault does n
    // reach limit + 1, 2001 for a limit of 2000, and fail here.
    EXPECT_LE(n, limit) << fault.function << " was still called a " << limit << "th time";
    return n - 1;
}

}  // namespace faults
