// Text for a record that is kept in the ANSI code page (the installer's log): each character the code page cannot
// hold is named as <U+XXXX> instead of being written as '?' (no Win32 calls).
#pragma once

#include <string>
#include <string_view>

#include "setup/logic/wide_request.h"

namespace kelodbc {

// The text with every character encode does not hold (a lone surrogate included) written as <U+XXXX>.
std::u16string EscapeUnheld(std::u16string_view text, const kel::CharacterEncoder& encode);

}  // namespace kelodbc
