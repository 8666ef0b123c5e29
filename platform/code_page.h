// The process's ANSI code page as the narrow-text toolkit takes it, described by the system.
#pragma once

#include <string>
#include <string_view>

#include "platform/logic/narrow_text.h"

namespace kel {

// The lead bytes of the process's ANSI code page, asked of the system once.
const CodePage& ProcessCodePage();

// Whether one character of the process's ANSI code page (1 or 2 bytes) converts to one UTF-16 letter: the letter
// test of the setup library's data source name rule.
bool IsProcessCodePageLetter(const char* character, std::size_t bytes);

// The bytes of one UTF-16 character in the process's ANSI code page, exactly: false when the code page has only a
// best-fit or the default character for it, or when the bytes do not give the character back.
bool EncodeInProcessCodePage(std::u16string_view character, std::string& bytes);

}  // namespace kel
