// The data source name rule: a letter first, no forbidden character, under the process locale.
#pragma once

namespace kel {

// True when name converts under the current C locale, starts with an alphabetic character and contains
// none of the characters of forbidden (itself converted the same way; a conversion error refuses).
bool IsAcceptableDsnName(const char* name, const char* forbidden);

}  // namespace kel
