// Reading a process's holdings from the system, or counting them where the system does not give them.
#include "testsupport/processfigures/process_figures.h"

#include <psapi.h>

#include <vector>

namespace kel::testing {

namespace {

// Counts what the current process holds, so that two readings can be compared.
// CurrentProcessFigures asks the system for each figure first and falls back to a count when the
// answer is missing or zero. Private bytes then come from a walk over the address space, handles
// from the system's table or else from probing handle values, USER objects from the process's
// windows. GDI objects have no fallback.
std::size_t CommittedPrivateBytes() {
    std::size_t total = 0;
    MEMORY_BASIC_INFORMATION region = {};
    // Each step goes to the end of the region just described; the walk ends when VirtualQuery
    // refuses an address past the user range.
    for (const char* at = nullptr; VirtualQuery(at, &region, sizeof region) == sizeof region;
         at = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) total += region.RegionSize;
        // A region of size 0 would leave the next address unchanged and the loop would never end.
        if (region.RegionSize == 0) break;
    }
    return total;
}

// The system's handle table, as NtQuerySystemInformation gives it (class 16); Wine 8 answers it from its server.
struct HandleEntry {
    ULONG ownerProcess;
    BYTE objectType;
    BYTE flags;
    USHORT value;
    PVOID object;
    ACCESS_MASK access;
};
// A header followed by count entries; the bound of 1 only marks where they begin.
struct HandleTable {
    ULONG count;
    HandleEntry entries[1];
};
using QuerySystemInformation = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);

bool TableHandles(unsigned long* count) {
    const auto query = reinterpret_cast<QuerySystemInformation>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    if (query == nullptr) return false;
    std::vector<BYTE> buffer(64 * 1024);
    // The table can grow between two queries, so a size that was just reported may already be too
    // small.
    for (int attempt = 0; attempt < 8; ++attempt) {
        ULONG needed = 0;
        const LONG status = query(16, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
        if (status == 0) {
            const auto* table = reinterpret_cast<const HandleTable*>(buffer.data());
            *count = 0;
            for (ULONG i = 0; i < table->count; ++i) *count += table->entries[i].ownerProcess == GetCurrentProcessId();
            return true;
        }
        if (status != static_cast<LONG>(0xC0000004)) return false;  // anything but "buffer too small"
        // From 65536 bytes, a needed size of 100000 gives 104096; a needed size of 0 doubles the
        // buffer to 131072.
        buffer.resize(needed > buffer.size() ? needed + 4096 : buffer.size() * 2);
    }
    return false;
}

// Handle values are multiples of 4; a process of this size holds none near the top of this range.
unsigned long ProbedHandles() {
    unsigned long count = 0;
    for (ULONG_PTR value = 4; value < 0x10000; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
    }
    return count;
}

BOOL CALLBACK CountChild(HWND, LPARAM counter) {
    ++*reinterpret_cast<unsigned long*>(counter);
    return TRUE;
}

BOOL CALLBACK CountWindow(HWND window, LPARAM counter) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    // TRUE keeps the enumeration going; FALSE would stop it at the first foreign window.
    if (process != GetCurrentProcessId()) return TRUE;
    ++*reinterpret_cast<unsigned long*>(counter);
    // EnumChildWindows descends to grandchildren by itself, so CountChild must not recurse or it
    // would count them twice.
    EnumChildWindows(window, CountChild, counter);
    return TRUE;
}

}  // namespace

ProcessFigures CurrentProcessFigures() {
    ProcessFigures f;
    PROCESS_MEMORY_COUNTERS_EX memory = {};
    memory.cb = sizeof memory;
    if (GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory),
                             sizeof memory)) {
        f.privateBytes = memory.PrivateUsage;
    }
    if (f.privateBytes == 0) f.privateBytes = CommittedPrivateBytes();
    DWORD handles = 0;
    // A successful call that reports 0 counts as no answer.
    if (GetProcessHandleCount(GetCurrentProcess(), &handles) && handles != 0) {
        f.handles = handles;
    } else if (!TableHandles(&f.handles)) {
        f.handles = ProbedHandles();
    }
    f.gdiObjects = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    f.userObjects = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
    if (f.userObjects == 0) EnumWindows(CountWindow, reinterpret_cast<LPARAM>(&f.userObjects));
    return f;
}

}  // namespace kel::testing
