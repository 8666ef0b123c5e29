// The library's door: what every request must be before anything of it is read or changed, whoever makes it
// (no Win32 calls).
#pragma once

#include <string>

#include "platform/logic/narrow_text.h"
#include "setup/logic/dsn_name.h"
#include "setup/logic/request_check.h"

namespace kel {

enum class DoorRule : uint8_t {
    Passed,
    NameMissing,   // no name, or an empty one, where the request needs one
    Name,          // the name breaks DoorVerdict::name's rule
    ValueTooLong,  // a value the record cannot hold whole
};

struct DoorVerdict {
    DoorRule rule = DoorRule::Passed;
    DsnNameRule name = DsnNameRule::Accepted;  // Name: the rule broken
    std::string key;                           // ValueTooLong: the key as the request spells it
};

// The request's attribute list (as the record's parser reads it: up to a string without "=", keys of at most
// 17 bytes that the library knows, the last of a key given twice) held to the door's rules: every value at most
// 512 bytes, and the name by CheckDsnNameRule. A removal needs a name; a save without a window too, and one with a
// window only when it names one (the dialog asks for it otherwise).
DoorVerdict CheckAtDoor(const char* attributes, bool removal, bool withWindow, const char* forbidden,
                        const CodePage& page, LetterTest isLetter);

}  // namespace kel
