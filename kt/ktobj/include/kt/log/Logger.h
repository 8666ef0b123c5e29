// Logging: entries with named fields, the logger views, the processor view, kt::log::LogEntry and kt::log::Logger.
#pragma once

#include <kt/Object.h>
#include <kt/String.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace kt {
namespace log {

// One log entry: named fields, each holding one counted value (a kt::String for the fields the library sets).
class ILogEntry : public IKTUnknown {
 public:
    static constexpr InterfaceId IID{0x18d1cb10, 0x37c2, 0x4364, {0xbb, 0x58, 0x6d, 0x4e, 0x77, 0xb7, 0xcc, 0x36}};
    // The entry takes one reference to `value` (so a new object passed here belongs to the entry), replacing and
    // releasing an earlier value of the field. A null value removes the field.
    virtual void setField(const String& name, Object* value) = 0;
    // The field's value with one reference added for the caller, or null when the entry has no such field.
    virtual Object* getField(const String& name) = 0;
    virtual bool hasField(const String& name) = 0;

 protected:
    ~ILogEntry() = default;
};

class ILogger : public IKTUnknown {
 public:
    static constexpr InterfaceId IID{0xe0148c7d, 0x4eaf, 0x1767, {0x98, 0x06, 0x75, 0xd2, 0xe5, 0x1a, 0xae, 0xd7}};
    // Logs `text` at level 1 (information).
    virtual void log(const String& text) = 0;

 protected:
    ~ILogger() = default;
};

class ILevelLogger : public IKTUnknown {
 public:
    static constexpr InterfaceId IID{0x768d010c, 0x9a0b, 0x40bd, {0x8c, 0x07, 0xb1, 0x07, 0x3b, 0xd9, 0x2e, 0x5b}};
    virtual void log(int32_t level, const String& text) = 0;

 protected:
    ~ILevelLogger() = default;
};

// Receives the entries of a logger.
class ILogProcessor : public IKTUnknown {
 public:
    static constexpr InterfaceId IID{0xf52adefb, 0x6ef9, 0x4eec, {0xae, 0x2c, 0x8a, 0xca, 0x46, 0x00, 0xca, 0xe6}};
    virtual void process(ILogEntry* entry) = 0;

 protected:
    ~ILogProcessor() = default;
};

// The library's entry: fields in the order they were first set.
class KTOBJ_API LogEntry : public Object, public ILogEntry {
 public:
    LogEntry();
    ~LogEntry() override;
    LogEntry(const LogEntry&) = delete;
    LogEntry& operator=(const LogEntry&) = delete;

    int32_t QueryInterface(const InterfaceId& iid, void** object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;

    void setField(const String& name, Object* value) override;
    Object* getField(const String& name) override;
    bool hasField(const String& name) override;

    KT_BEGIN_INTERFACE_MAP(LogEntry)
    KT_INTERFACE_ENTRY(ILogEntry)
    KT_CHAIN_INTERFACE_MAP(Object)
    KT_END_INTERFACE_MAP()

 private:
    std::vector<std::pair<String, Object*>> fields_;
};

// A named logger. Each entry carries "name" (the logger's name) and those of "sequence" (1, 2, ... per logger),
// "thread" (the calling thread's id), "timestamp" (local time, YYYY-MM-DD HH:MM:SS.mmm), "level" (decimal) and
// "text" that are enabled; all five are enabled at first. A logger starts disabled and without a processor; while
// it is disabled, or has no processor, entries are dropped.
class KTOBJ_API Logger : public Object, public ILogger, public ILevelLogger {
 public:
    static constexpr InterfaceId IID{0x4931c404, 0x4b0c, 0x4add, {0xa7, 0x3c, 0x95, 0xec, 0xf4, 0x1a, 0x59, 0xc4}};

    explicit Logger(const String& name);
    ~Logger() override;
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    int32_t QueryInterface(const InterfaceId& iid, void** object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    String toString() const override;

    // Turns one of the five optional fields on or off; any other name throws kt::ResultException (invalid argument).
    virtual void enableField(const String& field, bool on);

    void setEnabled(bool enabled);
    bool isEnabled() const;
    // The logger keeps its own reference to the processor (null: none).
    void setProcessor(ILogProcessor* processor);
    const String& getName() const;

    // ILogger, ILevelLogger: build the entry and hand it on.
    void log(const String& text) override;
    void log(int32_t level, const String& text) override;

    KT_BEGIN_INTERFACE_MAP(Logger)
    KT_INTERFACE_ENTRY(Logger)
    KT_INTERFACE_ENTRY(ILogger)
    KT_INTERFACE_ENTRY(ILevelLogger)
    KT_CHAIN_INTERFACE_MAP(Object)
    KT_END_INTERFACE_MAP()

 protected:
    // A new entry with one reference for the caller.
    ILogEntry* getLogEntry(int32_t level, const String& text);
    // Hands the entry to the processor while the logger is enabled.
    void log(ILogEntry* entry);

 private:
    String name_;
    Reference<ILogProcessor> processor_;
    volatile long sequence_;
    uint32_t enabledFields_;
    bool enabled_;
};

}  // namespace log
}  // namespace kt
