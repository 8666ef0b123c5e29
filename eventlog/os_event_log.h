// The OS event log writer: reports selected log entries as events of the source "Morvex Kel".
#pragma once

#include <cstdint>

#include "platform/ktobj.h"

namespace kel {

extern const wchar_t kOsEventSource[];

// Reports the entry when its "logTo" field says so, or, without the field, when it is an error.
void RouteToOsEventLog(kt::log::ILogEntry* entry, const kt::String& message, int32_t level, uint16_t category);

// Reports one event with the message as its one string; an empty message, or a source that cannot be opened,
// reports nothing.
void ReportOsEvent(const kt::String& message, int32_t level, uint16_t category);

}  // namespace kel
