// Naming the characters a code page cannot hold, character by character.
#include "dsntool/logic/unheld_escape.h"

#include <cstdio>

namespace kelodbc {

std::u16string EscapeUnheld(std::u16string_view text, const kel::CharacterEncoder& encode) {
    std::u16string out;
    while (!text.empty()) {
        const std::u16string_view character = text.substr(0, kel::Utf16CharUnits(text));
        const char32_t point = kel::Utf16CodePoint(character);
        std::string bytes;
        const bool lone = character.size() == 1 && point >= 0xD800 && point <= 0xDFFF;
        if (!lone && encode(character, bytes)) {
            out += character;
        } else {
            char name[16];
            std::snprintf(name, sizeof name, "<U+%04X>", static_cast<unsigned>(point));
            for (const char* c = name; *c != '\0'; ++c) out += static_cast<char16_t>(*c);
        }
        text.remove_prefix(character.size());
    }
    return out;
}

}  // namespace kelodbc
