// Import table patching for fault injection: one replacement per known function counts calls and fails the chosen one.
#include "testsupport/importpatch/import_patch.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <type_traits>

namespace kel::testing {

namespace {

// What one known function's replacement needs: the real function, the count and the chosen failure.
struct Slot {
    void* original = nullptr;
    unsigned calls = 0;
    unsigned failing = 0;
    DWORD error = 0;
    bool active = false;

    // True for the call that is to fail; it then sets the last error as the real function would.
    bool failNow() {
        if (++calls != failing) return false;
        SetLastError(error);
        return true;
    }
};

template <typename R>
R FailureValue(DWORD error) {
    if constexpr (std::is_pointer_v<R>) {
        return nullptr;
    } else {
        return static_cast<R>(error);  // the registry functions return their error
    }
}

// One replacement per function id: the signature picks the calling convention, the id keeps equal signatures apart.
template <int Id, typename Signature>
struct Hook;

template <int Id, typename R, typename... A>
struct Hook<Id, R(WINAPI*)(A...)> {
    static Slot slot;
    static R WINAPI Call(A... a) {
        if (slot.failNow()) return FailureValue<R>(slot.error);
        return reinterpret_cast<R(WINAPI*)(A...)>(slot.original)(a...);
    }
};
template <int Id, typename R, typename... A>
Slot Hook<Id, R(WINAPI*)(A...)>::slot;

// The C runtime's allocators use the C calling convention and report failure in errno.
template <int Id, typename R, typename... A>
struct Hook<Id, R (*)(A...)> {
    static Slot slot;
    static R Call(A... a) {
        if (slot.failNow()) {
            errno = ENOMEM;
            return nullptr;
        }
        return reinterpret_cast<R (*)(A...)>(slot.original)(a...);
    }
};
template <int Id, typename R, typename... A>
Slot Hook<Id, R (*)(A...)>::slot;

// operator new(size_t) and new[](size_t) throw where the others return null.
template <int Id>
struct ThrowingNew {
    static Slot slot;
    static void* Call(std::size_t size) {
        if (slot.failNow()) throw std::bad_alloc();
        return reinterpret_cast<void* (*)(std::size_t)>(slot.original)(size);
    }
};
template <int Id>
Slot ThrowingNew<Id>::slot;

struct Known {
    const char* name;
    void* replacement;
    Slot* slot;
};

template <typename H>
Known Entry(const char* name) {
    return {name, reinterpret_cast<void*>(&H::Call), &H::slot};
}

using Alloc = HGLOBAL(WINAPI*)(UINT, SIZE_T);
using LocalAllocFn = HLOCAL(WINAPI*)(UINT, SIZE_T);
using HeapAllocFn = LPVOID(WINAPI*)(HANDLE, DWORD, SIZE_T);
using LoadW = HMODULE(WINAPI*)(LPCWSTR);
using LoadA = HMODULE(WINAPI*)(LPCSTR);
using LoadExW = HMODULE(WINAPI*)(LPCWSTR, HANDLE, DWORD);
using LoadExA = HMODULE(WINAPI*)(LPCSTR, HANDLE, DWORD);
using ProcAddress = FARPROC(WINAPI*)(HMODULE, LPCSTR);
using OpenW = LONG(WINAPI*)(HKEY, LPCWSTR, DWORD, REGSAM, PHKEY);
using OpenA = LONG(WINAPI*)(HKEY, LPCSTR, DWORD, REGSAM, PHKEY);
using CreateW = LONG(WINAPI*)(HKEY, LPCWSTR, DWORD, LPWSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES, PHKEY, LPDWORD);
using Malloc = void* (*)(std::size_t);
using Calloc = void* (*)(std::size_t, std::size_t);
using Realloc = void* (*)(void*, std::size_t);
using NothrowNew = void* (*)(std::size_t, const std::nothrow_t&);

// Mangled names as the 32-bit toolchain's libstdc++ exports them.
Known* KnownTable() {
    static Known table[] = {
        Entry<Hook<0, Alloc>>("GlobalAlloc"),
        Entry<Hook<1, LocalAllocFn>>("LocalAlloc"),
        Entry<Hook<2, HeapAllocFn>>("HeapAlloc"),
        Entry<Hook<3, LoadW>>("LoadLibraryW"),
        Entry<Hook<4, LoadA>>("LoadLibraryA"),
        Entry<Hook<5, LoadExW>>("LoadLibraryExW"),
        Entry<Hook<6, LoadExA>>("LoadLibraryExA"),
        Entry<Hook<7, ProcAddress>>("GetProcAddress"),
        Entry<Hook<8, OpenW>>("RegOpenKeyExW"),
        Entry<Hook<9, OpenA>>("RegOpenKeyExA"),
        Entry<Hook<10, CreateW>>("RegCreateKeyExW"),
        Entry<Hook<11, Malloc>>("malloc"),
        Entry<Hook<12, Calloc>>("calloc"),
        Entry<Hook<13, Realloc>>("realloc"),
        Entry<ThrowingNew<14>>("_Znwj"),
        Entry<ThrowingNew<15>>("_Znaj"),
        Entry<Hook<16, NothrowNew>>("_ZnwjRKSt9nothrow_t"),
        Entry<Hook<17, NothrowNew>>("_ZnajRKSt9nothrow_t"),
    };
    return table;
}
constexpr int kKnownCount = 18;

void WriteSlot(void** slot, void* value) {
    DWORD old = 0;
    if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old)) std::abort();
    *slot = value;
    VirtualProtect(slot, sizeof *slot, old, &old);
}

}  // namespace

