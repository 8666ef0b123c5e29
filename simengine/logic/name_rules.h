// Database name rules and the case-insensitive comparison of names and dictionary locations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelsim {

// Longest database name, in bytes: one 20-byte field of the name list.
constexpr std::size_t kMaxNameLength = 20;

// Tells whether a byte starts a two-byte character in the engine's code page. Letter case is folded only in
// single-byte characters, so that a trail byte that happens to be a letter is never changed.
using LeadBytePredicate = bool (*)(std::uint8_t);

// No multibyte characters: every byte is a character of its own.
bool NoLeadBytes(std::uint8_t);

// ASCII letters folded to upper case, byte for byte; a folded text has the length of the original.
std::string FoldCase(std::string_view text, LeadBytePredicate isLead);

bool NamesEqual(std::string_view a, std::string_view b, LeadBytePredicate isLead);

// 1 to 20 bytes, no control character, none of \ / : * ? " < > | outside a two-byte character, no leading or
// trailing blank, and no two-byte character cut off at the end.
bool IsValidDatabaseName(std::string_view name, LeadBytePredicate isLead);

// True when the text's last character is '\' or '/' (a trail byte of a two-byte character does not count).
bool EndsWithSeparator(std::string_view text, LeadBytePredicate isLead);

// `directory`, a '\' unless it ends with a separator, and `file`.
std::string JoinPath(std::string_view directory, std::string_view file, LeadBytePredicate isLead);

// The form in which two dictionary locations are compared: '/' as '\', trailing separators removed, case folded.
std::string DictionaryKey(std::string_view location, LeadBytePredicate isLead);

}  // namespace kelsim
