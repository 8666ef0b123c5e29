// The command line arrives as Unicode (here UTF-8); the installer's lists, the driver entry and the setup library
// keep text in the ANSI code page. This puts an invocation's text in that code page and says what did not fit.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "dsntool/logic/command_line.h"
#include "setup/logic/wide_request.h"

namespace kelodbc {

// The code point at i of UTF-8 text and the index after it; a malformed byte is its own code point.
std::pair<char32_t, std::size_t> DecodeUtf8(const std::string& utf8, std::size_t i);

// A text the code page cannot hold.
struct UnheldText {
    std::string key;     // the attribute's key ("DSN" for the name of remove and show), or the option ("--setup")
    char32_t character;  // its first character the code page cannot hold
};

struct NarrowedInvocation {
    Invocation invocation;           // every text in the code page, each character it cannot hold written as '?'
    std::vector<UnheldText> unheld;  // in the order of the invocation; only attributes the setup library reads
    bool Holds(const std::string& key) const;  // false when the text of key (letter case ignored) is in unheld
};

// The invocation's UTF-8 text in the code page that encode describes.
NarrowedInvocation NarrowInvocation(const Invocation& utf8, const kel::CharacterEncoder& encode);

// One UTF-8 warning for each unheld text, naming the key, the character and the code page, and what follows for the
// verb: the setup library refuses the request, or nothing listed in the code page can have the name or path.
std::vector<std::string> UnheldWarnings(const NarrowedInvocation& narrowed, std::uint32_t codePage);

}  // namespace kelodbc
