// Character steps through narrow text of a given ANSI code page, so that a trail byte is never read as a delimiter.
#pragma once

#include <cstddef>
#include <string>

namespace kelodbc {

// True when c starts a two-byte character in codePage (932, 936, 949 and 950 have such characters).
bool IsLeadByte(unsigned char c, unsigned codePage);

// The index just past the character that starts at i (never past the end of text).
std::size_t NextChar(const std::string& text, std::size_t i, unsigned codePage);

// The index of the first character c at or after from, or npos; c must be a single-byte character.
std::size_t FindChar(const std::string& text, char c, std::size_t from, unsigned codePage);

}  // namespace kelodbc
