// Data source attributes from the command line: one KEY=VALUE an argument, the brace-rule list, the
// installer's double-NUL list.
#pragma once

#include <string>
#include <vector>

#include "platform/logic/narrow_text.h"

namespace kelodbc {

struct Attribute {
    std::string key;
    std::string value;  // in the ANSI code page
};

// Reads one argument. "KEY=VALUE" keeps the value whole, ';' included. When the value opens with '{', the argument
// is a list under the ODBC brace rule: KEY={VALUE};KEY=VALUE..., where a braced value may hold ';' and writes '}'
// as '}}'. On a malformed argument returns false with error set.
bool ReadAttributeArgument(const std::string& argument, const kel::CodePage& codePage,
                           std::vector<Attribute>& attributes, std::string& error);

// Whether the setup library reads the key from a request (ASCII letter case ignored).
bool SetupLibraryReads(const std::string& key);

// The attribute with this key (ASCII letter case ignored), or null.
const Attribute* FindAttribute(const std::vector<Attribute>& attributes, const std::string& key);

// "KEY=VALUE\0...\0\0", as SQLConfigDataSource takes it.
std::string AttributeList(const std::vector<Attribute>& attributes);

}  // namespace kelodbc
