// Lead-byte ranges of the double-byte ANSI code pages and character-wise search.
#include "dsntool/logic/ansi_chars.h"

namespace kelodbc {

// Steps through narrow text by whole characters, with FindChar built on NextChar and NextChar on
// this lead-byte test.
bool IsLeadByte(unsigned char c, unsigned codePage) {
    switch (codePage) {
        case 932:
            return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
        case 936:
        case 949:
        case 950:
            return c >= 0x81 && c <= 0xFE;
        default:
            return false;
    }
}

std::size_t NextChar(const std::string& text, std::size_t i, unsigned codePage) {
    if (i >= text.size()) return text.size();
    // A lead byte that ends the text counts as one byte, which keeps the step inside the string.
    const bool pair = IsLeadByte(static_cast<unsigned char>(text[i]), codePage) && i + 1 < text.size();
    return i + (pair ? 2 : 1);
}

std::size_t FindChar(const std::string& text, char c, std::size_t from, unsigned codePage) {
    // In code page 932 the pair 0x95 0x5C is stepped over whole, so its 0x5C never matches a
    // backslash.
    for (std::size_t i = from; i < text.size(); i = NextChar(text, i, codePage)) {
        if (text[i] == c) return i;
    }
    return std::string::npos;
}

}  // namespace kelodbc
