// NodxLogWriter: formats each log entry as one fixed-column line of the Kel log file.
#include "eventlog/nodx_log_writer.h"

#include <windows.h>

#include <string>
#include <string_view>

#include "eventlog/logic/log_format.h"
#include "eventlog/os_event_log.h"
#include "platform/ktsys.h"

namespace kel {

namespace {

constexpr uint32_t kHostNameCapacity = 40;
constexpr DWORD kModulePathCapacity = 261;

std::u16string_view View(const wchar_t* text) { return std::u16string_view(reinterpret_cast<const char16_t*>(text)); }

std::u16string_view View(const kt::String& text) {
    return std::u16string_view(reinterpret_cast<const char16_t*>(text.getData()),
                               static_cast<std::size_t>(text.getLength()));
}

// The text of one of the entry's fields; empty when the entry lacks it.
kt::String FieldText(kt::log::ILogEntry* entry, const wchar_t* name) {
    const auto value = kt::Reference<kt::Object>::adopt(entry->getField(kt::String(name)));
    return value ? value->toString() : kt::String();
}

std::wstring AskHostName() {
    wchar_t buffer[kHostNameCapacity] = {};
    if (KTGetHostName(buffer, kHostNameCapacity) != 0) return std::wstring();
    buffer[kHostNameCapacity - 1] = L'\0';
    return buffer;
}

// The computer's name, asked once a process: asking costs more than the rest of a line together. A failed
// answer is not kept, so the next line asks again.
std::wstring HostName() {
    static const std::wstring first = AskHostName();
    return first.empty() ? AskHostName() : first;
}

// The running executable's file name; empty when its path cannot be had within 260 characters.
std::wstring ProcessName() {
    wchar_t path[kModulePathCapacity] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, kModulePathCapacity);
    if (length == 0 || length >= kModulePathCapacity) return std::wstring();
    const std::u16string_view name = ExecutableFileName(View(path));
    return std::wstring(reinterpret_cast<const wchar_t*>(name.data()), name.size());
}

}  // namespace

NodxLogWriter::NodxLogWriter(kt::io::Writer* writer, kt::io::FileOutputStream* file)
    : kt::log::AbstractLogWriter(writer), file_(file) {}

NodxLogWriter::~NodxLogWriter() = default;

void NodxLogWriter::process(kt::log::ILogEntry* entry) {
    if (!file_) {
        kt::log::AbstractLogWriter::process(entry);
        return;
    }
    file_->wait();
    try {
        kt::log::AbstractLogWriter::process(entry);
    } catch (...) {
        file_->signal();
        throw;
    }
    file_->signal();
}

kt::String NodxLogWriter::formatEntry(kt::log::ILogEntry* entry) {
    const kt::String name = FieldText(entry, L"name");
    const kt::String text = FieldText(entry, L"text");
    const kt::String level = FieldText(entry, L"level");
    const kt::String timestamp = FieldText(entry, L"timestamp");
    const std::wstring host = HostName();
    const kt::String processId = kt::String::valueOf(KTProcessGetID());
    const std::wstring processName = ProcessName();

    LogLineFields fields;
    fields.timestamp = View(timestamp);
    fields.component = View(name);
    fields.processId = View(processId);
    fields.processName = View(processName.c_str());
    fields.computerName = View(host.c_str());
    fields.levelText = View(level);
    fields.message = View(text);
    const std::u16string line = ComposeLogLine(fields);

    const int32_t routed = LevelFromText(fields.levelText);
    if (routed != 0) {
        // The line is written whatever becomes of the OS event.
        try {
            RouteToOsEventLog(entry, text, routed, EventCategoryForComponent(fields.component));
        } catch (...) {
        }
    }
    return kt::String(reinterpret_cast<const wchar_t*>(line.data()), static_cast<int32_t>(line.size()));
}

}  // namespace kel
