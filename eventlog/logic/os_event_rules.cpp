// Which log entries also go to the OS event log, and as what event type.
#include "eventlog/logic/os_event_rules.h"

#include "eventlog/logic/log_format.h"

namespace kel {

uint16_t OsEventTypeForLevel(int32_t level) {
    if (level == kLevelWarning) return kOsEventWarning;
    if (level == kLevelError) return kOsEventError;
    return kOsEventInformation;
}

std::optional<std::u16string_view> LogToTextForDestination(int32_t destination) {
    switch (destination) {
        case kLogToNodx:
            return u"LOG_NODX";
        case kLogToOs:
            return u"LOG_OS";
        case kLogToAll:
            return u"LOG_ALL";
        default:
            return std::nullopt;
    }
}

bool ShouldReportOsEvent(std::optional<std::u16string_view> logTo, int32_t level, std::u16string_view message) {
    if (message.empty()) return false;
    if (logTo) return *logTo == u"LOG_OS" || *logTo == u"LOG_ALL";
    return level == kLevelError;
}

}  // namespace kel
