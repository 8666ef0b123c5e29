// The connection string of the connection test, built from the setup record (no Win32 calls).
#include "dialogs/logic/connection_string.h"

#include <cstring>

namespace kel {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

void AppendPair(std::string& out, const char* key, const char* value) {
    out += key;
    out += '=';
    out += ConnectionStringValue(value);
}

}  // namespace

std::string ConnectionStringValue(const char* value) {
    const std::size_t n = std::strlen(value);
    const bool braced = std::strpbrk(value, ";{}") != nullptr || (n > 0 && (IsBlank(value[0]) || IsBlank(value[n - 1])));
    if (!braced) return value;
    std::string quoted = "{";
    for (const char* p = value; *p; ++p) {
        quoted += *p;
        if (*p == '}') quoted += '}';
    }
    quoted += '}';
    return quoted;
}

bool BuildConnectionString(const SetupRecord& record, std::string& out) {
    std::string s = "DRIVER={";
    s += kTestDriverName;
    s += "};";
    AppendPair(s, AttributeKeyTable[kDbq], record[kDbq].value);
    for (int index : {kTranslationDll, kKxTranslate}) {
        const AttributeSlot& slot = record[index];
        if (slot.present && slot.value[0] != '\0') {
            s += ';';
            AppendPair(s, AttributeKeyTable[index], slot.value);
        }
    }
    if (s.size() > kConnectionStringMaxChars) {
        out.clear();
        return false;
    }
    out = std::move(s);
    return true;
}

}  // namespace kel
