// The connection string of the connection test, built from the setup record (no Win32 calls).
#include "dialogs/logic/connection_string.h"

#include <cstring>

namespace kel {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

void AppendPair(std::string& out, const char* key, const char* value, const CodePage& page) {
    out += key;
    out += '=';
    out += ConnectionStringValue(value, page);
}

// Whether the last character of the text is a blank (a trail byte that looks like one does not count).
bool EndsInBlank(const CodePage& page, const char* value) {
    bool blank = false;
    for (const char* p = value; *p != '\0'; p += CharBytes(page, p)) blank = CharBytes(page, p) == 1 && IsBlank(*p);
    return blank;
}

}  // namespace

std::string ConnectionStringValue(const char* text, const CodePage& page) {
    // A lead byte standing alone at the end is no character of the page; kept, it would take the "}" or ";"
    // that follows as its second byte.
    std::string whole = text;
    if (EndsInsideCharacter(page, whole.c_str(), whole.size())) whole.pop_back();
    const char* value = whole.c_str();
    const bool braced = FindAnyChar(page, value, ";{}") != nullptr || IsBlank(value[0]) || EndsInBlank(page, value);
    if (!braced) return value;
    std::string quoted = "{";
    for (const char* p = value; *p != '\0';) {
        const std::size_t step = CharBytes(page, p);
        quoted.append(p, step);
        if (step == 1 && *p == '}') quoted += '}';
        p += step;
    }
    quoted += '}';
    return quoted;
}

bool BuildConnectionString(const SetupRecord& record, const CodePage& page, std::string& out) {
    std::string s = "DRIVER={";
    s += kTestDriverName;
    s += "};";
    AppendPair(s, AttributeKeyTable[kDbq], record[kDbq].value, page);
    for (int index : {kTranslationDll, kKxTranslate}) {
        const AttributeSlot& slot = record[index];
        if (slot.present && slot.value[0] != '\0') {
            s += ';';
            AppendPair(s, AttributeKeyTable[index], slot.value, page);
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
