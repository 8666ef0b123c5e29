// Byte output streams: the kt::io::OutputStream base and kt::io::FileOutputStream.
#pragma once

#include <kt/Object.h>
#include <kt/String.h>

#include <cstdint>

namespace kt {
namespace io {

class KTOBJ_API OutputStream : public Object {
 public:
    ~OutputStream() override;
    // Writes all `count` bytes or throws.
    virtual void write(const void* bytes, int32_t count) = 0;
    virtual void flush();
    // Idempotent; writing after close throws.
    virtual void close() = 0;

 protected:
    OutputStream();
};

// A file opened for writing. Open modes combine:
//   ModeCreate (2): create the file when it is missing;
//   ModeTruncate (4): empty an existing file;
//   ModeAppend (8): every write goes to the file's current end, also when other processes append to it.
// Mode 10 (append, create, never truncate) is the log file's mode. Failures throw kt::ResultException with the
// HRESULT of the system error.
class KTOBJ_API FileOutputStream : public OutputStream {
 public:
    static constexpr int32_t ModeCreate = 2;
    static constexpr int32_t ModeTruncate = 4;
    static constexpr int32_t ModeAppend = 8;

    FileOutputStream(const String& path, int32_t mode);
    ~FileOutputStream() override;
    FileOutputStream(const FileOutputStream&) = delete;
    FileOutputStream& operator=(const FileOutputStream&) = delete;

    void write(const void* bytes, int32_t count) override;
    void flush() override;
    void close() override;

    // The file's size in bytes.
    int64_t getSize() const;

    // Take and give back the lock shared by every stream on the same file in any process (a named mutex derived
    // from the file's full path). The lock is recursive; holds still open when the stream goes are given back.
    void wait();
    void signal();

    // The full path the stream opened.
    const String& getPath() const;

    String toString() const override;

 private:
    String path_;
    void* file_;
    void* lock_;  // the process's handle of the file's lock, kept open by the library for later streams
    int32_t lockDepth_;
};

}  // namespace io
}  // namespace kt
