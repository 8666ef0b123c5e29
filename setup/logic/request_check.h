// Checks a data source request before it is made: what the setup library would store otherwise than asked is refused
// with a one-line reason that names the rule (no Win32 calls).
#pragma once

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

// The first rule the name breaks, or empty. forbidden: the name rule's characters as the setup library's string
// table holds them; isLetter: the test of the first character the library uses. The rules: no blank at either end,
// no control character, none of kRegistryNameChars, and the library's own (IsAcceptableDsnName).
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
