// Message texts with one text argument, composed in a fixed buffer size (no Win32 calls).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/logic/narrow_text.h"

namespace kel {

// The format with every "%s" replaced by the argument (empty when null) and every "%%" by "%"; any other "%"
// stays as it is. The result is cut to capacity - 1 bytes, as a buffer of `capacity` bytes holds it, and never
// inside a two-byte character of the code page.
std::string FormatMessageText(std::string_view format, const char* argument, std::size_t capacity,
                              const CodePage& page);

}  // namespace kel
