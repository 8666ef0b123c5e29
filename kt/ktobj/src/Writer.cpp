// kt::io::Writer and kt::io::OutputStreamWriter: UTF-16 text encoded as UTF-8 through a byte buffer.
#include <windows.h>

#include <cwchar>
#include <string>

#include "kt/Exception.h"
#include "kt/io/Writer.h"
#include "logic/text_logic.h"

namespace kt {
namespace io {

Writer::Writer() = default;
Writer::~Writer() = default;
void Writer::write(const String& text) { write(text.getData(), text.getLength()); }

OutputStreamWriter::OutputStreamWriter(OutputStream* stream, const String& encoding, int32_t bufferSize)
    : stream_(stream), capacity_(0), pendingHighSurrogate_(0), closed_(false) {
    if (stream == nullptr) throw ResultException(static_cast<long>(E_POINTER), String(L"No stream"));
    if (!encoding.equals(String(L"UTF-8"), true)) {
        throw ResultException(static_cast<long>(E_INVALIDARG), String(L"Unsupported encoding"));
    }
    if (bufferSize <= 0) throw ResultException(static_cast<long>(E_INVALIDARG), String(L"Invalid buffer size"));
    capacity_ = static_cast<size_t>(bufferSize);
    buffer_.reserve(capacity_);
}

OutputStreamWriter::~OutputStreamWriter() {
    // Buffered text reaches the stream now; a failing stream cannot be reported from here.
    if (!closed_) {
        try {
            finishText();
        } catch (...) {
        }
    }
}

void OutputStreamWriter::write(const wchar_t* text, int32_t length) {
    if (closed_) {
        throw ResultException(static_cast<long>(HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE)), String(L"Writer is closed"));
    }
    if (text == nullptr || length == 0) return;
    size_t count = length < 0 ? std::wcslen(text) : static_cast<size_t>(length);
    std::string bytes;
    logic::EncodeUtf8(text, count, &pendingHighSurrogate_, &bytes);
    writeBytes(bytes.data(), bytes.size());
}

void OutputStreamWriter::writeBytes(const char* bytes, size_t count) {
    if (count == 0) return;
    if (buffer_.size() + count > capacity_) {
        flushBuffer();
        // Larger than the whole buffer: one write of its own, so it is never split among several.
        if (count > capacity_) {
            stream_->write(bytes, static_cast<int32_t>(count));
            return;
        }
    }
    buffer_.insert(buffer_.end(), bytes, bytes + count);
}

void OutputStreamWriter::flushBuffer() {
    if (buffer_.empty()) return;
    // Emptied before the write, so that a failing stream does not get the same bytes again later.
    std::vector<char> bytes;
    bytes.swap(buffer_);
    buffer_.reserve(capacity_);
    stream_->write(bytes.data(), static_cast<int32_t>(bytes.size()));
}

void OutputStreamWriter::finishText() {
    std::string tail;
    logic::FinishUtf8(&pendingHighSurrogate_, &tail);
    writeBytes(tail.data(), tail.size());
    flushBuffer();
}

void OutputStreamWriter::flush() {
    if (closed_) return;
    flushBuffer();
    stream_->flush();
}

void OutputStreamWriter::close() {
    if (closed_) return;
    closed_ = true;
    try {
        finishText();
    } catch (...) {
        stream_->close();
        throw;
    }
    stream_->close();
}

}  // namespace io
}  // namespace kt
