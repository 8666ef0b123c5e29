// The OS event log writer: reports selected log entries as events of the source "Morvex Kel".
#include "eventlog/os_event_log.h"

#include <windows.h>

#include <optional>
#include <string_view>

#include "eventlog/logic/os_event_rules.h"
#include "platform/handles.h"

namespace kel {

const wchar_t kOsEventSource[] = L"Morvex Kel";

namespace {

std::u16string_view View(const kt::String& text) {
    return std::u16string_view(reinterpret_cast<const char16_t*>(text.getData()),
                               static_cast<std::size_t>(text.getLength()));
}

}  // namespace

void RouteToOsEventLog(kt::log::ILogEntry* entry, const kt::String& message, int32_t level, uint16_t category) {
    const kt::String logToField(L"logTo");
    // Owns the text that logToText only points into, so it has to live until ShouldReportOsEvent
    // has returned.
    std::optional<kt::String> logTo;
    if (entry->hasField(logToField)) {
        const auto value = kt::Reference<kt::Object>::adopt(entry->getField(logToField));
        // A field with a null value becomes an empty text, not an absent field: such an entry is
        // not reported even at level 4, while an error without the field is.
        logTo = value ? value->toString() : kt::String();
    }
    std::optional<std::u16string_view> logToText;
    if (logTo) logToText = View(*logTo);
    if (ShouldReportOsEvent(logToText, level, View(message))) ReportOsEvent(message, level, category);
}

void ReportOsEvent(const kt::String& message, int32_t level, uint16_t category) {
    if (message.getLength() == 0) return;
    UniqueEventSource source(RegisterEventSourceW(nullptr, kOsEventSource));
    if (!source) return;
    // ReportEventW reads each string up to its terminating zero, so the message data must have
    // one. The single element matches the count of 1 passed below.
    const wchar_t* strings[] = {message.getData()};
    // The result is not used, so a failed report does not reach the caller.
    ReportEventW(source.get(), OsEventTypeForLevel(level), category, kOsEventId, nullptr, 1, 0, strings, nullptr);
}

}  // namespace kel
