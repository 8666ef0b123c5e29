// kt::String: a counted UTF-16 text object, also usable as a plain value.
#pragma once

#include <kt/Object.h>
#include <kt/util/ICharBuffer.h>

#include <cstdint>
#include <string>

namespace kt {

// Positions and lengths are in UTF-16 units. A length of -1 means "up to the terminator" (for a text argument) or
// "to the end" (for a region of this string); a start of -1 means the end of this string. Arguments out of range
// throw kt::ResultException with 0x80070057 (invalid argument).
class KTOBJ_API String : public Object, public util::ICharBuffer {
 public:
    String();
    String(const String& other);
    // From UTF-16 text: `length` units starting at `offset`.
    String(const wchar_t* text, int32_t length = -1, int32_t offset = 0);
    // From narrow text in `encoding` (null: the process's ANSI code page; "UTF-8" is also understood): `length`
    // bytes starting at `offset`.
    String(const char* text, int32_t length = -1, const char* encoding = nullptr, int32_t offset = 0);
    // Empty, with room for `capacity` units.
    explicit String(int32_t capacity);
    explicit String(const util::ICharBuffer& buffer);
    ~String() override;

    String& operator=(const String& other);
    String& operator=(const wchar_t* text);
    String& operator+=(const String& other);
    String& operator+=(const wchar_t* text);
    String& operator+=(wchar_t ch);

    int32_t getLength() const;
    // The terminated text; never null.
    const wchar_t* getData() const;

    // Gives `count` writable units (the current text kept as far as it fits, the rest zero, plus a terminator);
    // releaseWriteLock sets the length: `length`, or up to the first terminator when -1.
    wchar_t* getWriteLock(int32_t count);
    void releaseWriteLock(int32_t length);

    // Replaces `count` units at `start` by `textLength` units of `text` from `textOffset`.
    // replace(0, -1, text, -1, 0) sets the text; replace(-1, 0, text, -1, 0) appends.
    String& replace(int32_t start, int32_t count, const wchar_t* text, int32_t textLength, int32_t textOffset);
    String& replace(int32_t start, int32_t count, const String& text, int32_t textLength, int32_t textOffset);
    // Replaces `count` units at `start` by `repeat` copies of `ch` (none when repeat <= 0).
    String& replace(int32_t start, int32_t count, wchar_t ch, int32_t repeat);

    // Whether the region (start, count) of this string equals the region (textOffset, textLength) of `text`.
    bool regionMatches(int32_t start, int32_t count, const wchar_t* text, int32_t textLength, int32_t textOffset,
                       bool ignoreCase) const;
    bool regionMatches(int32_t start, int32_t count, const String& text, int32_t textLength, int32_t textOffset,
                       bool ignoreCase) const;
    bool equals(const String& other, bool ignoreCase) const;
    using Object::equals;

    static String valueOf(uint32_t value);
    static String valueOf(int32_t value);

    // kt::Object
    Object* clone() const override;
    int32_t compareTo(const Object* other) const override;
    bool equals(const Object* other) const override;
    uint32_t hashCode() const override;
    String toString() const override;

    // kt::util::ICharBuffer
    int32_t getBufferLength() const override;
    const wchar_t* getBufferData() const override;

 private:
    std::wstring text_;
    int32_t lockedCount_;
};

}  // namespace kt
