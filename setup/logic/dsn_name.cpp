// The data source name rule, by character in the code page the name is written in.
#include "setup/logic/dsn_name.h"

#include <cstdlib>
#include <cstring>
#include <cwctype>

#include "platform/logic/narrow_text.h"

namespace kel {

bool IsLocaleLetter(const char* character, std::size_t bytes) {
    wchar_t wide = 0;
    std::mbtowc(nullptr, nullptr, 0);
    return std::mbtowc(&wide, character, bytes) == static_cast<int>(bytes) &&
           std::iswalpha(static_cast<std::wint_t>(wide));
}

namespace {

constexpr const char* kReservedNames[] = {"ODBC Data Sources", "ODBC File DSN", "ODBC"};

}  // namespace

bool IsReservedDsnName(const char* name) {
    if (name == nullptr) return false;
    for (const char* reserved : kReservedNames) {
        if (SameIgnoringAsciiCase(name, reserved)) return true;
    }
    return false;
}

bool IsAcceptableDsnName(const char* name, const char* forbidden, const CodePage& page, LetterTest isLetter) {
    if (name == nullptr || forbidden == nullptr || name[0] == '\0' || IsReservedDsnName(name)) return false;
    if (!isLetter(name, CharBytes(page, name))) return false;
    for (const char* c = name; *c != '\0';) {
        const std::size_t bytes = CharBytes(page, c);
        if (bytes == 1 && page.lead[static_cast<unsigned char>(*c)]) return false;  // cut off at the end
        if (bytes == 1 && std::strchr(forbidden, *c) != nullptr) return false;
        c += bytes;
    }
    return true;
}

}  // namespace kel
