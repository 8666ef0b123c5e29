// The data source name rule, on the C runtime's multibyte conversion and wide character classes.
#include "setup/logic/dsn_name.h"

#include <cstdlib>
#include <cwctype>

#include "setup/logic/attributes.h"

namespace kel {

namespace {

// Converts at most 512 characters; false on an invalid multibyte sequence.
bool ToWide(const char* text, wchar_t (&out)[kValueCapacity]) {
    const std::size_t n = std::mbstowcs(out, text, kValueMaxChars);
    if (n == static_cast<std::size_t>(-1)) return false;
    out[n < kValueMaxChars ? n : kValueMaxChars] = L'\0';
    return true;
}

}  // namespace

bool IsAcceptableDsnName(const char* name, const char* forbidden) {
    wchar_t wideName[kValueCapacity];
    if (name == nullptr || !ToWide(name, wideName)) return false;
    if (!std::iswalpha(static_cast<std::wint_t>(wideName[0]))) return false;
    wchar_t wideForbidden[kValueCapacity];
    if (forbidden == nullptr || !ToWide(forbidden, wideForbidden)) return false;
    for (const wchar_t* c = wideName; *c != L'\0'; ++c) {
        for (const wchar_t* f = wideForbidden; *f != L'\0'; ++f) {
            if (*c == *f) return false;
        }
    }
    return true;
}

}  // namespace kel
