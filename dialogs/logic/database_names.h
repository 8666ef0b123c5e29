// Reading the engine's list of named databases for the DSN setup dialog (no Win32 calls).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kel {

// The names to list from a name-list answer of count × 20 bytes: consecutive 20-byte fields, read while the offset is below
// returnedBytes and fewer than count names were taken; a field of 20 characters has no terminator. Names
// containing the system database's name in any letter case are left out.
std::vector<std::string> ListableDatabaseNames(const char* buffer, uint32_t returnedBytes, uint32_t count);

// Removes trailing carriage returns, line feeds, tabs and blanks in place.
void TrimTrailingBlanks(char* text);

}  // namespace kel
