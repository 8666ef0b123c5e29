// Joining the Create database dialog's data file locations into one value (no Win32 calls).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kel {

// Joins the entries in their order with ";" between two entries into out (capacity bytes, terminator
// included). False, with out emptied, when the joined text would not fit: nothing is cut.
bool JoinLocations(const std::vector<std::string>& entries, char* out, std::size_t capacity);

}  // namespace kel
