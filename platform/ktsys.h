// Declarations of the maker's core services library ktsys.dll: registry, files, directories, libraries, process and strings.
#pragma once

#include <cstdint>

// The Windows API calling convention, spelled without <windows.h> so that any file may include this header.
#ifndef KTAPI
#define KTAPI __stdcall
#endif

// Opaque handles handed out by the library; a failed open leaves the caller's handle untouched.
typedef void* KTLibHandle;
typedef void* KTFileHandle;
typedef void* KTDirHandle;

// Registry root selectors.
constexpr int32_t KT_ROOT_LOCAL_MACHINE = 1;
constexpr int32_t KT_ROOT_CURRENT_USER = 4;

// Value type code for text in KTRegistrySetValue (the only type this system stores).
constexpr uint32_t KT_REG_TEXT = 0;

// Results beyond 0 (success), HRESULT style.
constexpr int32_t KT_E_FAIL = static_cast<int32_t>(0x80004005u);
constexpr int32_t KT_E_POINTER = static_cast<int32_t>(0x80004003u);
constexpr int32_t KT_E_INVALIDARG = static_cast<int32_t>(0x80070057u);
constexpr int32_t KT_E_ACCESSDENIED = static_cast<int32_t>(0x80070005u);
constexpr int32_t KT_E_ALREADY_EXISTS = static_cast<int32_t>(0x800700B7u);
constexpr int32_t KT_E_MORE_DATA = static_cast<int32_t>(0x800700EAu);
constexpr int32_t KT_E_NOT_FOUND = static_cast<int32_t>(0x80070002u);

// File access flag for KTFileOpen.
constexpr uint32_t KT_FILE_READ = 0x80000000u;

extern "C" {

// Reads a text value. `size` is the buffer's size in bytes on entry and the bytes stored, terminator included, on
// success; a value that does not fit fails with KT_E_MORE_DATA, copies nothing and leaves the size needed in `size`.
// `type` (may be null) receives KT_REG_TEXT for a text value.
int32_t KTAPI KTRegistryGetValue(int32_t root, const wchar_t* keyPath, const wchar_t* valueName, uint32_t* type,
                                 void* buffer, uint32_t* size);

// Stores a text value of `size` bytes (no terminator counted), creating the key when missing.
int32_t KTAPI KTRegistrySetValue(int32_t root, const wchar_t* keyPath, const wchar_t* valueName, uint32_t type,
                                 const void* data, uint32_t size);

// Opens a library by path, or by bare file name through the platform's library search order.
int32_t KTAPI KTLibOpen(const wchar_t* path, KTLibHandle* handle);
// Resolves an export by its wide name; `entry` is left unchanged when there is no such export.
int32_t KTAPI KTLibGetSymbol(KTLibHandle handle, const wchar_t* name, void** entry);
int32_t KTAPI KTLibClose(KTLibHandle handle);

// Opens an existing file; `access` is KT_FILE_READ, `mode` 0.
int32_t KTAPI KTFileOpen(const wchar_t* path, uint32_t access, uint32_t mode, KTFileHandle* handle);
int32_t KTAPI KTFileClose(KTFileHandle handle);

// Opens an existing directory (0 only when the path is a directory).
int32_t KTAPI KTDirOpen(const wchar_t* path, KTDirHandle* handle);
int32_t KTAPI KTDirClose(KTDirHandle handle);
// Creates one directory: 0, KT_E_ALREADY_EXISTS, KT_E_ACCESSDENIED or another failure code.
int32_t KTAPI KTDirCreate(const wchar_t* path, uint32_t permissions);

// Host name into `buffer` of `capacity` characters, terminator included; a name that does not fit fails.
int32_t KTAPI KTGetHostName(wchar_t* buffer, uint32_t capacity);
uint32_t KTAPI KTProcessGetID(void);

// Wide strings: length in characters; copy and append return the destination; searches return null when absent.
uint32_t KTAPI KTStrLenW(const wchar_t* text);
wchar_t* KTAPI KTStrCpyW(wchar_t* destination, const wchar_t* source);
wchar_t* KTAPI KTStrCatW(wchar_t* destination, const wchar_t* source);
wchar_t* KTAPI KTStrChrW(const wchar_t* text, wchar_t ch);
wchar_t* KTAPI KTStrRChrW(const wchar_t* text, wchar_t ch);
wchar_t* KTAPI KTStrStrW(const wchar_t* text, const wchar_t* part);

// Narrow strings (ANSI code page).
uint32_t KTAPI KTStrLenA(const char* text);
char* KTAPI KTStrCpyA(char* destination, const char* source);
// 0 when equal ignoring letter case; otherwise negative or positive like strcmp.
int32_t KTAPI KTStrICmpA(const char* a, const char* b);

// Converts `source` up to its terminator into the ANSI code page: at most `count` bytes, never splitting a
// double-byte character, then a terminator (so `destination` holds count + 1 bytes). Truncation is not a failure.
int32_t KTAPI KTUnicodeToAnsi(char* destination, const wchar_t* source, int32_t count);

}  // extern "C"
