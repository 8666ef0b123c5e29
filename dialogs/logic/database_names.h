// Reading the engine's list of named databases for the DSN setup dialog (no Win32 calls).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/logic/narrow_text.h"

namespace kel {

// The names to list from a name-list answer of count × 20 bytes: consecutive 20-byte fields, read while the offset is below
// returnedBytes and fewer than count names were taken; a field of 20 bytes has no terminator. Names are text in
// the code page: one that ends inside a character loses that lone lead byte, and names containing the system
// database's name in any letter case, as characters of their own, are left out.
std::vector<std::string> ListableDatabaseNames(const CodePage& page, const char* buffer, uint32_t returnedBytes,
                                               uint32_t count);

// Removes trailing carriage returns, line feeds, tabs and blanks in place.
void TrimTrailingBlanks(char* text);

}  // namespace kel
