// Text writers: the kt::io::Writer base and kt::io::OutputStreamWriter, which encodes text onto a byte stream.
#pragma once

#include <kt/Object.h>
#include <kt/String.h>
#include <kt/io/OutputStream.h>

#include <cstdint>
#include <vector>

namespace kt {
namespace io {

class KTOBJ_API Writer : public Object {
 public:
    ~Writer() override;
    // Writes `length` UTF-16 units of `text` (-1: up to the terminator).
    virtual void write(const wchar_t* text, int32_t length) = 0;
    void write(const String& text);
    virtual void flush() = 0;
    // Flushes, then closes what the writer writes to. Idempotent.
    virtual void close() = 0;

 protected:
    Writer();
};

// Encodes text into a buffer of `bufferSize` bytes that reaches the stream when it fills, on flush, on close and
// when the writer is destroyed. A text that does not fit the buffer's free room goes to the stream in one write
// after the buffered bytes. Encodings: "UTF-8" (letter case ignored); others throw kt::ResultException.
class KTOBJ_API OutputStreamWriter : public Writer {
 public:
    OutputStreamWriter(OutputStream* stream, const String& encoding, int32_t bufferSize);
    ~OutputStreamWriter() override;
    OutputStreamWriter(const OutputStreamWriter&) = delete;
    OutputStreamWriter& operator=(const OutputStreamWriter&) = delete;

    using Writer::write;
    void write(const wchar_t* text, int32_t length) override;
    void flush() override;
    void close() override;

 private:
    void writeBytes(const char* bytes, size_t count);
    void flushBuffer();
    // A high surrogate still waiting for its pair, and every buffered byte, to the stream.
    void finishText();

    Reference<OutputStream> stream_;
    std::vector<char> buffer_;
    size_t capacity_;
    wchar_t pendingHighSurrogate_;
    bool closed_;
};

}  // namespace io
}  // namespace kt
