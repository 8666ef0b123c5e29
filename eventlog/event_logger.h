// The event logger interface: open a handle on the Kel log file for one component, write entries, release it.
#pragma once

#include <windows.h>

#include <cstdint>

namespace kel {

// Levels of an entry; any other value is written with a blank type column.
constexpr int32_t kLogInformation = 1;
constexpr int32_t kLogWarning = 2;
constexpr int32_t kLogError = 4;

// The record behind an open handle; a null handle pointer means the handle is not open.
struct EventLoggerHandle;

// Opens the handle (or adds a share to an open one). Any text may be null: no bundle, component "UNKNOWN",
// file "kel.log". Returns S_OK or E_FAIL; on E_FAIL the handle is null.
HRESULT EventLoggerCreate(EventLoggerHandle** handle, const wchar_t* bundleName, const wchar_t* componentName,
                          const wchar_t* fileName);

// Writes one entry; `message` is narrow text in the ANSI code page. E_FAIL for a null handle or a failed write.
HRESULT EventLoggerWrite(EventLoggerHandle* handle, int32_t level, const char* message);

// Drops one share; the last one closes the log file and sets the handle to null. Always S_OK.
HRESULT EventLoggerRelease(EventLoggerHandle** handle);

}  // namespace kel
