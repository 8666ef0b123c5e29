// The setup record's attribute slots, the key table and the attribute-list parser (no Win32 calls).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/logic/narrow_text.h"

namespace kel {

constexpr std::size_t kValueCapacity = 513;  // 512 characters and the terminator
constexpr std::size_t kValueMaxChars = kValueCapacity - 1;

// One attribute of the current request: whether it has a value, and the value in the ANSI code page.
struct AttributeSlot {
    int32_t present;
    char value[kValueCapacity];
};

enum AttributeIndex : int {
    kDsn = 0,
    kDescription = 1,
    kDbq = 2,
    kDictionaryLocation = 3,
    kDataFileLocations = 4,
    kOpenMode = 5,
    kDriver = 6,
    kTranslationDll = 7,
    kTranslationOption = 8,
    kReplicationSystem = 9,
    kKxTranslate = 10,
    kAttributeCount = 11
};

// The eleven slots of one request, indexed by AttributeIndex.
struct SetupRecord {
    AttributeSlot slots[kAttributeCount];

    AttributeSlot& operator[](int index) { return slots[index]; }
    const AttributeSlot& operator[](int index) const { return slots[index]; }
};

// The keys in lookup order; a key's row is its slot index.
extern const char* const AttributeKeyTable[kAttributeCount];

// The longest keyword the parser looks up; a longer one is skipped whatever it spells.
constexpr std::size_t kKeywordLimit = 17;

// Whether a keyword of this many bytes is looked up at all.
constexpr bool IsReadKeywordLength(std::size_t length) { return length <= kKeywordLimit; }

// Index 0..10 of the key equal to keyword ignoring ASCII letter case, or -1.
int LookupAttributeKey(const char* keyword, std::size_t length);
int LookupAttributeKey(const char* keyword);

// Fills record from a double-NUL-terminated list of keyword=value strings; attributes may be null. Values are
// in the given code page.
void ParseAttributes(const char* attributes, SetupRecord& record, const CodePage& page);

// Copies text into the slot and marks it present; a text longer than 512 bytes is cut on a character boundary.
void StoreAttribute(AttributeSlot& slot, const char* text, const CodePage& page);

}  // namespace kel
