// Pure text work of the class library: UTF-8 encoding, timestamps, lock names, bundle files and code page names.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kt {
namespace logic {

// Appends the UTF-8 form of `count` UTF-16 units to `out`. A high surrogate at the end is kept in `pending` (0 when
// none) to pair with the next call's first unit; unpaired surrogates become U+FFFD.
void EncodeUtf8(const wchar_t* text, size_t count, wchar_t* pending, std::string* out);
// Ends a text: a high surrogate still pending becomes U+FFFD.
void FinishUtf8(wchar_t* pending, std::string* out);

// "YYYY-MM-DD HH:MM:SS.mmm".
std::wstring FormatTimestamp(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                             unsigned second, unsigned millisecond);

// The kernel object name of the lock of a file, from its full path already folded to upper case: the same path
// always gives the same name, and the name has no backslash beyond its namespace prefix.
std::wstring FileLockName(const std::wstring& upperFullPath);

// key=value lines; a UTF-8 byte order mark, blank lines and lines starting with '#' are skipped, blanks around keys
// and values trimmed, CR LF and LF both end a line. A line without '=' is skipped.
std::vector<std::pair<std::wstring, std::wstring>> ParseProperties(const std::wstring& text);

// A code page's list name: its number, a blank and the system's description without the number and parentheses
// the description may start with ("1252  (ANSI - Latin I)" gives "1252 ANSI - Latin I").
std::wstring CodePageDisplayName(uint32_t codePage, const std::wstring& systemName);

}  // namespace logic
}  // namespace kt
