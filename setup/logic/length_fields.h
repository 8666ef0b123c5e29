// Texts joined into one string, each led by its length in bytes and ':', and taken apart again.
#pragma once

#include <cstddef>
#include <string>

namespace kel {

// Fields are counted in bytes, not characters: the string is read back as the same bytes, so nothing in a field
// is ever scanned for a separator, whatever the code page.
inline void AppendField(std::string& out, const std::string& field) {
    out += std::to_string(field.size());
    out += ':';
    out += field;
}

// The next field at `at`, which moves past it; false for anything AppendField could not have written.
inline bool NextField(const std::string& text, std::size_t& at, std::string& field) {
    std::size_t length = 0, digits = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        if (++digits > 7) return false;
        length = length * 10 + static_cast<std::size_t>(text[at] - '0');
        ++at;
    }
    if (digits == 0 || at >= text.size() || text[at] != ':') return false;
    ++at;
    if (length > text.size() - at) return false;
    field.assign(text, at, length);
    at += length;
    return true;
}

}  // namespace kel
