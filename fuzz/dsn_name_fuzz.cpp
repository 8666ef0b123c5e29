// Fuzzes the data source name rule in code page 932 and a single-byte page against glibc's own conversion of the
// whole name: where glibc reads the name as valid text, both must agree on the first letter and forbidden marks.
#include <fuzzer/FuzzedDataProvider.h>

#include <iconv.h>

#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cwctype>
#include <string>

#include "setup/logic/dsn_name.h"

namespace {

constexpr char kForbidden[] = "[]{}()?*=!@,;";

// The wide characters of text in code page 932, or false when glibc cannot convert it.
bool Convert932(const char* text, std::size_t bytes, std::wstring& out) {
    static iconv_t cd = iconv_open("WCHAR_T", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) std::abort();
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    wchar_t wide[600];
    char* inp = const_cast<char*>(text);
    std::size_t inLeft = bytes;
    char* outp = reinterpret_cast<char*>(wide);
    std::size_t outLeft = sizeof wide;
    if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0) return false;
    out.assign(wide, (sizeof wide - outLeft) / sizeof(wchar_t));
    return true;
}

bool Letter932(const char* character, std::size_t bytes) {
    std::wstring wide;
    return Convert932(character, bytes, wide) && wide.size() == 1 && std::iswalpha(static_cast<wint_t>(wide[0]));
}

bool Latin1Letter(const char* character, std::size_t) {
    return std::iswalpha(static_cast<wint_t>(static_cast<unsigned char>(character[0]))) != 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Wide character classes by Unicode, as the Windows side classifies the converted character.
    if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 512) return 0;
    const std::string name(reinterpret_cast<const char*>(data), size);
    static const kel::CodePage shiftJis = kel::BuiltInCodePage(932);
    static const kel::CodePage latin1 = kel::SingleByteCodePage(1252);
    const bool accepted932 = kel::IsAcceptableDsnName(name.c_str(), kForbidden, shiftJis, Letter932);
    const bool acceptedLatin1 = kel::IsAcceptableDsnName(name.c_str(), kForbidden, latin1, Latin1Letter);

    const std::size_t length = name.find('\0') == std::string::npos ? name.size() : name.find('\0');
    // The installer's own section names, in any ASCII letter case, are never data source names.
    std::string folded = name.substr(0, length);
    for (char& c : folded) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    const bool reserved = folded == "odbc data sources" || folded == "odbc file dsn" || folded == "odbc";
    if (reserved && (accepted932 || acceptedLatin1)) std::abort();
    if (reserved) return 0;
    std::wstring wide;
    if (Convert932(name.c_str(), length, wide)) {
        const bool expected = !wide.empty() && std::iswalpha(static_cast<wint_t>(wide[0])) &&
                              wide.find_first_of(L"[]{}()?*=!@,;") == std::wstring::npos;
        if (accepted932 != expected) std::abort();
    }
    // In a single-byte page every byte is a character: the rule is the plain byte rule.
    const std::string text = name.substr(0, length);
    const bool expectedLatin1 = !text.empty() && Latin1Letter(text.c_str(), 1) &&
                                text.find_first_of(kForbidden) == std::string::npos;
    if (acceptedLatin1 != expectedLatin1) std::abort();
    return 0;
}
