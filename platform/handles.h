// Small owners of Win32 handles and memory: each releases what it holds on every way out of its scope.
#pragma once

#include <windows.h>

#include <cstddef>
#include <utility>

namespace kel {

// Owns one value of type T; Traits supplies `static T invalid()`, `static bool valid(T)` and `static void close(T)`.
template <typename T, typename Traits>
class UniqueAny {
 public:
    UniqueAny() noexcept : value_(Traits::invalid()) {}
    explicit UniqueAny(T value) noexcept : value_(value) {}
    ~UniqueAny() { reset(); }

    UniqueAny(const UniqueAny&) = delete;
    UniqueAny& operator=(const UniqueAny&) = delete;
    UniqueAny(UniqueAny&& other) noexcept : value_(other.release()) {}
    UniqueAny& operator=(UniqueAny&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }

    T get() const noexcept { return value_; }
    bool valid() const noexcept { return Traits::valid(value_); }
    explicit operator bool() const noexcept { return valid(); }

    // Releases the current value and gives its address, for functions that return a handle through a pointer.
    T* put() noexcept {
        reset();
        return &value_;
    }

    // Gives up ownership without releasing.
    T release() noexcept {
        T value = value_;
        value_ = Traits::invalid();
        return value;
    }

    void reset(T value = Traits::invalid()) noexcept {
        if (Traits::valid(value_)) Traits::close(value_);
        value_ = value;
    }

 private:
    T value_;
};

// Traits for handle types whose empty value is null and that are released by one function.
template <typename T, auto Close>
struct NullHandleTraits {
    static T invalid() noexcept { return nullptr; }
    static bool valid(T value) noexcept { return value != nullptr; }
    static void close(T value) noexcept { Close(value); }
};

// Kernel handles: CreateFile answers INVALID_HANDLE_VALUE, most others null; neither is closed.
struct KernelHandleTraits {
    static HANDLE invalid() noexcept { return nullptr; }
    static bool valid(HANDLE value) noexcept { return value != nullptr && value != INVALID_HANDLE_VALUE; }
    static void close(HANDLE value) noexcept { ::CloseHandle(value); }
};

struct FindHandleTraits {
    static HANDLE invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static bool valid(HANDLE value) noexcept { return value != nullptr && value != INVALID_HANDLE_VALUE; }
    static void close(HANDLE value) noexcept { ::FindClose(value); }
};

struct ProcessHeapTraits {
    static void* invalid() noexcept { return nullptr; }
    static bool valid(void* value) noexcept { return value != nullptr; }
    static void close(void* value) noexcept { ::HeapFree(::GetProcessHeap(), 0, value); }
};

inline void ReleaseRegistryKey(HKEY key) noexcept { ::RegCloseKey(key); }
inline void ReleaseModule(HMODULE module) noexcept { ::FreeLibrary(module); }
inline void ReleaseGlobal(HGLOBAL memory) noexcept { ::GlobalFree(memory); }
inline void ReleaseLocal(HLOCAL memory) noexcept { ::LocalFree(memory); }
inline void ReleaseHook(HHOOK hook) noexcept { ::UnhookWindowsHookEx(hook); }
inline void ReleaseEventSource(HANDLE source) noexcept { ::DeregisterEventSource(source); }

using UniqueHModule = UniqueAny<HMODULE, NullHandleTraits<HMODULE, ReleaseModule>>;
using UniqueHKey = UniqueAny<HKEY, NullHandleTraits<HKEY, ReleaseRegistryKey>>;
using UniqueHandle = UniqueAny<HANDLE, KernelHandleTraits>;
using UniqueFindHandle = UniqueAny<HANDLE, FindHandleTraits>;
using UniqueHGlobal = UniqueAny<HGLOBAL, NullHandleTraits<HGLOBAL, ReleaseGlobal>>;
using UniqueHLocal = UniqueAny<HLOCAL, NullHandleTraits<HLOCAL, ReleaseLocal>>;
using UniqueHHook = UniqueAny<HHOOK, NullHandleTraits<HHOOK, ReleaseHook>>;
using UniqueEventSource = UniqueAny<HANDLE, NullHandleTraits<HANDLE, ReleaseEventSource>>;
using UniqueHeapBlock = UniqueAny<void*, ProcessHeapTraits>;

// A block of the process heap, null when the allocation failed.
inline UniqueHeapBlock HeapBlockAlloc(std::size_t bytes, DWORD flags = HEAP_ZERO_MEMORY) noexcept {
    return UniqueHeapBlock(::HeapAlloc(::GetProcessHeap(), flags, bytes));
}

// Movable global memory with its allocation; null when GlobalAlloc failed.
inline UniqueHGlobal GlobalBlockAlloc(std::size_t bytes, UINT flags = GHND) noexcept {
    return UniqueHGlobal(::GlobalAlloc(flags, bytes));
}

// Holds the lock of a global memory block for its scope; get() is null when the lock failed.
template <typename T = void>
class GlobalLockHolder {
 public:
    explicit GlobalLockHolder(HGLOBAL memory) noexcept
        : memory_(memory), pointer_(memory ? static_cast<T*>(::GlobalLock(memory)) : nullptr) {}
    ~GlobalLockHolder() {
        if (pointer_) ::GlobalUnlock(memory_);
    }
    GlobalLockHolder(const GlobalLockHolder&) = delete;
    GlobalLockHolder& operator=(const GlobalLockHolder&) = delete;

    T* get() const noexcept { return pointer_; }
    explicit operator bool() const noexcept { return pointer_ != nullptr; }

 private:
    HGLOBAL memory_;
    T* pointer_;
};

// Runs a function when the scope ends, unless dismissed.
template <typename F>
class ScopeExit {
 public:
    explicit ScopeExit(F f) noexcept : f_(std::move(f)) {}
    ~ScopeExit() {
        if (active_) f_();
    }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

    void dismiss() noexcept { active_ = false; }

 private:
    F f_;
    bool active_ = true;
};

template <typename F>
ScopeExit(F) -> ScopeExit<F>;

}  // namespace kel
