// The door's rules over a request's raw attribute list, read as the record's parser reads it.
#include "setup/logic/request_gate.h"

#include <cstring>

#include "setup/logic/attributes.h"

namespace kel {

DoorVerdict CheckAtDoor(const char* attributes, bool removal, bool withWindow, const char* forbidden,
                        const CodePage& page, LetterTest isLetter) {
    const char* name = nullptr;
    for (const char* s = attributes; s != nullptr && *s != '\0'; s += std::strlen(s) + 1) {
        // '=' is never the second byte of a two-byte character in the code pages the library runs in.
        const char* equals = std::strchr(s, '=');
        if (equals == nullptr) break;
        const std::size_t keywordLength = static_cast<std::size_t>(equals - s);
        if (!IsReadKeywordLength(keywordLength)) continue;
        const int index = LookupAttributeKey(s, keywordLength);
        if (index < 0) continue;
        if (std::strlen(equals + 1) > kValueMaxChars) {
            DoorVerdict verdict;
            verdict.rule = DoorRule::ValueTooLong;
            verdict.key.assign(s, keywordLength);
            return verdict;
        }
        if (index == kDsn) name = equals + 1;
    }
    DoorVerdict verdict;
    if (name == nullptr || *name == '\0') {
        if (removal || !withWindow) verdict.rule = DoorRule::NameMissing;
        return verdict;
    }
    verdict.name = CheckDsnNameRule(name, forbidden, page, isLetter).rule;
    if (verdict.name != DsnNameRule::Accepted) verdict.rule = DoorRule::Name;
    return verdict;
}

}  // namespace kel
