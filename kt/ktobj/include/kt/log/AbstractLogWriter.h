// kt::log::AbstractLogWriter: a log processor that writes each entry, as formatted by a subclass, to a text writer.
#pragma once

#include <kt/Object.h>
#include <kt/String.h>
#include <kt/io/Writer.h>
#include <kt/log/Logger.h>

namespace kt {
namespace log {

// Virtual operations after kt::Object's ten, in slot order: flush, formatEntry.
class KTOBJ_API AbstractLogWriter : public Object, public ILogProcessor {
 public:
    static constexpr InterfaceId IID{0xde41b340, 0x0c3d, 0x40a4, {0xb4, 0xfe, 0xbc, 0xe0, 0xfa, 0xfb, 0x3e, 0x7c}};

    // Keeps a reference to `writer`.
    explicit AbstractLogWriter(io::Writer* writer);
    ~AbstractLogWriter() override;
    AbstractLogWriter(const AbstractLogWriter&) = delete;
    AbstractLogWriter& operator=(const AbstractLogWriter&) = delete;

    int32_t QueryInterface(const InterfaceId& iid, void** object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    // Flushes the writer.
    virtual void flush();
    // The complete text written for one entry.
    virtual String formatEntry(ILogEntry* entry) = 0;

    // ILogProcessor: writes formatEntry(entry) and flushes, so that each entry reaches the file in one write.
    void process(ILogEntry* entry) override;

    KT_BEGIN_INTERFACE_MAP(AbstractLogWriter)
    KT_INTERFACE_ENTRY(AbstractLogWriter)
    KT_INTERFACE_ENTRY(ILogProcessor)
    KT_CHAIN_INTERFACE_MAP(Object)
    KT_END_INTERFACE_MAP()

 protected:
    io::Writer* getWriter() const;

 private:
    Reference<io::Writer> writer_;
};

}  // namespace log
}  // namespace kt
