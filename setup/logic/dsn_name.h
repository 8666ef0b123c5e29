// The data source name rule: a letter first and no forbidden character, read by character in a code page.
#pragma once

#include <cstddef>

#include "platform/logic/narrow_text.h"

namespace kel {

// Whether one character of the code page (1 or 2 bytes) is a letter.
using LetterTest = bool (*)(const char* character, std::size_t bytes);

// The C runtime's view, for code without the system's: the character converted under the current C locale is
// alphabetic.
bool IsLocaleLetter(const char* character, std::size_t bytes);

// Names of sections the installer keeps beside the data sources' own (the list of data sources among them), in
// any letter case: a data source of such a name would be that section.
bool IsReservedDsnName(const char* name);

// True when the name is not reserved, the first character is a letter, no single-byte character is one of forbidden's (the second byte of a
// two-byte character never counts), and no lead byte stands alone at the end.
bool IsAcceptableDsnName(const char* name, const char* forbidden, const CodePage& page, LetterTest isLetter);

}  // namespace kel
