// kt::log::AbstractLogWriter: writes each entry's formatted text to its writer.
#include <windows.h>

#include "kt/Exception.h"
#include "kt/log/AbstractLogWriter.h"

namespace kt {
namespace log {

// Formats each log entry, writes the text to one writer and flushes after every entry, so that no
// entry waits there for a later one.
AbstractLogWriter::AbstractLogWriter(io::Writer* writer) : writer_(writer) {
    // Refusing null here lets process and flush use the writer without a check.
    if (writer == nullptr) throw ResultException(static_cast<long>(E_POINTER), String(L"No writer"));
}

AbstractLogWriter::~AbstractLogWriter() = default;

int32_t AbstractLogWriter::QueryInterface(const InterfaceId& iid, void** object) {
    return QueryInterfaceFromMap(this, iid, object);
}
uint32_t AbstractLogWriter::AddRef() { return Object::AddRef(); }
uint32_t AbstractLogWriter::Release() { return Object::Release(); }

void AbstractLogWriter::flush() { writer_->flush(); }

void AbstractLogWriter::process(ILogEntry* entry) {
    // A null entry is ignored and does not cause a flush.
    if (entry == nullptr) return;
    writer_->write(formatEntry(entry));
    flush();
}

io::Writer* AbstractLogWriter::getWriter() const { return writer_.get(); }

}  // namespace log
}  // namespace kt
