// kt::Exception and kt::ResultException.
#include <windows.h>

#include "kt/Exception.h"
#include "platform/handles.h"

namespace kt {

namespace {

// Carries a message, and for failed calls a result code, in exceptions that are themselves counted
// objects. A ResultException built from a code alone gets its message from DescribeResult, which
// asks the system for the text, while one built with a message keeps that message and adds no
// description of the code.
String DescribeResult(long result) {
    wchar_t code[32];
    ::wsprintfW(code, L"Error 0x%08lX", static_cast<unsigned long>(result));
    String text(code);
    wchar_t* message = nullptr;
    DWORD length = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                        FORMAT_MESSAGE_IGNORE_INSERTS,
                                    nullptr, static_cast<DWORD>(result), 0, reinterpret_cast<wchar_t*>(&message), 0,
                                    nullptr);
    // Set up before the string work below, so the buffer the system allocated has an owner if that
    // work throws.
    kel::UniqueHLocal owner(message);
    // System messages usually end in a line break. When the system has no text for the code, the
    // length is 0 and only the "Error 0x..." part is returned.
    while (length > 0 &&
           (message[length - 1] == L'\r' || message[length - 1] == L'\n' || message[length - 1] == L' ')) {
        --length;
    }
    if (length > 0) {
        text += L": ";
        text.replace(-1, 0, message, static_cast<int32_t>(length), 0);
    }
    return text;
}

}  // namespace

Exception::Exception() = default;
Exception::Exception(const String& message) : message_(message) {}
Exception::Exception(const Exception& other) : Object(other), message_(other.message_) {}
Exception::~Exception() = default;

Exception& Exception::operator=(const Exception& other) {
    Object::operator=(other);
    message_ = other.message_;
    return *this;
}

const String& Exception::getMessage() const { return message_; }
// The copy starts with a reference count of zero, so its receiver takes the first reference.
Object* Exception::clone() const { return new Exception(*this); }
String Exception::toString() const { return message_; }

ResultException::ResultException(long result) : Exception(DescribeResult(result)), result_(result) {}
ResultException::ResultException(long result, const String& message) : Exception(message), result_(result) {}
ResultException::ResultException(const ResultException& other) : Exception(other), result_(other.result_) {}
ResultException::~ResultException() = default;

long ResultException::getResult() const { return result_; }
Object* ResultException::clone() const { return new ResultException(*this); }

}  // namespace kt
