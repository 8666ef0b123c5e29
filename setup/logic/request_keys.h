// Which keys a data source request may give: those the setup library reads, Driver excepted; an unknown one is named
// with the nearest key it reads, since a typo is the likeliest reason for it (no Win32 calls).
#pragma once

#include <string>
#include <vector>

#include "platform/logic/narrow_text.h"
#include "setup/logic/request_check.h"

namespace kel {

// The key the setup library reads from a request that is nearest to key (ASCII letter case ignored; an insertion,
// a removal, a change or two neighbours swapped count one each), or empty when none is near enough to be a typo of
// it: at most one edit for a key of up to four characters, two for a longer one.
std::string NearestReadKey(const std::string& key);

enum class KeyVerdict {
    Read,     // the library reads it: the request checker's rules apply
    Unknown,  // the library drops it from a request; only a caller that stores it itself may keep it
    Refused,  // never taken: Driver, or an unknown key given twice
};

struct KeyCheck {
    KeyVerdict verdict = KeyVerdict::Read;
    std::string reason;  // for Unknown and Refused: one line that names the key and the rule
};

// The first key of the request that is not Read, or a Read verdict when every key is one the library reads.
// Unknown keys are reported only when keepUnknown is false; when it is true they pass, and a second one of the same
// name is Refused (the library's own "given twice" rule covers the keys it reads). Keys longer than the library
// reads are the request checker's to refuse first.
KeyCheck CheckRequestKeys(const std::vector<RequestAttribute>& attributes, bool keepUnknown, const CodePage& page);

}  // namespace kel
