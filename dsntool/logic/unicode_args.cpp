// The tool's Unicode text in the ANSI code page, character by character, and the warnings for what does not fit.
#include "dsntool/logic/unicode_args.h"

namespace kelodbc {
namespace {

// Converts an invocation's UTF-8 text to the code page and remembers what did not fit.
// NarrowInvocation sends each text through Narrow, which decodes one code point at a time, offers
// it to the encoder as UTF-16 and writes '?' when it is refused. The first refused character of a
// reported text goes into unheld, which Holds searches and UnheldWarnings turns into messages.
constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf16(char32_t c, std::u16string& out) {
    // DecodeUtf8 does not check the range, and a four-byte form can give up to 0x1FFFFF, which a
    // surrogate pair cannot express.
    if (c > 0x10FFFF) c = kReplacement;
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
        return;
    }
    // U+1F600 less 0x10000 is 0xF600: the upper ten bits give 0xD83D, the lower ten 0xDE00.
    out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
}

void AppendUtf8(char32_t c, std::string& out) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        // U+65E5 becomes E6 97 A5: four bits, then six, then six.
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// The text in the code page with '?' for each character it cannot hold; false with the first of those in unheld.
bool Narrow(const std::string& utf8, const kel::CharacterEncoder& encode, std::string& out, char32_t& unheld) {
    bool all = true;
    std::u16string character;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto decoded = DecodeUtf8(utf8, i);
        i = decoded.second;
        character.clear();
        AppendUtf16(decoded.first, character);
        char32_t refused = 0;
        // Encoding each character separately confines a refusal to one '?'; the text after it is
        // still converted.
        if (kel::EncodeExactly(character, encode, out, refused)) continue;
        out.push_back('?');
        if (all) unheld = decoded.first;
        all = false;
    }
    return all;
}

// "U+65E5 (日)": the code point, and the character itself where it is one.
std::string CharacterText(char32_t c) {
    std::string text;
    for (const char16_t unit : kel::CharacterName(c, false)) text.push_back(static_cast<char>(unit));
    // Surrogates and values past U+10FFFF have no valid UTF-8 form, and a control character would
    // disturb the printed line, so these appear by code point alone.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) || c < 0x20) return text;
    text += " (";
    AppendUtf8(c, text);
    return text + ")";
}

}  // namespace

// The index must lie inside the text. The result is always at least one past it, so loops over
// damaged text still end.
std::pair<char32_t, std::size_t> DecodeUtf8(const std::string& s, std::size_t i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // Zero marks a byte that cannot start a sequence: a stray continuation byte, or 0xF8 and
    // above.
    const std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > s.size()) return {c, i + 1};
    // The mask keeps the lead byte's payload: for three bytes 0x7F >> 3 is 0x0F, so 0xE6 leaves 6.
    char32_t cp = length == 1 ? c : c & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char t = static_cast<unsigned char>(s[i + k]);
        // Only the lead byte is given up; the byte that broke the sequence is decoded afresh on
        // the next call.
        if ((t & 0xC0) != 0x80) return {c, i + 1};
        cp = (cp << 6) | (t & 0x3F);
    }
    return {cp, i + length};
}

bool NarrowedInvocation::Holds(const std::string& key) const {
    for (const auto& u : unheld) {
        // Wraps each recorded key in a one-element list so that FindAttribute decides whether two
        // keys match.
        if (FindAttribute({{u.key, {}}}, key) != nullptr) return false;
    }
    return true;
}

NarrowedInvocation NarrowInvocation(const Invocation& utf8, const kel::CharacterEncoder& encode) {
    NarrowedInvocation narrowed;
    narrowed.invocation = utf8;
    auto narrow = [&](std::string& text, const std::string& key, bool reported) {
        std::string out;
        char32_t unheld = 0;
        if (!Narrow(text, encode, out, unheld) && reported) narrowed.unheld.push_back({key, unheld});
        text = std::move(out);
    };
    Invocation& inv = narrowed.invocation;
    narrow(inv.setupPath, "--setup", true);
    narrow(inv.driverPath, "--driver", true);
    // list, show and test read the lists wide: their names need not fit the code page.
    narrow(inv.driverFilter, "--driver", false);
    narrow(inv.name, "DSN", inv.verb != Verb::Show && inv.verb != Verb::Test);
    for (auto& attribute : inv.attributes) {
        // The setup library converts only the keys it reads; the others are refused as unknown, or kept as typed.
        const std::string key = attribute.key;
        narrow(attribute.key, key, false);
        narrow(attribute.value, key, SetupLibraryReads(key));
    }
    return narrowed;
}

std::vector<std::string> UnheldWarnings(const NarrowedInvocation& narrowed, std::uint32_t codePage) {
    const Verb verb = narrowed.invocation.verb;
    std::vector<std::string> warnings;
    for (const auto& u : narrowed.unheld) {
        const bool option = u.key.rfind("--", 0) == 0;
        const std::string subject = option ? u.key
                                    : verb == Verb::Remove || verb == Verb::Rename || verb == Verb::Unset
                                        ? "the data source name"
                                        : "the value of " + u.key;
        const char* consequence = verb == Verb::Register
                                      ? "the driver entry, kept in that code page, cannot name this path"
                                      : "the setup library will refuse it";
        warnings.push_back(subject + " holds the character " + CharacterText(u.character) + ", which code page " +
                           std::to_string(codePage) + " cannot hold: " + consequence);
    }
    return warnings;
}

}  // namespace kelodbc
