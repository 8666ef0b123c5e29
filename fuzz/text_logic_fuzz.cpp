// Fuzzes the class library's own text reading: properties files, UTF-16 to UTF-8 in pieces of any size, and the
// code page list's names from any description the system gives.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "logic/text_logic.h"

namespace {

// UTF-16 units as wchar_t holds them on Windows: 16 bits each, whatever the host's wchar_t.
std::wstring Units(const std::string& bytes) {
    std::wstring text;
    // Stops before an odd last byte, which has no partner to form a unit.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        // The casts to unsigned char keep a byte such as 0x83 from being sign-extended over the
        // other half. A surrogate pair stays two elements even where wchar_t has 32 bits.
        text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                            (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
    return text;
}

// Decodes each character to its code point. For E3 81 82 the lead byte gives n = 3 and the mask
// 0x0F leaves 3; the next two bytes make it 0xC1 and then 0x3042.
bool ValidUtf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        // The high bits of the lead byte give the length. A continuation byte in this place, or
        // 0xF8 and above, gives 0 and is refused.
        const std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        std::uint32_t cp = n == 1 ? b : b & (0x7F >> n);
        for (std::size_t k = 1; k < n; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c >> 6) != 2) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        // Surrogates have no place in UTF-8, and four bytes can reach past the last code point: F4
        // 90 80 80 gives 0x110000.
        if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
        i += n;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    // One input exercises one of the three readers, with all its remaining bytes as that reader's
    // text.
    const int which = in.ConsumeIntegralInRange(0, 2);
    if (which == 0) {
        const std::wstring text = Units(in.ConsumeRemainingBytesAsString());
        for (const auto& entry : kt::logic::ParseProperties(text)) {
            if (entry.first.find(L'\n') != std::wstring::npos || entry.second.find(L'\n') != std::wstring::npos) {
                std::abort();
            }
            // An empty key is accepted; testing for it first matters because front() and back()
            // are undefined on an empty string.
            if (!entry.first.empty() && (entry.first.front() == L' ' || entry.first.back() == L' ')) std::abort();
            if (!entry.first.empty() && entry.first.front() == L'#') std::abort();
        }
    } else if (which == 1) {
        // The same text in pieces of any sizes encodes to the same bytes as in one piece.
        const std::size_t piece = in.ConsumeIntegralInRange<std::size_t>(1, 16);
        const std::wstring text = Units(in.ConsumeRemainingBytesAsString());
        std::string whole;
        wchar_t pending = 0;
        kt::logic::EncodeUtf8(text.data(), text.size(), &pending, &whole);
        kt::logic::FinishUtf8(&pending, &whole);
        std::string pieces;
        // The pending unit carries state from one call to the next, so the second run must start
        // from zero like the first.
        pending = 0;
        for (std::size_t at = 0; at < text.size(); at += piece) {
            // The last piece may be short: 10 units in pieces of 4 go in as 4, 4 and 2. With
            // pieces of 1 every surrogate pair is split between two calls.
            kt::logic::EncodeUtf8(text.data() + at, std::min(piece, text.size() - at), &pending, &pieces);
        }
        kt::logic::FinishUtf8(&pending, &pieces);
        // The input may hold lone surrogates, yet the output must be valid, so the encoder may not
        // write them through as they are.
        if (whole != pieces || pending != 0 || !ValidUtf8(whole)) std::abort();
    } else {
        const std::uint32_t codePage = in.ConsumeIntegral<std::uint32_t>();
        const std::wstring name = kt::logic::CodePageDisplayName(codePage, Units(in.ConsumeRemainingBytesAsString()));
        const std::wstring number = std::to_wstring(codePage);
        // The number must lead the name for any 32-bit value, whether or not such a code page
        // exists.
        if (name.compare(0, number.size(), number) != 0) std::abort();
        // After the number comes either nothing or a blank with text behind it: "932" and "932 x"
        // pass, while "932 " and "932x" abort.
        if (name.size() > number.size() && (name[number.size()] != L' ' || name.size() == number.size() + 1)) {
            std::abort();
        }
    }
    return 0;
}
