// A wide request's driver description and attributes in the ANSI code page, exactly or not at all (no Win32 calls).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

namespace kel {

// The bytes of one character in the code page, with no best-fit character and no default character; false when the
// code page has no such character.
using CharacterEncoder = std::function<bool(std::u16string_view character, std::string& bytes)>;

// Code units of the UTF-16 character at the start of text: 2 for a surrogate pair, 1 otherwise, 0 when empty.
std::size_t Utf16CharUnits(std::u16string_view text);

// The code point of one UTF-16 character; a lone surrogate is its own value.
char32_t Utf16CodePoint(std::u16string_view character);

// The text in the code page, character by character. A lone surrogate is never held, whatever the encoder says.
// On the first character that is not held, returns false with its code point in unheld; out is then incomplete.
bool EncodeExactly(std::u16string_view text, const CharacterEncoder& encode, std::string& out, char32_t& unheld);

// Which text of the request the code page cannot hold.
enum class UnheldPart { kNone, kDriver, kName, kValue };

struct NarrowRequest {
    UnheldPart unheld = UnheldPart::kNone;
    std::u16string key;      // the key whose value is not held, as the caller spelt it
    char32_t character = 0;  // the first character that is not held
    bool hasDriver = false;
    std::string driver;
    bool hasAttributes = false;
    std::string attributes;  // each keyword=value string NUL-ended, then a NUL
};

// The request as the narrow entry point takes it. Only the strings the narrow parser reads are converted and passed
// on (a known keyword of at most 17 characters, up to the first string without "=" or the empty string); the others
// change nothing there and are left out. A driver or attributes pointer that is null stays null.
NarrowRequest NarrowRequestOf(const char16_t* driver, const char16_t* attributes, const CharacterEncoder& encode);

// The format with "%1".."%9" replaced by the arguments (an argument that is not given is left out) and "%%" by "%".
std::u16string FillArguments(std::u16string_view format, std::initializer_list<std::u16string_view> arguments);

// "U+65E5"; with the glyph, "U+65E5 (日)" (a lone surrogate has no glyph).
std::u16string CharacterName(char32_t character, bool withGlyph);

// The decimal digits of a number, as UTF-16.
std::u16string DecimalText(uint32_t number);

}  // namespace kel
