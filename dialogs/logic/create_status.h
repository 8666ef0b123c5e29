// Which message the Create database dialog shows for a create request's engine status (no Win32 calls).
#pragma once

#include <cstdint>

namespace kel {

enum class MessageIcon { Information, Warning, Error };

struct CreateStatusMessage {
    uint32_t stringId;
    MessageIcon icon;
    bool appendStatusText;  // the status text lookup's text follows the string directly
};

// The message for a non-zero status; bound tells whether a bound database was asked for.
CreateStatusMessage MessageForCreateStatus(uint32_t status, bool bound);

}  // namespace kel
