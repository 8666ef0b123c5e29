// The event logger: handles that build the log file chain for one component, its writes and its teardown.
#include "eventlog/event_logger.h"

#include <new>
#include <string>

#include "eventlog/event_logger_record.h"
#include "eventlog/log_file_location.h"
#include "eventlog/logic/log_format.h"
#include "eventlog/logic/os_event_rules.h"
#include "eventlog/nodx_log_writer.h"

namespace kel {

namespace {

// Builds and tears down a logging chain in which a logger hands entries to a NodxLogWriter, which
// is built on a UTF-8 writer over an appending file stream. EventLoggerCreate assembles the chain,
// publishes the handle only when it is complete, then adds the file header if the file is empty.
// EventLoggerWrite passes text to the logger, and EventLoggerRelease dismantles the chain when the
// last share goes. Exceptions caught on the way become E_FAIL or are dropped where logging is only
// a side task.
constexpr int32_t kLogFileOpenMode = kt::io::FileOutputStream::ModeAppend | kt::io::FileOutputStream::ModeCreate;
static_assert(kLogFileOpenMode == 10, "the log file is appended to, created when missing and never truncated");
constexpr int32_t kWriterBufferSize = 2048;

// Drops the record's references in the reverse order of their creation.
void ReleaseReferences(EventLoggerHandle& record) {
    // The processor was constructed on the writer and the stream, so it goes before them.
    record.processor.reset();
    record.writer.reset();
    record.stream.reset();
    record.bundle.reset();
    record.logger.reset();
}

// Undoes a create that failed part way: nothing that is still open stays so.
void AbandonRecord(EventLoggerHandle* record) {
    // Each step has its own try block so that one failure does not skip the next, and its own null
    // test because the create may have stopped before that member was set.
    try {
        if (record->logger) record->logger->setEnabled(false);
    } catch (...) {
    }
    try {
        if (record->writer) record->writer->close();
    } catch (...) {
    }
    try {
        if (record->stream) record->stream->close();
    } catch (...) {
    }
    ReleaseReferences(*record);
    delete record;
}

// Holds the log file's cross-process lock for a scope.
class FileLockHold {
 public:
    // If wait throws, the object never exists and its destructor does not run, so a lock that was
    // not obtained is not signalled.
    explicit FileLockHold(kt::io::FileOutputStream* stream) : stream_(stream) { stream_->wait(); }
    ~FileLockHold() {
        // An exception leaving a destructor would end the process.
        try {
            stream_->signal();
        } catch (...) {
        }
    }
    // A copy would signal the same lock a second time.
    FileLockHold(const FileLockHold&) = delete;
    FileLockHold& operator=(const FileLockHold&) = delete;

