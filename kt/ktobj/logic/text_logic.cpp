// Pure text work of the class library (no Win32 call), see text_logic.h.
#include "logic/text_logic.h"

#include <cwchar>

namespace kt {
namespace logic {

namespace {

// Converts plain values to text and back without keeping anything between calls, except in the
// UTF-8 encoder, whose state belongs to the caller. EncodeUtf8 leaves a trailing high surrogate in
// `pending`, the next call pairs or replaces it, and FinishUtf8 has to come after the last call or
// that unit is lost. Property parsing and code page naming share Trim, which strips blanks and
// tabs but no other white space.
void PutCodePoint(uint32_t cp, std::string* out) {
    if (cp < 0x80) {
        out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

constexpr uint32_t kReplacement = 0xFFFD;

bool IsHigh(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLow(uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

bool IsBlank(wchar_t ch) { return ch == L' ' || ch == L'\t'; }

std::wstring Trim(const std::wstring& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

}  // namespace

void EncodeUtf8(const wchar_t* text, size_t count, wchar_t* pending, std::string* out) {
    for (size_t i = 0; i < count; ++i) {
        // The cast through uint16_t keeps a sign or a wider wchar_t from upsetting the range
        // checks.
        uint32_t unit = static_cast<uint16_t>(text[i]);
        if (*pending) {
            uint32_t high = static_cast<uint16_t>(*pending);
            *pending = 0;
            if (IsLow(unit)) {
                // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600, written as F0 9F 98 80.
                PutCodePoint(0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00), out);
                continue;
            }
            // The waiting high surrogate found no partner. The current unit is still handled
            // below, as it may itself be a high surrogate that starts a new pair.
            PutCodePoint(kReplacement, out);
        }
        if (IsHigh(unit)) {
            *pending = static_cast<wchar_t>(unit);
        } else {
            PutCodePoint(IsLow(unit) ? kReplacement : unit, out);
        }
    }
}

void FinishUtf8(wchar_t* pending, std::string* out) {
    if (*pending) PutCodePoint(kReplacement, out);
    *pending = 0;
}

std::wstring FormatTimestamp(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                             unsigned second, unsigned millisecond) {
    wchar_t text[64];
    // The remainders bound the width of each number, so the text is always 23 characters long;
    // year 12024 would print as 2024.
    std::swprintf(text, sizeof text / sizeof text[0], L"%04u-%02u-%02u %02u:%02u:%02u.%03u", year % 10000, month % 100,
                  day % 100, hour % 100, minute % 100, second % 100, millisecond % 1000);
    return text;
}

std::wstring FileLockName(const std::wstring& upperFullPath) {
    // FNV-1a over the UTF-16 units: a fixed-length name whatever the path's length.
    uint64_t hash = 14695981039346656037ull;
    for (wchar_t unit : upperFullPath) {
        hash ^= static_cast<uint16_t>(unit);
        hash *= 1099511628211ull;
    }
    wchar_t name[64];
    // Padding both halves to eight digits keeps leading zeros, which the fixed length depends on.
    std::swprintf(name, sizeof name / sizeof name[0], L"Local\\kt.io.FileLock.%08X%08X",
                  static_cast<unsigned>(hash >> 32), static_cast<unsigned>(hash & 0xFFFFFFFFu));
    return name;
}

std::vector<std::pair<std::wstring, std::wstring>> ParseProperties(const std::wstring& text) {
    std::vector<std::pair<std::wstring, std::wstring>> entries;
    size_t pos = 0;
    if (!text.empty() && text[0] == 0xFEFF) pos = 1;
    while (pos < text.size()) {
        size_t end = text.find(L'\n', pos);
        if (end == std::wstring::npos) end = text.size();
        std::wstring line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == L'\r') line.pop_back();
        // For a last line without a line feed, `end` is the text's size, so this steps past it and
        // ends the loop.
        pos = end + 1;
        std::wstring trimmed = Trim(line);
        if (trimmed.empty() || trimmed[0] == L'#') continue;
        size_t equals = trimmed.find(L'=');
        if (equals == std::wstring::npos) continue;
        // Only the first '=' splits: "a = b=c" gives "a" and "b=c". An empty key is kept, and a
        // repeated key gives one pair for each line, in file order.
        entries.emplace_back(Trim(trimmed.substr(0, equals)), Trim(trimmed.substr(equals + 1)));
    }
    return entries;
}

std::wstring CodePageDisplayName(uint32_t codePage, const std::wstring& systemName) {
    std::wstring number = std::to_wstring(codePage);
    // The whole run of digits is compared, so page 125 would not strip the start of "1252 (X)".
    size_t pos = 0;
    while (pos < systemName.size() && systemName[pos] >= L'0' && systemName[pos] <= L'9') ++pos;
    // Only a leading number that is the code page's own is dropped.
    if (systemName.compare(0, pos, number) != 0) pos = 0;
    std::wstring rest = Trim(systemName.substr(pos));
    // Parentheses are dropped only when they are both the first and the last character; "(A) B"
    // stays as it is.
    if (rest.size() >= 2 && rest.front() == L'(' && rest.back() == L')') rest = Trim(rest.substr(1, rest.size() - 2));
    return rest.empty() ? number : number + L" " + rest;
}

}  // namespace logic
}  // namespace kt
