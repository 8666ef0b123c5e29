// Message boxes and texts of the setup core, from the library's string table.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace kel {

// The buffer a formatted message is shown from: 1024 bytes and the terminator.
constexpr int kMessageCapacity = 1025;

// The string with the given id in the user's language, or empty.
std::string SetupString(UINT id);

// The string with the given id in English, whatever the user's language; used for the installer error queue.
std::string SetupStringEnglish(UINT id);

// A format with one text argument ("%s"), as a buffer of kMessageCapacity bytes holds it, cut by character.
std::string FormatWithText(const std::string& format, const char* argument);

// The status text of an engine status (at most 250 characters).
std::string StatusText(uint32_t status);

// Posts the out-of-memory reason for a request without a window, as a record that cannot be allocated does. The
// post itself allocates and may fail in turn; the caller then has FALSE alone, which is all that is left.
void ReportOutOfMemory(HWND parent) noexcept;

// Runs an exported request so that nothing thrown reaches the installer. What can throw there is an allocation
// (the request's scopes have already undone what they did), so the caller hears the out-of-memory reason.
template <typename Request>
BOOL GuardedRequest(HWND parent, Request&& request) noexcept {
    try {
        return request();
    } catch (...) {
        ReportOutOfMemory(parent);
        return FALSE;
    }
}

int ShowSetupMessage(HWND owner, const std::string& text, const char* caption, UINT flags);

}  // namespace kel
