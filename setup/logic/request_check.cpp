// The request checker: each rule by character in the request's code page, each reason naming its rule.
#include "setup/logic/request_check.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "dialogs/logic/open_mode.h"
#include "platform/logic/narrow_text.h"
#include "setup/logic/attributes.h"

namespace kel {
namespace {

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

bool IsReadKey(const std::string& key) {
    return IsReadKeywordLength(key.size()) && LookupAttributeKey(key.c_str(), key.size()) >= 0;
}

std::string Quoted(const std::string& text, const CodePage& page) { return "\"" + ShownText(text, page) + "\""; }

std::string Hex(unsigned char c) {
    char text[8];
    std::snprintf(text, sizeof text, "<0x%02X>", c);
    return text;
}

// The characters of the name rule's list and kRegistryNameChars, each once.
std::string AllForbidden(const char* forbidden) {
    std::string all = forbidden;
    for (const char* c = kRegistryNameChars; *c != '\0'; ++c) {
        if (all.find(*c) == std::string::npos) all += *c;
    }
    return all;
}

// The key K of the first ";K=" in value whose K the library reads, or empty.
std::string SecondKeyIn(const std::string& value, const CodePage& page) {
    for (const char* semi = FindChar(page, value.c_str(), ';'); semi != nullptr; semi = FindChar(page, semi + 1, ';')) {
        const char* equals = FindChar(page, semi + 1, '=');
        if (equals == nullptr) return {};
        std::string key(semi + 1, equals);
        const std::size_t first = key.find_first_not_of(' ');
        const std::size_t last = key.find_last_not_of(' ');
        key = first == std::string::npos ? std::string() : key.substr(first, last - first + 1);
        if (IsReadKey(key)) return key;
    }
    return {};
}

}  // namespace

std::string ShownText(const std::string& text, const CodePage& page, std::size_t maxChars) {
    std::string shown;
    std::size_t chars = 0;
    for (const char* c = text.c_str(); *c != '\0'; ++chars) {
        if (chars == maxChars) return shown + "...";
        std::size_t bytes = CharBytes(page, c);
        // A lead byte before a control byte is no character a line can show: both are written as numbers.
        if (bytes == 2 && IsControl(static_cast<unsigned char>(c[1]))) bytes = 1;
        if (bytes == 1 && (IsControl(static_cast<unsigned char>(*c)) || page.lead[static_cast<unsigned char>(*c)])) {
            shown += Hex(static_cast<unsigned char>(*c));
        } else {
            shown.append(c, bytes);
        }
        c += bytes;
    }
    return shown;
}

DsnNameCheck CheckDsnNameRule(const std::string& name, const char* forbidden, const CodePage& page,
                              LetterTest isLetter) {
    const char* listed = forbidden == nullptr ? "" : forbidden;
    const std::string rule = "a data source name starts with a letter, is at most " + std::to_string(kDsnMaxBytes) +
                             " bytes long and holds no control character and none of " + AllForbidden(listed);
    const std::string named = "the data source name " + Quoted(name, page);
    const auto broken = [](DsnNameRule which, std::string reason) { return DsnNameCheck{which, std::move(reason)}; };
    if (name.empty()) return broken(DsnNameRule::Empty, "the data source name is empty: " + rule);
    for (const char* c = name.c_str(); *c != '\0'; c += CharBytes(page, c)) {
        if (CharBytes(page, c) == 1 && IsControl(static_cast<unsigned char>(*c))) {
            return broken(DsnNameRule::Control,
                          named + " holds the control character " + Hex(static_cast<unsigned char>(*c)) + ": " + rule);
        }
    }
    if (const char* bad = FindAnyChar(page, name.c_str(), kRegistryNameChars)) {
        return broken(DsnNameRule::RegistryChar, named + " holds " + std::string(1, *bad) + ": " + rule);
    }
    if (IsReservedDsnName(name.c_str())) {
        return broken(DsnNameRule::Reserved,
                      named +
                          " is the name of a section the ODBC installer keeps for its own settings (ODBC Data "
                          "Sources, ODBC File DSN and ODBC, in any letter case): give another name");
    }
    if (name.size() > kDsnMaxBytes) {
        return broken(DsnNameRule::TooLong, named + " is " + std::to_string(name.size()) + " bytes long in code page " +
                                                std::to_string(page.id) +
                                                ": the ODBC installer keeps data source "
                                                "names of at most " +
                                                std::to_string(kDsnMaxBytes) + " bytes");
    }
    // The library's own rule decides; the parts of it are told apart only to name the one broken.
    if (!IsAcceptableDsnName(name.c_str(), listed, page, isLetter)) {
        if (const char* bad = FindAnyChar(page, name.c_str(), listed)) {
            return broken(DsnNameRule::Forbidden, named + " holds " + std::string(1, *bad) + ": " + rule);
        }
        if (EndsInsideCharacter(page, name.c_str(), name.size())) {
            return broken(DsnNameRule::CutCharacter,
                          named + " ends inside a character of code page " + std::to_string(page.id) + ": " + rule);
        }
        return broken(DsnNameRule::NotLetter, named + " does not start with a letter: " + rule);
    }
    return {};
}

std::string CheckDsnName(const std::string& name, const char* forbidden, const CodePage& page, LetterTest isLetter) {
    if (!name.empty() && (name.front() == ' ' || name.back() == ' ')) {
        return "the data source name " + Quoted(name, page) + " has a blank at " +
               (name.front() == ' ' ? "its start" : "its end") + ": a data source name has no blank at either end";
    }
    return CheckDsnNameRule(name, forbidden, page, isLetter).reason;
}

std::string CheckRequestAttribute(const RequestAttribute& attribute, const CodePage& page) {
    const std::string& key = attribute.key;
    const std::string& value = attribute.value;
    if (!IsReadKeywordLength(key.size())) {
        return "the key " + Quoted(key, page) + " is " + std::to_string(key.size()) +
               " bytes long: the setup library reads no key longer than " + std::to_string(kKeywordLimit) + " bytes";
    }
    if (value.size() > kValueMaxChars) {
        return "the value of " + ShownText(key, page) + " is " + std::to_string(value.size()) +
               " bytes long in code page " + std::to_string(page.id) + ": the setup library keeps at most " +
               std::to_string(kValueMaxChars) + " bytes of a value";
    }
    const std::string second = SecondKeyIn(value, page);
    if (!second.empty()) {
        return "the value of " + ShownText(key, page) + " holds \";" + ShownText(second, page) +
               "=\": the setup library keeps it as part of this value and does not set " + ShownText(second, page) +
               "; give each key on its own";
    }
    OpenMode mode;
    if (SameIgnoringAsciiCase(key, AttributeKeyTable[kOpenMode]) && !ParseOpenMode(value.c_str(), mode)) {
        return "OpenMode " + Quoted(value, page) +
               " is not an open mode the setup library knows: give 0 (normal), -1 "
               "(accelerated), 1 (read only) or -4 (exclusive), exactly";
    }
    if (SameIgnoringAsciiCase(key, AttributeKeyTable[kKxTranslate]) && !value.empty() &&
        !SameIgnoringAsciiCase(value, "Auto")) {
        return "KxTranslate " + Quoted(value, page) +
               " is not a translation the setup library knows: give Auto "
               "(automatic translation) or an empty value (none)";
    }
    return {};
}

std::string CheckRequest(const std::vector<RequestAttribute>& attributes, const char* forbidden, const CodePage& page,
                         LetterTest isLetter) {
    for (std::size_t i = 0; i < attributes.size(); ++i) {
        const std::string reason = CheckRequestAttribute(attributes[i], page);
        if (!reason.empty()) return reason;
        for (std::size_t j = 0; j < i; ++j) {
            if (IsReadKey(attributes[i].key) && SameIgnoringAsciiCase(attributes[i].key, attributes[j].key)) {
                return "the key " + ShownText(attributes[i].key, page) +
                       " is given twice: the setup library keeps only the last; give it once";
            }
        }
        if (SameIgnoringAsciiCase(attributes[i].key, AttributeKeyTable[kDsn])) {
            const std::string name = CheckDsnName(attributes[i].value, forbidden, page, isLetter);
            if (!name.empty()) return name;
        }
    }
    return {};
}

}  // namespace kel
