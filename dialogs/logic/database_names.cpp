// The engine's own system database is never offered as a data source's database.
#include "dialogs/logic/database_names.h"

#include <algorithm>
#include <cstring>

#include "platform/logic/narrow_text.h"

namespace kel {
namespace {

constexpr std::size_t kNameField = 20;
constexpr char kSystemDatabase[] = "quorvantasysdb";

// Whether the field holds the system database's name in any letter case, compared in place (a list of
// thousands of names is read once for every dialog shown) and only from the start of a character: the second
// byte of a two-byte character is never taken for a letter.
bool NamesSystemDatabase(const CodePage& page, const char* field, std::size_t length) {
    constexpr std::size_t needle = sizeof kSystemDatabase - 1;
    for (std::size_t at = 0; at + needle <= length;
         at += page.lead[static_cast<unsigned char>(field[at])] && at + 1 < length ? 2 : 1) {
        std::size_t same = 0;
        while (same < needle && FoldAsciiLetter(field[at + same]) == kSystemDatabase[same]) ++same;
        if (same == needle) return true;
    }
    return false;
}

}  // namespace

std::vector<std::string> ListableDatabaseNames(const CodePage& page, const char* buffer, uint32_t returnedBytes,
                                               uint32_t count) {
    std::vector<std::string> names;
    names.reserve(std::min<std::size_t>(count, returnedBytes / kNameField + 1));
    uint32_t taken = 0;
    for (std::size_t offset = 0; offset < returnedBytes && taken < count; offset += kNameField) {
        ++taken;
        const char* field = buffer + offset;
        std::size_t length = 0;
        while (length < kNameField && field[length] != '\0') ++length;
        if (EndsInsideCharacter(page, field, length)) --length;
        if (NamesSystemDatabase(page, field, length)) continue;
        names.emplace_back(field, length);
    }
    return names;
}

void TrimTrailingBlanks(char* text) {
    std::size_t length = std::strlen(text);
    while (length > 0) {
        const char c = text[length - 1];
        if (c != '\r' && c != '\n' && c != '\t' && c != ' ') break;
        --length;
    }
    text[length] = '\0';
}

}  // namespace kel
