// The process's ANSI code page as the narrow-text toolkit takes it, described by the system.
#pragma once

#include "platform/logic/narrow_text.h"

namespace kel {

// The lead bytes of the process's ANSI code page, asked of the system once.
const CodePage& ProcessCodePage();

}  // namespace kel
