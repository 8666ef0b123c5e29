// Narrow text in a given ANSI code page: cutting, finding and scanning by character, never inside one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kel {

// Which bytes of a code page begin a two-byte character. Single-byte pages have none.
struct CodePage {
    uint32_t id = 0;
    uint32_t maxCharBytes = 1;
    bool lead[256] = {};
};

// A page without lead bytes (1252 and the like).
CodePage SingleByteCodePage(uint32_t id);

// The lead bytes this library knows without asking the system: 932 (Shift-JIS), any other id single-byte.
// The Windows side describes the process's page from the system instead; tests and fuzzers use this.
CodePage BuiltInCodePage(uint32_t id);

// Bytes of the character at text (1, or 2 for a lead byte followed by a byte that is not the terminator);
// 0 at the terminator. A lead byte just before the terminator counts as one byte.
std::size_t CharBytes(const CodePage& page, const char* text);

// The longest prefix of the terminated text that is at most maxBytes long and ends on a character boundary.
std::size_t CutLength(const CodePage& page, const char* text, std::size_t maxBytes);

// Copies as much of text as fits capacity - 1 bytes without splitting a character, and terminates it.
// Returns the bytes copied. Nothing is written when capacity is 0; a null text copies as empty.
std::size_t CopyCut(const CodePage& page, char* out, std::size_t capacity, const char* text);

// The text cut to at most maxBytes on a character boundary.
std::string CutText(const CodePage& page, const std::string& text, std::size_t maxBytes);

// The first character of text that is the single byte c (never the second byte of a two-byte character),
// or null.
const char* FindChar(const CodePage& page, const char* text, char c);

// The last such character, or null.
const char* FindLastChar(const CodePage& page, const char* text, char c);

// The first character of text that is one of the single bytes of set, or null.
const char* FindAnyChar(const CodePage& page, const char* text, const char* set);

// The most characters an edit field may take so that its text always fits a buffer of capacity bytes
// (terminator included), whatever characters are typed.
std::size_t EditLimitChars(const CodePage& page, std::size_t capacity);

// Whether the text ends inside a two-byte character (its last byte is a lead byte standing alone).
bool EndsInsideCharacter(const CodePage& page, const char* text, std::size_t length);

// An ASCII capital as its small letter; any other byte as it is, whatever the locale.
inline char FoldAsciiLetter(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether two texts are equal but for the letter case of ASCII letters, byte by byte. Exact when either is ASCII
// (keywords, key names, the installer's own names): a lead byte is above 0x7F and equals no ASCII byte, so a
// trail byte is only ever compared with a trail byte.
bool SameIgnoringAsciiCase(std::string_view a, std::string_view b);

}  // namespace kel
