// Conversion of a wide request's text to the ANSI code page, character by character, and the refusal's wording.
#include "setup/logic/wide_request.h"

#include "setup/logic/attributes.h"

namespace kel {

namespace {

// A surrogate pair is a unit in D800–DBFF followed by one in DC00–DFFF. A unit of either range in
// any other position is a lone surrogate.
bool IsLead(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsTrail(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// The view borrows the caller's memory and leaves out the NUL. The pointer is not tested here, so
// it must not be null.
std::u16string_view Terminated(const char16_t* text) {
    std::size_t length = 0;
    while (text[length] != u'\0') ++length;
    return std::u16string_view(text, length);
}

// The keyword as ASCII when it is ASCII alone; a keyword with any other character is none the parser knows.
bool AsciiKeyword(std::u16string_view keyword, std::string& out) {
    out.clear();
    for (char16_t unit : keyword) {
        // Below 0x80 the cast to char loses nothing. On false, out may hold the first part of the
        // keyword and must not be used.
        if (unit >= 0x80) return false;
        out.push_back(static_cast<char>(unit));
    }
    return true;
}

}  // namespace

std::size_t Utf16CharUnits(std::u16string_view text) {
    if (text.empty()) return 0;
    // A lead without its trail counts as one unit, so the character after it is still looked at on
    // its own.
    return text.size() >= 2 && IsLead(text[0]) && IsTrail(text[1]) ? 2 : 1;
}

char32_t Utf16CodePoint(std::u16string_view character) {
    if (character.empty()) return 0;
    if (character.size() >= 2 && IsLead(character[0]) && IsTrail(character[1])) {
        // Each half carries ten bits above 0x10000. For D83D DE00: 0x3D << 10 is 0xF400, plus
        // 0x10000 is 0x1F400, plus 0x200 is U+1F600.
        return 0x10000 + ((static_cast<char32_t>(character[0]) - 0xD800) << 10) +
               (static_cast<char32_t>(character[1]) - 0xDC00);
    }
    return character[0];
}

bool EncodeExactly(std::u16string_view text, const CharacterEncoder& encode, std::string& out, char32_t& unheld) {
    std::string bytes;
    while (!text.empty()) {
        // The text is not empty here, so the character has at least one unit and the loop moves on
        // each time.
        const std::u16string_view character = text.substr(0, Utf16CharUnits(text));
        const char32_t code = Utf16CodePoint(character);
        bytes.clear();
        // A pair decodes to 0x10000 or more, so only a lone surrogate meets the first test. An
        // encoder that succeeds with no bytes is refused too, or the character would vanish from
        // the text unnoticed.
        if (IsSurrogate(code) || !encode(character, bytes) || bytes.empty()) {
            unheld = code;
            return false;
        }
        out += bytes;
        text.remove_prefix(character.size());
    }
    return true;
}

NarrowRequest NarrowRequestOf(const char16_t* driver, const char16_t* attributes, const CharacterEncoder& encode) {
    NarrowRequest request;
    if (driver != nullptr) {
        request.hasDriver = true;
        // The driver is converted first: when it is not held, the attributes are not looked at and
        // hasAttributes stays false.
        if (!EncodeExactly(Terminated(driver), encode, request.driver, request.character)) {
            request.unheld = UnheldPart::kDriver;
            return request;
        }
    }
    if (attributes == nullptr) return request;
    request.hasAttributes = true;
    std::string keyword;
    for (const char16_t* s = attributes; *s != u'\0';) {
        const std::u16string_view entry = Terminated(s);
        // Steps over the string and its NUL. If another NUL follows, the loop ends there.
        s += entry.size() + 1;
        const std::size_t equals = entry.find(u'=');
        if (equals == std::u16string_view::npos) break;
        if (equals > kKeywordLimit || !AsciiKeyword(entry.substr(0, equals), keyword)) continue;
        const int index = LookupAttributeKey(keyword.c_str(), keyword.size());
        if (index < 0) continue;
        std::string value;
        // Only the first "=" separates, so in "KEY=a=b" the value is "a=b".
        if (!EncodeExactly(entry.substr(equals + 1), encode, value, request.character)) {
            request.unheld = index == kDsn ? UnheldPart::kName : UnheldPart::kValue;
            request.key.assign(entry.substr(0, equals));
            return request;
        }
        request.attributes += keyword;
        request.attributes.push_back('=');
        request.attributes += value;
        request.attributes.push_back('\0');
    }
    // The list's closing NUL. When no string was kept, this NUL is the whole list, and
    // hasAttributes still tells it from a null pointer.
    request.attributes.push_back('\0');
    return request;
}

std::u16string FillArguments(std::u16string_view format, std::initializer_list<std::u16string_view> arguments) {
    std::u16string text;
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char16_t c = format[i];
        // A "%" at the very end has nothing to select and is copied as it is.
        if (c != u'%' || i + 1 == format.size()) {
            text.push_back(c);
            continue;
        }
        const char16_t next = format[i + 1];
        if (next == u'%') {
            text.push_back(u'%');
            ++i;
        } else if (next >= u'1' && next <= u'9') {
            const std::size_t n = static_cast<std::size_t>(next - u'1');
            // An argument is appended without being scanned, so a "%1" inside it stays as text.
            // With the one argument "X", "%1-%2" gives "X-".
            if (n < arguments.size()) text += *(arguments.begin() + n);
            ++i;
        } else {
            // Only the "%" is copied; the next turn handles the character after it.
            text.push_back(c);
        }
    }
    return text;
}

std::u16string CharacterName(char32_t character, bool withGlyph) {
    static const char16_t kHex[] = u"0123456789ABCDEF";
    std::u16string digits;
    for (char32_t rest = character; rest != 0 || digits.size() < 4; rest >>= 4)
        digits.insert(digits.begin(), kHex[rest & 0xF]);
    std::u16string name = u"U+" + digits;
    if (!withGlyph || IsSurrogate(character) || character > 0x10FFFF) return name;
    name += u" (";
    if (character >= 0x10000) {
        name.push_back(static_cast<char16_t>(0xD800 + ((character - 0x10000) >> 10)));
        name.push_back(static_cast<char16_t>(0xDC00 + ((character - 0x10000) & 0x3FF)));
    } else {
        name.push_back(static_cast<char16_t>(character));
    }
    name.push_back(u')');
    return name;
}

std::u16string DecimalText(uint32_t number) {
    std::u16string digits;
    // The body runs before the test so that 0 gives "0" and not an empty text.
    do {
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + number % 10));
        number /= 10;
    } while (number != 0);
    return digits;
}

}  // namespace kel
