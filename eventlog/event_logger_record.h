// The objects behind an event logger handle: the EventLogger class, the handle record and the header writer.
#pragma once

#include <cstdint>

#include "eventlog/event_logger.h"
#include "platform/ktobj.h"

namespace kel {

// The logger of one component. Its name, the padded component, is every entry's "name" field.
class EventLogger : public kt::log::Logger {
 public:
    explicit EventLogger(const kt::String& name);
    ~EventLogger() override;

    int32_t QueryInterface(const kt::InterfaceId& iid, void** object) override;

    // Gives a subclass the entry that logToDestination built, before it is handed on; this class leaves it alone.
    virtual void prepareEntry(kt::log::ILogEntry* entry);
    // Logs `text` with a destination: 1 log file only, 2 and 3 also the OS event log; other values add none.
    virtual void logToDestination(int32_t level, const kt::String& text, int32_t destination);

    KT_BEGIN_INTERFACE_MAP(EventLogger)
    KT_CHAIN_INTERFACE_MAP(kt::log::Logger)
    KT_END_INTERFACE_MAP()
};

// One open handle. The record holds one reference to each object; releases go in the reverse order of creation.
struct EventLoggerHandle {
    kt::Reference<EventLogger> logger;
    kt::Reference<kt::i18n::StringBundle> bundle;
    kt::Reference<kt::io::FileOutputStream> stream;
    kt::Reference<kt::io::OutputStreamWriter> writer;
    kt::Reference<kt::log::ILogProcessor> processor;
    int32_t shareCount = 0;
};

// Gives an empty log file its byte order mark, caption line and rule line, under the file lock.
void WriteLogFileHeader(EventLoggerHandle* record);

}  // namespace kel
