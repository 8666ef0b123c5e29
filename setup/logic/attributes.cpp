// Attribute-list parsing into the setup record.
#include "setup/logic/attributes.h"

#include <cstring>

#include "platform/logic/narrow_text.h"

namespace kel {

const char* const AttributeKeyTable[kAttributeCount] = {
    "DSN",
    "Description",
    "DBQ",
    "Dictionary Location",
    "Data file locations",
    "OpenMode",
    "Driver",
    "TranslationDLL",
    "TranslationOption",
    "ReplicationSystem",
    "KxTranslate",
};

int LookupAttributeKey(const char* keyword, std::size_t length) {
    if (keyword == nullptr) return -1;
    for (int i = 0; i < kAttributeCount; ++i) {
        if (SameIgnoringAsciiCase(std::string_view(keyword, length), AttributeKeyTable[i])) return i;
    }
    return -1;
}

int LookupAttributeKey(const char* keyword) {
    return keyword == nullptr ? -1 : LookupAttributeKey(keyword, std::strlen(keyword));
}

void StoreAttribute(AttributeSlot& slot, const char* text, const CodePage& page) {
    CopyCut(page, slot.value, sizeof slot.value, text);
    slot.present = 1;
}

void ParseAttributes(const char* attributes, SetupRecord& record, const CodePage& page) {
    if (attributes == nullptr) return;
    for (const char* s = attributes; *s != '\0'; s += std::strlen(s) + 1) {
        const char* equals = std::strchr(s, '=');
        if (equals == nullptr) return;  // a string without "=" ends the list
        const std::size_t keywordLength = static_cast<std::size_t>(equals - s);
        if (!IsReadKeywordLength(keywordLength)) continue;
        const int index = LookupAttributeKey(s, keywordLength);
        if (index < 0) continue;
        StoreAttribute(record[index], equals + 1, page);
    }
}

}  // namespace kel
