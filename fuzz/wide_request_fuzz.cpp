// Fuzzes the wide request's conversion: any UTF-16 units, ended as the installer ends a list, against a code page
// holding ASCII and a block of two-byte characters. What passes on parses, holds no "?" the caller did not send, and
// a refusal names a character of the input that the page does not hold.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "setup/logic/attributes.h"
#include "setup/logic/wide_request.h"

namespace {

// ASCII as itself; U+3000..U+30FF as two bytes whose second may be any ASCII delimiter; nothing else.
bool Page(std::u16string_view character, std::string& bytes) {
    if (character.size() != 1) return false;
    const char16_t c = character[0];
    if (c < 0x80) {
        bytes.assign(1, static_cast<char>(c));
        return true;
    }
    if (c >= 0x3000 && c <= 0x30FF) {
        bytes = {static_cast<char>(0x81 + ((c >> 6) & 0x3)), static_cast<char>(0x40 + (c & 0x3F))};
        return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<char16_t> units;
    for (std::size_t i = 0; i + 1 < size; i += 2) units.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    const std::size_t questions = static_cast<std::size_t>(std::count(units.begin(), units.end(), u'?'));
    units.push_back(u'\0');
    units.push_back(u'\0');
    const std::u16string driver(u"Kel");
    const kel::NarrowRequest request = kel::NarrowRequestOf(driver.c_str(), units.data(), Page);
    if (request.unheld == kel::UnheldPart::kNone) {
        const std::string& list = request.attributes;
        if (list.empty() || list.back() != '\0') std::abort();
        if (static_cast<std::size_t>(std::count(list.begin(), list.end(), '?')) > questions) std::abort();
        kel::SetupRecord record;
        std::memset(&record, 0, sizeof record);
        kel::ParseAttributes(list.c_str(), record, kel::BuiltInCodePage(932));
        for (const char* s = list.c_str(); *s != '\0'; s += std::strlen(s) + 1) {
            const char* equals = std::strchr(s, '=');
            if (equals == nullptr || kel::LookupAttributeKey(s, static_cast<std::size_t>(equals - s)) < 0) std::abort();
        }
        return 0;
    }
    if (request.unheld == kel::UnheldPart::kDriver) std::abort();
    std::string bytes;
    const char32_t c = request.character;
    if (c < 0x10000 && Page(std::u16string(1, static_cast<char16_t>(c)), bytes) &&
        !(c >= 0xD800 && c <= 0xDFFF)) {
        std::abort();  // the page holds the character it was refused for
    }
    return 0;
}
