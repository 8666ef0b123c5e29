// The class library's exceptions: kt::Exception with a message, kt::ResultException with an HRESULT-style code.
#pragma once

#include <kt/Object.h>
#include <kt/String.h>

namespace kt {

// Thrown by value; catch by reference to kt::Exception.
class KTOBJ_API Exception : public Object {
 public:
    Exception();
    explicit Exception(const String& message);
    Exception(const Exception& other);
    ~Exception() override;
    Exception& operator=(const Exception& other);

    const String& getMessage() const;

    Object* clone() const override;
    String toString() const override;

 private:
    String message_;
};

class KTOBJ_API ResultException : public Exception {
 public:
    // The message is the system's text for the code when it has one, else the code in hexadecimal.
    explicit ResultException(long result);
    ResultException(long result, const String& message);
    ResultException(const ResultException& other);
    ~ResultException() override;

    virtual long getResult() const;

    Object* clone() const override;

 private:
    long result_;
};

}  // namespace kt
