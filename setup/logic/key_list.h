// The key names of a section as the installer lists them (no Win32 calls).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kel {

// The names of a list of NUL-terminated names that ends with an empty name. Nothing is read at or beyond `size`
// bytes: a list the installer cut ends there, and a name cut there is taken as far as it goes.
std::vector<std::string> KeyListNames(const char* list, std::size_t size);

}  // namespace kel
