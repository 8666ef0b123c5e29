// kt::String: UTF-16 text held in a std::wstring, with the class library's position and length conventions.
#include <windows.h>

#include <cstring>
#include <cwchar>

#include "kt/Exception.h"
#include "kt/String.h"

namespace kt {

namespace {

// Holds UTF-16 text in text_ and turns the signed start, count and offset arguments of callers
// into checked positions before the text is touched. Slice handles raw pointers, whose real length
// only the caller knows, and Region handles text whose size is known; replace and regionMatches
// build on them. Assignment from a raw pointer and the appends are all calls of replace. Bad
// arguments throw with E_INVALIDARG, except in regionMatches, which answers false. getWriteLock
// and releaseWriteLock are a pair joined by lockedCount_, which is -1 while no lock is out.
[[noreturn]] void InvalidArgument(const wchar_t* what) {
    throw ResultException(static_cast<long>(E_INVALIDARG), String(what));
}

// The run of `text` that (offset, length) names; -1 reaches the terminator.
std::wstring Slice(const wchar_t* text, int32_t length, int32_t offset) {
    // Only the signs can be checked here: the caller must keep offset and length inside the memory
    // that text points to.
    if (offset < 0 || length < -1) InvalidArgument(L"Negative text offset or length");
    if (text == nullptr) {
        // Null counts as empty text, so length 0 or -1 with offset 0 is accepted.
        if (length > 0 || offset > 0) InvalidArgument(L"Null text with a length");
        return std::wstring();
    }
    const wchar_t* start = text + offset;
    // A given length copies exactly that many units, embedded zeros included, while -1 stops at
    // the first zero from the offset on.
    return length < 0 ? std::wstring(start) : std::wstring(start, length);
}

// The region (start, count) of a text of `size` units: start -1 is the end, count -1 (or past the end) the rest.
bool Region(size_t size, int32_t start, int32_t count, size_t* from, size_t* length) {
    // For size 5, (-1, 0) gives from 5 and length 0, (2, -1) and (2, 10) both give 2 and 3, and
    // start 6 fails. The outputs are written only on success.
    if (start < -1 || count < -1) return false;
    size_t begin = start < 0 ? size : static_cast<size_t>(start);
    if (begin > size) return false;
    size_t rest = size - begin;
    *from = begin;
    *length = (count < 0 || static_cast<size_t>(count) > rest) ? rest : static_cast<size_t>(count);
    return true;
}

bool SameUnits(const wchar_t* a, const wchar_t* b, size_t length, bool ignoreCase) {
    if (length == 0) return true;
    if (!ignoreCase) return std::wmemcmp(a, b, length) == 0;
    // Ordinal comparison folds case by the system's table, without locale rules. A failed call
    // returns 0 and so counts as different.
    return ::CompareStringOrdinal(a, static_cast<int>(length), b, static_cast<int>(length), TRUE) == CSTR_EQUAL;
}

UINT CodePageOf(const char* encoding) {
    if (encoding == nullptr) return CP_ACP;
    if (::lstrcmpiA(encoding, "UTF-8") == 0 || ::lstrcmpiA(encoding, "UTF8") == 0) return CP_UTF8;
    InvalidArgument(L"Unsupported encoding");
}

}  // namespace

String::String() : lockedCount_(-1) {}
// The copy takes the text but not a write lock that is out on the other string.
String::String(const String& other) : Object(other), util::ICharBuffer(), text_(other.text_), lockedCount_(-1) {}
String::String(const wchar_t* text, int32_t length, int32_t offset)
    : text_(Slice(text, length, offset)), lockedCount_(-1) {}

// Length and offset count bytes, not characters. The first conversion call measures, the second
// fills text_.
String::String(const char* text, int32_t length, const char* encoding, int32_t offset) : lockedCount_(-1) {
    UINT codePage = CodePageOf(encoding);
    if (offset < 0 || length < -1) InvalidArgument(L"Negative text offset or length");
    if (text == nullptr) {
        if (length > 0 || offset > 0) InvalidArgument(L"Null text with a length");
        return;
    }
    const char* start = text + offset;
    int bytes = length < 0 ? static_cast<int>(std::strlen(start)) : length;
    // MultiByteToWideChar treats a length of 0 as an error, so empty text has to leave before it.
    if (bytes == 0) return;
    int chars = ::MultiByteToWideChar(codePage, 0, start, bytes, nullptr, 0);
    if (chars <= 0) throw ResultException(static_cast<long>(HRESULT_FROM_WIN32(::GetLastError())));
    text_.resize(chars);
    ::MultiByteToWideChar(codePage, 0, start, bytes, &text_[0], chars);
}

String::String(int32_t capacity) : lockedCount_(-1) {
    if (capacity < 0) InvalidArgument(L"Negative capacity");
    // Only room is reserved; the length stays 0.
    text_.reserve(capacity);
}

String::String(const util::ICharBuffer& buffer) : lockedCount_(-1) {
    int32_t length = buffer.getBufferLength();
    if (length > 0) text_.assign(buffer.getBufferData(), length);
}

String::~String() = default;

String& String::operator=(const String& other) {
    if (this != &other) text_ = other.text_;
    return *this;
}

String& String::operator=(const wchar_t* text) { return replace(0, -1, text, -1, 0); }
// Start -1 with count 0 inserts at the end: "ab" += "cd" replaces nothing at position 2.
String& String::operator+=(const String& other) { return replace(-1, 0, other, -1, 0); }
String& String::operator+=(const wchar_t* text) { return replace(-1, 0, text, -1, 0); }
String& String::operator+=(wchar_t ch) { return replace(-1, 0, ch, 1); }

int32_t String::getLength() const { return static_cast<int32_t>(text_.size()); }
const wchar_t* String::getData() const { return text_.c_str(); }

// Resizing keeps the old text up to count and fills added units with zeros. The caller may write
// count units through the pointer, then must call releaseWriteLock to fix the real length before
// changing the string otherwise.
wchar_t* String::getWriteLock(int32_t count) {
    if (count < 0) InvalidArgument(L"Negative write lock size");
    text_.resize(count);
    lockedCount_ = count;
    return &text_[0];
}

void String::releaseWriteLock(int32_t length) {
    size_t locked = lockedCount_ < 0 ? text_.size() : static_cast<size_t>(lockedCount_);
    // Cleared before the length is judged, so the lock ends even when the release throws.
    lockedCount_ = -1;
    if (length < 0) {
        // A negative length means the text ends at the first zero: a lock of 10 holding "abc" and
        // a zero becomes 3 long. The string's own terminator stops the scan when all units were
        // filled.
        text_.resize(std::wcslen(text_.c_str()));
    } else if (static_cast<size_t>(length) <= locked) {
        text_.resize(length);
    } else {
        InvalidArgument(L"Write lock released with a length beyond the lock");
    }
}

String& String::replace(int32_t start, int32_t count, const wchar_t* text, int32_t textLength, int32_t textOffset) {
    // Sliced first, so a text that lies inside this string is read before it changes.
    std::wstring part = Slice(text, textLength, textOffset);
    size_t from, length;
    if (!Region(text_.size(), start, count, &from, &length)) InvalidArgument(L"Replace position out of range");
    text_.replace(from, length, part);
    return *this;
}

String& String::replace(int32_t start, int32_t count, const String& text, int32_t textLength, int32_t textOffset) {
    size_t from, length;
    // Region would read offset -1 as the end of the source, so a negative offset is refused
    // separately. A length past the end is shortened.
    if (!Region(text.text_.size(), textOffset, textLength, &from, &length) || textOffset < 0) {
        InvalidArgument(L"Replace source out of range");
    }
    // The copy lets a string be inserted into itself, and its explicit size keeps embedded zeros.
    std::wstring part = text.text_.substr(from, length);
    return replace(start, count, part.c_str(), static_cast<int32_t>(part.size()), 0);
}

String& String::replace(int32_t start, int32_t count, wchar_t ch, int32_t repeat) {
    size_t from, length;
    if (!Region(text_.size(), start, count, &from, &length)) InvalidArgument(L"Replace position out of range");
    // A repeat of 0 or less just erases the region. On "abcd", replace(1, 2, L'x', 3) gives
    // "axxxd".
    text_.replace(from, length, repeat > 0 ? static_cast<size_t>(repeat) : 0, ch);
    return *this;
}

bool String::regionMatches(int32_t start, int32_t count, const wchar_t* text, int32_t textLength, int32_t textOffset,
                           bool ignoreCase) const {
    if (start < 0 || textOffset < 0 || textLength < -1) return false;
    if (text == nullptr) text = L"";
    size_t from, length;
    if (!Region(text_.size(), start, count, &from, &length)) return false;
    // Region shortens a count that runs past the end, and a shortened region is no match: "abc"
    // from 1 with count 5 has only 2 units.
    if (count >= 0 && static_cast<size_t>(count) != length) return false;
    const wchar_t* other = text + textOffset;
    size_t otherLength = textLength < 0 ? std::wcslen(other) : static_cast<size_t>(textLength);
    return otherLength == length && SameUnits(text_.data() + from, other, length, ignoreCase);
}

bool String::regionMatches(int32_t start, int32_t count, const String& text, int32_t textLength, int32_t textOffset,
                           bool ignoreCase) const {
    size_t from, length;
    if (textOffset < 0 || !Region(text.text_.size(), textOffset, textLength, &from, &length)) return false;
    if (textLength >= 0 && static_cast<size_t>(textLength) != length) return false;
    return regionMatches(start, count, text.text_.data() + from, static_cast<int32_t>(length), 0, ignoreCase);
}

bool String::equals(const String& other, bool ignoreCase) const {
    return text_.size() == other.text_.size() && SameUnits(text_.data(), other.text_.data(), text_.size(), ignoreCase);
}

String String::valueOf(uint32_t value) {
    // The longest results, 4294967295 here and -2147483648 in the signed form, need 11 and 12
    // units with the terminator.
    wchar_t digits[16];
    ::wsprintfW(digits, L"%lu", static_cast<unsigned long>(value));
    return String(digits);
}

String String::valueOf(int32_t value) {
    wchar_t digits[16];
    ::wsprintfW(digits, L"%ld", static_cast<long>(value));
    return String(digits);
}

Object* String::clone() const { return new String(*this); }

int32_t String::compareTo(const Object* other) const {
    const String* text = dynamic_cast<const String*>(other);
    // The cast gives null for a null pointer as well as for another type, and both go to the base
    // class.
    if (text == nullptr) return Object::compareTo(other);
    int order = text_.compare(text->text_);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

bool String::equals(const Object* other) const {
    const String* text = dynamic_cast<const String*>(other);
    // Case counts here, which keeps equal objects on equal hashCode values.
    return text != nullptr && equals(*text, false);
}

uint32_t String::hashCode() const {
    uint32_t hash = 0;
    // The sum wraps at 32 bits. "ab" gives 97 * 31 + 98 = 3105.
    for (wchar_t unit : text_) hash = hash * 31 + static_cast<uint16_t>(unit);
    return hash;
}

String String::toString() const { return *this; }

int32_t String::getBufferLength() const { return getLength(); }
const wchar_t* String::getBufferData() const { return getData(); }

}  // namespace kt
