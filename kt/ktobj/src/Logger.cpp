// kt::log::LogEntry and kt::log::Logger: entries with named counted fields, built and handed to a processor.
#include <windows.h>

#include "kt/Exception.h"
#include "kt/log/Logger.h"
#include "logic/text_logic.h"

namespace kt {
namespace log {

namespace {

// Builds log entries as ordered lists of named, counted values and hands them to a processor. Both
// public log calls lead to log(level, text), which has getLogEntry fill an entry with the logger's
// name and the fields whose bits are set in enabledFields_, then passes it to the protected
// overload. The logger gives up its reference once the processor returns, so a processor that
// keeps the entry for longer must add its own.
constexpr uint32_t kFieldSequence = 1;
constexpr uint32_t kFieldThread = 2;
constexpr uint32_t kFieldTimestamp = 4;
constexpr uint32_t kFieldLevel = 8;
constexpr uint32_t kFieldText = 16;
constexpr uint32_t kAllFields = kFieldSequence | kFieldThread | kFieldTimestamp | kFieldLevel | kFieldText;

struct OptionalField {
    const wchar_t* name;
    uint32_t bit;
};
// "name" is not in this table, so enableField rejects it and every entry built here carries the
// logger's name.
constexpr OptionalField kOptionalFields[] = {{L"sequence", kFieldSequence},
                                             {L"thread", kFieldThread},
                                             {L"timestamp", kFieldTimestamp},
                                             {L"level", kFieldLevel},
                                             {L"text", kFieldText}};

// Sets a field to a new string; the entry takes the only reference.
void SetText(ILogEntry* entry, const wchar_t* name, const String& value) {
    // The count goes from 0 to 1 here and to 2 in setField, then back to 1 when this local
    // reference ends.
    Reference<String> text(new String(value));
    entry->setField(String(name), text.get());
}

String LocalTimestamp() {
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    std::wstring text = logic::FormatTimestamp(now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond,
                                               now.wMilliseconds);
    return String(text.c_str(), static_cast<int32_t>(text.size()), 0);
}

}  // namespace

LogEntry::LogEntry() = default;

LogEntry::~LogEntry() {
    // No null check is needed, because setField never stores a null value.
    for (auto& field : fields_) field.second->Release();
}

int32_t LogEntry::QueryInterface(const InterfaceId& iid, void** object) {
    return QueryInterfaceFromMap(this, iid, object);
}
uint32_t LogEntry::AddRef() { return Object::AddRef(); }
uint32_t LogEntry::Release() { return Object::Release(); }

void LogEntry::setField(const String& name, Object* value) {
    for (auto it = fields_.begin(); it != fields_.end(); ++it) {
        if (it->first.equals(name, false)) {
            if (value == it->second) return;
            // Kept in a local because erase invalidates `it`. The release comes last, when the
            // field no longer refers to the old value, since it may destroy that object.
            Object* old = it->second;
            if (value) {
                value->AddRef();
                it->second = value;
            } else {
                fields_.erase(it);
            }
            old->Release();
            return;
        }
    }
    if (value == nullptr) return;
    // The pair is stored before the reference is added, so if the vector cannot grow, the
    // exception leaves the value's count unchanged.
    fields_.emplace_back(name, value);
    value->AddRef();
}

Object* LogEntry::getField(const String& name) {
    for (auto& field : fields_) {
        if (field.first.equals(name, false)) {
            field.second->AddRef();
            return field.second;
        }
    }
    return nullptr;
}

bool LogEntry::hasField(const String& name) {
    for (auto& field : fields_) {
        if (field.first.equals(name, false)) return true;
    }
    return false;
}

Logger::Logger(const String& name) : name_(name), sequence_(0), enabledFields_(kAllFields), enabled_(false) {}
Logger::~Logger() = default;

int32_t Logger::QueryInterface(const InterfaceId& iid, void** object) {
    return QueryInterfaceFromMap(this, iid, object);
}
uint32_t Logger::AddRef() { return Object::AddRef(); }
uint32_t Logger::Release() { return Object::Release(); }
String Logger::toString() const { return name_; }

void Logger::enableField(const String& field, bool on) {
    for (const OptionalField& optional : kOptionalFields) {
        if (field.equals(String(optional.name), false)) {
            // With all fields on the mask is 31; turning "level" off gives 31 & ~8 = 23, and
            // turning it off again changes nothing.
            enabledFields_ = on ? (enabledFields_ | optional.bit) : (enabledFields_ & ~optional.bit);
            return;
        }
    }
    String message(L"Unknown log field: ");
    message += field;
    throw ResultException(static_cast<long>(E_INVALIDARG), message);
}

void Logger::setEnabled(bool enabled) { enabled_ = enabled; }
bool Logger::isEnabled() const { return enabled_; }
void Logger::setProcessor(ILogProcessor* processor) { processor_.reset(processor); }
const String& Logger::getName() const { return name_; }

ILogEntry* Logger::getLogEntry(int32_t level, const String& text) {
    Reference<LogEntry> entry(new LogEntry);
    SetText(entry.get(), L"name", name_);
    if (enabledFields_ & kFieldSequence) {
        // The increment returns the new value, so the first entry gets 1 and threads logging at
        // once get different numbers. No number is used up while this field is off. The unsigned
        // cast lets the text go on to 2147483648 instead of turning negative.
        SetText(entry.get(), L"sequence", String::valueOf(static_cast<uint32_t>(::InterlockedIncrement(&sequence_))));
    }
    if (enabledFields_ & kFieldThread) {
        SetText(entry.get(), L"thread", String::valueOf(static_cast<uint32_t>(::GetCurrentThreadId())));
    }
    if (enabledFields_ & kFieldTimestamp) SetText(entry.get(), L"timestamp", LocalTimestamp());
    if (enabledFields_ & kFieldLevel) SetText(entry.get(), L"level", String::valueOf(level));
    if (enabledFields_ & kFieldText) SetText(entry.get(), L"text", text);
    // Taken before detach, after which `entry` no longer holds the object. Its one reference
    // passes to the caller; until then, an exception in any step above releases the unfinished
    // entry.
    ILogEntry* view = entry.get();
    entry.detach();
    return view;
}

void Logger::log(ILogEntry* entry) {
    // Checked again because derived classes can call this overload directly, without passing the
    // test in log(level, text).
    if (enabled_ && processor_ && entry) processor_->process(entry);
}

void Logger::log(int32_t level, const String& text) {
    // Nothing is built for a logger that would drop the entry anyway.
    if (!enabled_ || !processor_) return;
    // getLogEntry already returns one reference, so it is adopted; adding another would keep the
    // entry from ever being destroyed.
    Reference<ILogEntry> entry = Reference<ILogEntry>::adopt(getLogEntry(level, text));
    log(entry.get());
}

void Logger::log(const String& text) { log(1, text); }

}  // namespace log
}  // namespace kt
