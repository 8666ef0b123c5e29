// Reading a section of odbc.ini whole through the installer binding.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "setup/logic/save_journal.h"

namespace kel {

// Reads one value whole; false when the key is absent from the value's type or cannot be read as text.
bool ReadValue(const char* section, const char* key, std::string& value);

// The named keys of a section with their values, in the order given, each value read through the installer.
StoredSection ReadKeys(const char* section, const std::vector<std::string>& names);

// The names of a section's keys, in stored order.
std::vector<std::string> SectionKeyNames(const char* section);

}  // namespace kel