const std::vector<std::string>& FailableImports() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (int i = 0; i < kKnownCount; ++i) n.push_back(KnownTable()[i].name);
        return n;
    }();
    return names;
}

std::vector<void**> ImportSlots(HMODULE module, const char* function) {
    std::vector<void**> found;
    auto* base = reinterpret_cast<BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (module == nullptr || dos->e_magic != IMAGE_DOS_SIGNATURE) return found;
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return found;
    for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); d->Name; ++d) {
        // The name table stays as linked; the address table holds what the loader bound.
        const DWORD names = d->OriginalFirstThunk ? d->OriginalFirstThunk : d->FirstThunk;
        auto* name = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + names);
        auto* bound = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
        for (; name->u1.AddressOfData != 0; ++name, ++bound) {
            if (IMAGE_SNAP_BY_ORDINAL(name->u1.Ordinal)) continue;
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + name->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) == 0) {
                found.push_back(reinterpret_cast<void**>(&bound->u1.Function));
            }
        }
    }
    return found;
}

ImportFailure::ImportFailure(const std::vector<HMODULE>& modules, const char* function, unsigned failingCall,
                             DWORD lastError)
    : failingCall_(failingCall) {
    for (int i = 0; i < kKnownCount; ++i) {
        if (std::strcmp(KnownTable()[i].name, function) == 0) known_ = i;
    }
    if (known_ < 0) throw std::invalid_argument(std::string("no failing replacement for ") + function);
    Known& k = KnownTable()[known_];
    if (k.slot->active) throw std::logic_error(std::string("already failing: ") + function);
    for (HMODULE m : modules) {
        for (void** s : ImportSlots(m, function)) slots_.push_back(s);
    }
    *k.slot = Slot{};
    k.slot->failing = failingCall;
    k.slot->error = lastError;
    k.slot->active = true;
    for (void** s : slots_) {
        // Every module bound the same function; any slot gives the real address.
        if (k.slot->original == nullptr) k.slot->original = *s;
        WriteSlot(s, k.replacement);
    }
}

ImportFailure::~ImportFailure() {
    Known& k = KnownTable()[known_];
    for (void** s : slots_) WriteSlot(s, k.slot->original);
    k.slot->active = false;
}

unsigned ImportFailure::calls() const { return KnownTable()[known_].slot->calls; }

}  // namespace kel::testing
