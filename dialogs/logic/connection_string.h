// The connection string of the connection test, built from the setup record (no Win32 calls).
#pragma once

#include <cstddef>
#include <string>

#include "platform/logic/narrow_text.h"
#include "setup/logic/attributes.h"

namespace kel {

// The driver the test connects through: this fixed name, not the driver being configured.
constexpr const char* kTestDriverName = "Quorvanta ODBC Client Interface";
// The longest connection string the test sends; a longer one would have to be cut and would connect elsewhere.
constexpr std::size_t kConnectionStringMaxChars = 512;

// A value as it may stand in a connection string: unchanged, or enclosed in braces with every "}" doubled when
// it holds ";", "{" or "}" or begins or ends with a blank, so that it cannot add or change attributes. The value
// is read by character in the given code page: the second byte of a double-byte character is never one of these,
// and a lead byte alone at the end, which is no character, is left out.
std::string ConnectionStringValue(const char* value, const CodePage& page);

// DRIVER={...};DBQ=<database>, then ;TranslationDLL=<path> and ;KxTranslate=<value> when their slots are present and
// not empty. False when the string would be longer than kConnectionStringMaxChars; out is then empty.
bool BuildConnectionString(const SetupRecord& record, const CodePage& page, std::string& out);

}  // namespace kel
