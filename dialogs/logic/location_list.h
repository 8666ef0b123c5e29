// Joining the Create database dialog's data file locations into one value (no Win32 calls).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/logic/narrow_text.h"

namespace kel {

// Joins the entries, text in the code page, in their order with ";" between two entries into out (capacity
// bytes, terminator included). An entry that ends inside a character loses that lone lead byte, which would
// otherwise take the ";" after it as its second byte and run two entries together. False, with out emptied,
// when the joined text would not fit: nothing is cut.
bool JoinLocations(const CodePage& page, const std::vector<std::string>& entries, char* out, std::size_t capacity);

}  // namespace kel
