// Checks a data source request before it is made: what the setup library would store otherwise than asked is refused
// with a one-line reason that names the rule (no Win32 calls).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/logic/narrow_text.h"
#include "setup/logic/dsn_name.h"

namespace kel {

// One KEY=VALUE of a request, both in the code page the request is checked in.
struct RequestAttribute {
    std::string key;
    std::string value;
};

// The characters a data source name never holds besides the name rule's own: '\' separates registry keys, so the
// installer cannot keep a section of that name.
constexpr char kRegistryNameChars[] = "\\";

// The installer's limit on a data source name, in bytes of the code page (SQL_MAX_DSN_LENGTH).
constexpr std::size_t kDsnMaxBytes = 32;

// Which rule a data source name breaks.
enum class DsnNameRule : uint8_t {
    Accepted,
    Empty,
    Blank,         // a blank at either end (the tools' rule; the library takes such a name)
    Control,       // a control character
    RegistryChar,  // one of kRegistryNameChars
    Reserved,      // a section the installer keeps for its own settings
    TooLong,       // longer than kDsnMaxBytes
    Forbidden,     // one of the name rule's characters
    CutCharacter,  // ends inside a two-byte character
    NotLetter,     // does not start with a letter
};

struct DsnNameCheck {
    DsnNameRule rule = DsnNameRule::Accepted;
    std::string reason;  // one line naming the rule; empty when accepted
};

// The rule every request is held to whoever makes it, the library's own door among them: not empty, no control
// character, none of kRegistryNameChars, not reserved, at most kDsnMaxBytes, and the library's letter and forbidden
// character rule. forbidden: the rule's characters as the setup library's string table holds them; isLetter: the
// test of the first character the library uses.
DsnNameCheck CheckDsnNameRule(const std::string& name, const char* forbidden, const CodePage& page,
                              LetterTest isLetter);

// The first rule the name breaks for the tools, or empty: no blank at either end, then CheckDsnNameRule.
std::string CheckDsnName(const std::string& name, const char* forbidden, const CodePage& page, LetterTest isLetter);

// The first rule one attribute breaks, or empty: a key longer than the parser reads, a value longer than the library
// keeps, an open mode or translation the library does not know, or a value that holds ";KEY=" for a key the library
// reads (it stays part of this value; checked before the known values, since it tells why one is unknown). The name rules are CheckDsnName's.
std::string CheckRequestAttribute(const RequestAttribute& attribute, const CodePage& page);

// The first rule the request breaks, or empty: each attribute in turn, a key given twice (the library keeps only the
// last), and the DSN value by CheckDsnName.
std::string CheckRequest(const std::vector<RequestAttribute>& attributes, const char* forbidden, const CodePage& page,
                         LetterTest isLetter);

// Text for a one-line message: each control character written as <0xNN>, cut after maxChars characters with "...".
std::string ShownText(const std::string& text, const CodePage& page, std::size_t maxChars = 40);

}  // namespace kel
