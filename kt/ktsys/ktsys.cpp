// ktsys.dll: the core services behind platform/ktsys.h, over the Win32 registry, file, library and string calls.
#include "platform/ktsys.h"

#include <windows.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/handles.h"

namespace {

// Exports C functions for registry values, libraries, files, directories, host and process
// identity, and text. The registry, library, file and directory calls return 0 or an error code,
// which FromWin32 and LastError build from the Win32 error. Functions that allocate catch every
// exception, so that none crosses the C boundary. A handle from an open call belongs to the caller
// until the matching close, while registry keys are opened and closed within one call.
int32_t FromWin32(DWORD error) { return error == ERROR_SUCCESS ? 0 : static_cast<int32_t>(HRESULT_FROM_WIN32(error)); }

// Must run straight after the failed call, before another system call can replace the error. A
// failure that left no error code becomes KT_E_FAIL, since 0 would read as success.
int32_t LastError() {
    DWORD error = ::GetLastError();
    return error == ERROR_SUCCESS ? KT_E_FAIL : FromWin32(error);
}

bool RootKey(int32_t root, HKEY* key) {
    switch (root) {
        case KT_ROOT_LOCAL_MACHINE:
            *key = HKEY_LOCAL_MACHINE;
            return true;
        case KT_ROOT_CURRENT_USER:
            *key = HKEY_CURRENT_USER;
            return true;
        default:
            return false;
    }
}

// Both types reach the caller as KT_REG_TEXT. Variables in a REG_EXPAND_SZ value are not expanded.
bool IsText(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ; }

// Reads a value whole, whatever its size, so that a value that would not fit is known before anything is copied.
// Most values fit a small buffer, read at the first ask; a larger one is measured first.
int32_t ReadValue(HKEY key, const wchar_t* name, DWORD* type, std::vector<BYTE>* data) {
    BYTE first[1024];
    DWORD firstSize = sizeof first;
    const LONG firstStatus = ::RegQueryValueExW(key, name, nullptr, type, first, &firstSize);
    if (firstStatus == ERROR_SUCCESS) {
        data->assign(first, first + firstSize);
        return 0;
    }
    // Only a value too large for the first buffer goes on to the loop; a missing value, for one,
    // is reported here.
    if (firstStatus != ERROR_MORE_DATA) return FromWin32(firstStatus);
    for (;;) {
        DWORD size = 0;
        LONG status = ::RegQueryValueExW(key, name, nullptr, type, nullptr, &size);
        if (status != ERROR_SUCCESS) return FromWin32(status);
        data->resize(size);
        if (size == 0) return 0;
        status = ::RegQueryValueExW(key, name, nullptr, type, data->data(), &size);
        // The value grew between the two calls: measure again.
        if (status == ERROR_MORE_DATA) continue;
        if (status != ERROR_SUCCESS) return FromWin32(status);
        // The value may have shrunk since it was measured, so the data is cut to the bytes really
        // read.
        data->resize(size);
        return 0;
    }
}

}  // namespace

