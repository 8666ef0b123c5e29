// A read-only view of a run of UTF-16 characters, from which a kt::String can be built.
#pragma once

#include <cstdint>

namespace kt {
namespace util {

class ICharBuffer {
 public:
    virtual int32_t getBufferLength() const = 0;
    // The characters; not necessarily terminated.
    virtual const wchar_t* getBufferData() const = 0;

 protected:
    ~ICharBuffer() = default;
};

}  // namespace util
}  // namespace kt