 private:
    // Not owned: the stream must outlive the hold.
    kt::io::FileOutputStream* stream_;
};

}  // namespace

EventLogger::EventLogger(const kt::String& name) : kt::log::Logger(name) {}

EventLogger::~EventLogger() = default;

int32_t EventLogger::QueryInterface(const kt::InterfaceId& iid, void** object) {
    return kt::QueryInterfaceFromMap(this, iid, object);
}

// Adds nothing here; logToDestination calls it once the destination field is set and before the
// entry is logged.
void EventLogger::prepareEntry(kt::log::ILogEntry*) {}

void EventLogger::logToDestination(int32_t level, const kt::String& text, int32_t destination) {
    // A logging failure never reaches the caller.
    try {
        const auto entry = kt::Reference<kt::log::ILogEntry>::adopt(getLogEntry(level, text));
        // A destination without a text leaves the entry without a logTo field.
        if (const auto logTo = LogToTextForDestination(destination)) {
            // Copied by explicit length so that c_str() below is terminated.
            const std::wstring value(reinterpret_cast<const wchar_t*>(logTo->data()), logTo->size());
            const kt::Reference<kt::String> field(new kt::String(value.c_str()));
            entry->setField(kt::String(L"logTo"), field.get());
        }
        prepareEntry(entry.get());
        log(entry.get());
    } catch (...) {
    }
}

void WriteLogFileHeader(EventLoggerHandle* record) {
    try {
        // Declared before the lock, hence destroyed after it, which keeps the stream referenced
        // until the signal.
        const kt::Reference<kt::io::FileOutputStream> stream(record->stream.get());
        // Appends never make a file shorter, so one that has content needs no header and no lock to see that;
        // whether an empty one gets the header is decided under the lock, where one writer at a time looks.
        if (stream->getSize() != 0) return;
        FileLockHold lock(stream.get());
        // If two processes both saw size 0 above, the one that gets the lock second finds the
        // first one's header here and writes nothing.
        if (stream->getSize() == 0) {
            const std::string header = LogFileHeaderBytes();
            // Goes straight to the stream, so the prepared bytes do not pass through the writer's
            // encoding.
            stream->write(header.data(), static_cast<int32_t>(header.size()));
        }
    } catch (...) {
    }
}

HRESULT EventLoggerCreate(EventLoggerHandle** handle, const wchar_t* bundleName, const wchar_t* componentName,
                          const wchar_t* fileName) {
    if (handle == nullptr) return E_FAIL;
    if (*handle != nullptr) {
        // The handle keeps its existing chain; the bundle, component and file arguments are
        // ignored on this path.
        ++(*handle)->shareCount;
        return S_OK;
    }
    EventLoggerHandle* record = nullptr;
    try {
        // Resolved before the record is allocated, so a failure here leaves nothing to undo.
        const std::wstring path = LogFileLocation(fileName);
        record = new EventLoggerHandle();

        const std::u16string name = LoggerName(reinterpret_cast<const char16_t*>(componentName));
        record->logger.reset(new EventLogger(kt::String(reinterpret_cast<const wchar_t*>(name.c_str()))));
        record->stream.reset(new kt::io::FileOutputStream(kt::String(path.c_str()), kLogFileOpenMode));
        record->writer.reset(
            new kt::io::OutputStreamWriter(record->stream.get(), kt::String(L"UTF-8"), kWriterBufferSize));
        NodxLogWriter* formatter = new NodxLogWriter(record->writer.get(), record->stream.get());
        record->processor.reset(static_cast<kt::log::ILogProcessor*>(formatter));
        record->logger->setProcessor(record->processor.get());
        if (bundleName != nullptr)
            record->bundle = kt::Reference<kt::i18n::StringBundle>::adopt(
                kt::i18n::StringBundle::getBundle(kt::String(bundleName), nullptr));

        kt::log::Logger& logger = *record->logger;
        logger.setEnabled(true);
        logger.enableField(kt::String(L"sequence"), false);
        logger.enableField(kt::String(L"thread"), false);
        logger.enableField(kt::String(L"timestamp"), true);
        logger.enableField(kt::String(L"level"), true);
        logger.enableField(kt::String(L"text"), true);
    } catch (...) {
        if (record != nullptr) AbandonRecord(record);
        *handle = nullptr;
        return E_FAIL;
    }
    // Set only after the whole chain stands; a half-built record never reaches the caller.
    record->shareCount = 1;
    *handle = record;
    // Its failures stay inside, so a missing header does not turn a working handle into E_FAIL.
    WriteLogFileHeader(record);
    return S_OK;
}

HRESULT EventLoggerWrite(EventLoggerHandle* handle, int32_t level, const char* message) {
    try {
        // A null message is logged as an empty text, not refused.
        const kt::String text(message != nullptr ? message : "");
        if (handle == nullptr) return E_FAIL;
        kt::log::ILevelLogger* logger = handle->logger.get();
        logger->log(level, text);
        return S_OK;
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT EventLoggerRelease(EventLoggerHandle** handle) {
    if (handle == nullptr || *handle == nullptr) return S_OK;
    EventLoggerHandle* record = *handle;
    // While shares remain the handle stays set: after one create and one added share, the first
    // release leaves 1 and the second frees the record.
    if (--record->shareCount > 0) return S_OK;
    try {
        // A failure to disable is ignored so that the references and the record are still
        // released.
        record->logger->setEnabled(false);
    } catch (...) {
    }
    ReleaseReferences(*record);
    delete record;
    *handle = nullptr;
    return S_OK;
}

}  // namespace kel
