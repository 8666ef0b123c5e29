// Reading a section of odbc.ini whole and changing its keys, through the installer binding.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "setup/logic/dsn_save.h"

namespace kel {

// Reads one value whole; false when the key is absent from the value's type or cannot be read as text.
bool ReadValue(const char* section, const char* key, std::string& value);

// Every key of a section with its value, in stored order.
StoredSection ReadSection(const char* section);

// The names of a section's keys, in stored order.
std::vector<std::string> SectionKeyNames(const char* section);

bool Apply(const char* section, const KeyChange& change);

// Makes the changes in order; the number made before the first that failed, or all of them.
std::size_t ApplyAll(const char* section, const std::vector<KeyChange>& changes);

// Puts a data source back as it was stored: its entry, then its keys. False when any of it failed.
bool RestoreSection(const char* section, const char* driver, const StoredSection& keys);

}  // namespace kel
