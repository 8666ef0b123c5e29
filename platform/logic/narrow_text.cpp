// Narrow text in a given ANSI code page: cutting, finding and scanning by character.
#include "platform/logic/narrow_text.h"

#include <cstring>

namespace kel {

namespace {

// The cast matters where char is signed: byte 0x83 would otherwise index the table at -125.
bool IsLead(const CodePage& page, char c) { return page.lead[static_cast<unsigned char>(c)]; }

}  // namespace

CodePage SingleByteCodePage(uint32_t id) {
    CodePage page;
    page.id = id;
    return page;
}

CodePage BuiltInCodePage(uint32_t id) {
    CodePage page = SingleByteCodePage(id);
    // Bytes 0xA0 to 0xDF lie between the two ranges and stay single-byte.
    if (id == 932) {
        page.maxCharBytes = 2;
        for (int b = 0x81; b <= 0x9F; ++b) page.lead[b] = true;
        for (int b = 0xE0; b <= 0xFC; ++b) page.lead[b] = true;
    }
    return page;
}

std::size_t CharBytes(const CodePage& page, const char* text) {
    if (text == nullptr || text[0] == '\0') return 0;
    // A lead byte before the terminator counts as one, so a caller stepping by this result cannot
    // jump over the end.
    return IsLead(page, text[0]) && text[1] != '\0' ? 2 : 1;
}

std::size_t CutLength(const CodePage& page, const char* text, std::size_t maxBytes) {
    std::size_t length = 0;
    if (text == nullptr) return 0;
    for (;;) {
        const std::size_t step = CharBytes(page, text + length);
        // On page 932 with maxBytes 2, the bytes 41 83 5C give 1: the second character would reach
        // 3.
        if (step == 0 || length + step > maxBytes) return length;
        length += step;
    }
}

std::size_t CopyCut(const CodePage& page, char* out, std::size_t capacity, const char* text) {
    if (capacity == 0) return 0;
    const std::size_t n = CutLength(page, text, capacity - 1);
    // A null text gives n = 0 and must not reach memmove, which also allows out and text to
    // overlap.
    if (n > 0) std::memmove(out, text, n);
    out[n] = '\0';
    return n;
}

std::string CutText(const CodePage& page, const std::string& text, std::size_t maxBytes) {
    // The scan stops at the first zero byte, so anything after an embedded one is dropped.
    return text.substr(0, CutLength(page, text.c_str(), maxBytes));
}

const char* FindChar(const CodePage& page, const char* text, char c) {
    if (text == nullptr) return nullptr;
    for (const char* p = text; *p != '\0'; p += CharBytes(page, p)) {
        // The trail byte of 83 5C equals a backslash; stepping by whole characters keeps it from
        // matching.
        if (CharBytes(page, p) == 1 && *p == c) return p;
    }
    return nullptr;
}

const char* FindLastChar(const CodePage& page, const char* text, char c) {
    const char* found = nullptr;
    if (text == nullptr) return nullptr;
    for (const char* p = text; *p != '\0'; p += CharBytes(page, p)) {
        if (CharBytes(page, p) == 1 && *p == c) found = p;
    }
    return found;
}

const char* FindAnyChar(const CodePage& page, const char* text, const char* set) {
    if (text == nullptr || set == nullptr) return nullptr;
    for (const char* p = text; *p != '\0'; p += CharBytes(page, p)) {
        if (CharBytes(page, p) == 1 && std::strchr(set, *p) != nullptr) return p;
    }
    return nullptr;
}

std::size_t EditLimitChars(const CodePage& page, std::size_t capacity) {
    // Capacity 256 with two-byte characters gives 255 / 2 = 127. Zero is handled first because the
    // unsigned subtraction would wrap.
    return capacity == 0 ? 0 : (capacity - 1) / (page.maxCharBytes > 0 ? page.maxCharBytes : 1);
}

bool EndsInsideCharacter(const CodePage& page, const char* text, std::size_t length) {
    std::size_t at = 0;
    while (at < length) {
        // The walk starts at the beginning because a trail byte can have a lead byte's value: 83
        // 83 is one whole character.
        if (IsLead(page, text[at]) && at + 1 >= length) return true;
        at += IsLead(page, text[at]) ? 2 : 1;
    }
    return false;
}

bool SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (FoldAsciiLetter(a[i]) != FoldAsciiLetter(b[i])) return false;
    }
    return true;
}

}  // namespace kel
