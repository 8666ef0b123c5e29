// Which log entries also go to the OS event log, and as what event type (no Win32 calls).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kel {

// Values of an event record's type, as the Windows event log defines them.
constexpr uint16_t kOsEventError = 0x0001;
constexpr uint16_t kOsEventWarning = 0x0002;
constexpr uint16_t kOsEventInformation = 0x0004;

// The one event id every record carries.
constexpr uint32_t kOsEventId = 1000;

// Destinations taken by EventLogger::logToDestination.
constexpr int32_t kLogToNodx = 1;
constexpr int32_t kLogToOs = 2;
constexpr int32_t kLogToAll = 3;

// Event type for a level: warning for 2, error for 4, information for 1 and anything else.
uint16_t OsEventTypeForLevel(int32_t level);

// The "logTo" text stored for a destination, or nothing for a value other than 1, 2 and 3.
std::optional<std::u16string_view> LogToTextForDestination(int32_t destination);

// Whether an entry being formatted is reported: with a "logTo" field only for "LOG_OS" and "LOG_ALL" exactly,
// without one only at level 4; never for an empty message.
bool ShouldReportOsEvent(std::optional<std::u16string_view> logTo, int32_t level, std::u16string_view message);

}  // namespace kel
