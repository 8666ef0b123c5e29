// NodxLogWriter: formats each log entry as one fixed-column line of the Kel log file.
#pragma once

#include "platform/ktobj.h"

namespace kel {

class NodxLogWriter : public kt::log::AbstractLogWriter {
 public:
    // With `file`, each entry is written under that file's cross-process lock: appends through handles that
    // are opened and closed again (as every logged event does) are not kept whole by the file system under Wine.
    explicit NodxLogWriter(kt::io::Writer* writer, kt::io::FileOutputStream* file = nullptr);
    ~NodxLogWriter() override;

    void process(kt::log::ILogEntry* entry) override;

    // The entry's whole line with its CR LF; information, warning and error entries may also reach the OS event log.
    kt::String formatEntry(kt::log::ILogEntry* entry) override;

 private:
    kt::Reference<kt::io::FileOutputStream> file_;
};

}  // namespace kel