extern "C" {

// The size is in bytes: the buffer's room on entry, the bytes needed or written on return. A
// caller can pass a null buffer with size 0, get KT_E_MORE_DATA with the needed size, and call
// again. The type is set only on success.
int32_t KTAPI KTRegistryGetValue(int32_t root, const wchar_t* keyPath, const wchar_t* valueName, uint32_t* type,
                                 void* buffer, uint32_t* size) {
    HKEY rootKey;
    if (!RootKey(root, &rootKey) || keyPath == nullptr) return KT_E_INVALIDARG;
    if (size == nullptr || (buffer == nullptr && *size != 0)) return KT_E_POINTER;
    try {
        kel::UniqueHKey key;
        LONG status = ::RegOpenKeyExW(rootKey, keyPath, 0, KEY_QUERY_VALUE, key.put());
        if (status != ERROR_SUCCESS) return FromWin32(status);
        DWORD valueType = REG_NONE;
        std::vector<BYTE> data;
        int32_t result = ReadValue(key.get(), valueName, &valueType, &data);
        if (result != 0) return result;
        if (IsText(valueType)) {
            // Stored texts need not end in a terminator; the caller always gets exactly one.
            size_t chars = data.size() / sizeof(wchar_t);
            // The division drops an odd last byte. Only zeros at the end are trimmed, so those
            // between texts stay.
            const wchar_t* text = reinterpret_cast<const wchar_t*>(data.data());
            while (chars > 0 && text[chars - 1] == L'\0') --chars;
            std::wstring value(text, chars);
            // Text "abc" needs (3 + 1) * 2 = 8 bytes, and an empty text still needs 2.
            uint32_t needed = static_cast<uint32_t>((value.size() + 1) * sizeof(wchar_t));
            if (needed > *size) {
                *size = needed;
                return KT_E_MORE_DATA;
            }
            std::memcpy(buffer, value.c_str(), needed);
            *size = needed;
            if (type) *type = KT_REG_TEXT;
            return 0;
        }
        uint32_t needed = static_cast<uint32_t>(data.size());
        if (needed > *size) {
            *size = needed;
            return KT_E_MORE_DATA;
        }
        // An empty value needs no room, so the buffer may be null here.
        if (needed) std::memcpy(buffer, data.data(), needed);
        *size = needed;
        if (type) *type = valueType;
        return 0;
    } catch (...) {
        return static_cast<int32_t>(E_OUTOFMEMORY);
    }
}

int32_t KTAPI KTRegistrySetValue(int32_t root, const wchar_t* keyPath, const wchar_t* valueName, uint32_t type,
                                 const void* data, uint32_t size) {
    HKEY rootKey;
    // The size is in bytes and must hold whole UTF-16 units; text is the one type accepted.
    if (!RootKey(root, &rootKey) || keyPath == nullptr || type != KT_REG_TEXT || size % sizeof(wchar_t) != 0) {
        return KT_E_INVALIDARG;
    }
    if (data == nullptr && size != 0) return KT_E_POINTER;
    try {
        std::wstring text(static_cast<const wchar_t*>(data), size / sizeof(wchar_t));
        kel::UniqueHKey key;
        // Creates the key and any missing parents, so a first write needs no preparation.
        LONG status = ::RegCreateKeyExW(rootKey, keyPath, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr,
                                        key.put(), nullptr);
        if (status != ERROR_SUCCESS) return FromWin32(status);
        // A terminator is added whether or not the caller's size counted one. Size 6 for "ab" with
        // its zero stores 8 bytes, and KTRegistryGetValue trims the extra zero again.
        status = ::RegSetValueExW(key.get(), valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                  static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
        return FromWin32(status);
    } catch (...) {
        return static_cast<int32_t>(E_OUTOFMEMORY);
    }
}

int32_t KTAPI KTLibOpen(const wchar_t* path, KTLibHandle* handle) {
    if (path == nullptr || handle == nullptr) return KT_E_POINTER;
    // The system counts loads of a library, so each successful open needs its own KTLibClose.
    HMODULE module = ::LoadLibraryW(path);
    if (module == nullptr) return LastError();
    *handle = module;
    return 0;
}

int32_t KTAPI KTLibGetSymbol(KTLibHandle handle, const wchar_t* name, void** entry) {
    if (handle == nullptr || name == nullptr || entry == nullptr) return KT_E_POINTER;
    try {
        // Export names are ASCII; a name that is not cannot match any export.
        std::string narrow;
        for (const wchar_t* p = name; *p; ++p) {
            // Without this test the cast to char could turn the name into another one: U+0141
            // would become 'A' (0x41).
            if (*p > 0x7F) return FromWin32(ERROR_PROC_NOT_FOUND);
            narrow.push_back(static_cast<char>(*p));
        }
        FARPROC proc = ::GetProcAddress(static_cast<HMODULE>(handle), narrow.c_str());
        if (proc == nullptr) return LastError();
        *entry = reinterpret_cast<void*>(proc);
        return 0;
    } catch (...) {
        return static_cast<int32_t>(E_OUTOFMEMORY);
    }
}

// Entry points from KTLibGetSymbol must not be called once the last reference to the library is
// closed.
int32_t KTAPI KTLibClose(KTLibHandle handle) {
    if (handle == nullptr) return KT_E_POINTER;
    return ::FreeLibrary(static_cast<HMODULE>(handle)) ? 0 : LastError();
}

int32_t KTAPI KTFileOpen(const wchar_t* path, uint32_t access, uint32_t mode, KTFileHandle* handle) {
    if (path == nullptr || handle == nullptr) return KT_E_POINTER;
    // The access flags are the system's generic rights; mode 0 opens an existing file.
    if (mode != 0 || access == 0 || (access & ~(GENERIC_READ | GENERIC_WRITE)) != 0) return KT_E_INVALIDARG;
    // Full sharing lets others read, write, rename or delete the file while this handle is open.
    HANDLE file = ::CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // CreateFileW reports failure with INVALID_HANDLE_VALUE, not null.
    if (file == INVALID_HANDLE_VALUE) return LastError();
    *handle = file;
    return 0;
}

int32_t KTAPI KTFileClose(KTFileHandle handle) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return KT_E_INVALIDARG;
    return ::CloseHandle(handle) ? 0 : LastError();
}

int32_t KTAPI KTDirOpen(const wchar_t* path, KTDirHandle* handle) {
    if (path == nullptr || handle == nullptr) return KT_E_POINTER;
    DWORD attributes = ::GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return LastError();
    // Checked first because the open below would accept a plain file as well.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return FromWin32(ERROR_DIRECTORY);
    // Windows opens a directory this way only with FILE_FLAG_BACKUP_SEMANTICS.
    HANDLE directory = ::CreateFileW(path, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (directory == INVALID_HANDLE_VALUE) return LastError();
    *handle = directory;
    return 0;
}

int32_t KTAPI KTDirClose(KTDirHandle handle) { return KTFileClose(handle); }

int32_t KTAPI KTDirCreate(const wchar_t* path, uint32_t /*permissions*/) {
    // The permission bits are the maker's portable form; on Windows a new directory inherits its parent's access rules.
    if (path == nullptr) return KT_E_POINTER;
    // Makes one level only: a missing parent or an existing directory is an error.
    return ::CreateDirectoryW(path, nullptr) ? 0 : LastError();
}

int32_t KTAPI KTGetHostName(wchar_t* buffer, uint32_t capacity) {
    if (buffer == nullptr || capacity == 0) return KT_E_POINTER;
    // The capacity counts wide characters, terminator included.
    DWORD size = capacity;
    if (!::GetComputerNameExW(ComputerNameDnsHostname, buffer, &size)) {
        // The error is read before anything else runs; the buffer is then made an empty text, so
        // it is readable even after a failure.
        int32_t result = LastError();
        buffer[0] = L'\0';
        return result;
    }
    return 0;
}

uint32_t KTAPI KTProcessGetID(void) { return ::GetCurrentProcessId(); }

// The string functions treat a null text as empty, and do nothing with a null destination.

uint32_t KTAPI KTStrLenW(const wchar_t* text) { return text ? static_cast<uint32_t>(std::wcslen(text)) : 0; }

wchar_t* KTAPI KTStrCpyW(wchar_t* destination, const wchar_t* source) {
    if (destination == nullptr) return nullptr;
    // memmove, because callers move a tail of a buffer to its start.
    size_t length = source ? std::wcslen(source) : 0;
    if (length) std::memmove(destination, source, length * sizeof(wchar_t));
    // The length is taken before the move and the terminator written after it, since an
    // overlapping move can overwrite the source's own. Copying from buffer + 2 to buffer turns
    // "abcd" into "cd". The destination must have room for length + 1 units.
    destination[length] = L'\0';
    return destination;
}

wchar_t* KTAPI KTStrCatW(wchar_t* destination, const wchar_t* source) {
    if (destination == nullptr) return nullptr;
    // A null source leaves the destination's text as it was.
    KTStrCpyW(destination + std::wcslen(destination), source);
    return destination;
}

wchar_t* KTAPI KTStrChrW(const wchar_t* text, wchar_t ch) {
    // The result points into the caller's text and lives as long as it. Searching for zero finds
    // the terminator.
    return text ? const_cast<wchar_t*>(std::wcschr(text, ch)) : nullptr;
}

wchar_t* KTAPI KTStrRChrW(const wchar_t* text, wchar_t ch) {
    return text ? const_cast<wchar_t*>(std::wcsrchr(text, ch)) : nullptr;
}

wchar_t* KTAPI KTStrStrW(const wchar_t* text, const wchar_t* part) {
    if (text == nullptr) return nullptr;
    // A null or empty part matches at once and returns the start of text.
    return const_cast<wchar_t*>(std::wcsstr(text, part ? part : L""));
}

uint32_t KTAPI KTStrLenA(const char* text) { return text ? static_cast<uint32_t>(std::strlen(text)) : 0; }

char* KTAPI KTStrCpyA(char* destination, const char* source) {
    if (destination == nullptr) return nullptr;
    size_t length = source ? std::strlen(source) : 0;
    if (length) std::memmove(destination, source, length);
    destination[length] = '\0';
    return destination;
}

int32_t KTAPI KTStrICmpA(const char* a, const char* b) {
    a = a ? a : "";
    b = b ? b : "";
    // Through UTF-16 and the system's case table: letter case of the whole ANSI code page (double-byte included),
    // and no linguistic rules that would make different texts equal.
    try {
        auto widen = [](const char* text) {
            int chars = ::MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
            // The count includes the terminator because the length was given as -1; a failed
            // conversion leaves one zero, which becomes empty text.
            std::wstring wide(chars > 0 ? chars : 1, L'\0');
            if (chars > 0) ::MultiByteToWideChar(CP_ACP, 0, text, -1, &wide[0], chars);
            // Drops the terminator, so that the sizes compared below cover the text alone.
            wide.resize(std::wcslen(wide.c_str()));
            return wide;
        };
        std::wstring wa = widen(a), wb = widen(b);
        int order = ::CompareStringOrdinal(wa.c_str(), static_cast<int>(wa.size()), wb.c_str(),
                                           static_cast<int>(wb.size()), TRUE);
        // The call returns 1, 2 or 3 for less, equal or greater, which becomes -1, 0 or 1. A 0
        // means it failed and falls through.
        if (order != 0) return order - CSTR_EQUAL;
    } catch (...) {
    }
    // Reached only when the comparison above failed or ran out of memory. This call follows locale
    // rules, so its order can differ.
    return ::lstrcmpiA(a, b);
}

// The count limits the bytes of text without the terminator, so the destination needs count + 1
// bytes. Longer text is cut and the call still returns 0.
int32_t KTAPI KTUnicodeToAnsi(char* destination, const wchar_t* source, int32_t count) {
    if (destination == nullptr) return KT_E_POINTER;
    if (count < 0) return KT_E_INVALIDARG;
    if (source == nullptr || *source == L'\0') {
        destination[0] = '\0';
        return 0;
    }
    try {
        int bytes = ::WideCharToMultiByte(CP_ACP, 0, source, -1, nullptr, 0, nullptr, nullptr);
        if (bytes <= 0) return LastError();
        std::string converted(bytes, '\0');
        ::WideCharToMultiByte(CP_ACP, 0, source, -1, &converted[0], bytes, nullptr, nullptr);
        converted.resize(std::strlen(converted.c_str()));
        // Cut at a character boundary: a double-byte character is copied whole or not at all.
        size_t taken = 0;
        while (taken < converted.size()) {
            // Take a one-byte character and two double-byte ones, 5 bytes, with count 4: taken
            // goes 1, 3, then stops because 3 + 2 exceeds 4. A lead byte that ends the text counts
            // as a single byte, so the step never passes the end.
            size_t step = ::IsDBCSLeadByte(static_cast<BYTE>(converted[taken])) && taken + 1 < converted.size() ? 2 : 1;
            if (taken + step > static_cast<size_t>(count)) break;
            taken += step;
        }
        std::memcpy(destination, converted.data(), taken);
        destination[taken] = '\0';
        return 0;
    } catch (...) {
        return static_cast<int32_t>(E_OUTOFMEMORY);
    }
}

}  // extern "C"
