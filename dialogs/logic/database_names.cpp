// The engine's own system database is never offered as a data source's database.
#include "dialogs/logic/database_names.h"

#include <cstring>

namespace kel {
namespace {

constexpr std::size_t kNameField = 20;
constexpr char kSystemDatabase[] = "quorvantasysdb";

// Letter case is folded for ASCII letters only, whatever the locale: no byte above 0x7F changes.
std::string AsciiLower(const std::string& text) {
    std::string lower = text;
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

}  // namespace

std::vector<std::string> ListableDatabaseNames(const char* buffer, uint32_t returnedBytes, uint32_t count) {
    std::vector<std::string> names;
    uint32_t taken = 0;
    for (std::size_t offset = 0; offset < returnedBytes && taken < count; offset += kNameField) {
        ++taken;
        const char* field = buffer + offset;
        std::size_t length = 0;
        while (length < kNameField && field[length] != '\0') ++length;
        std::string name(field, length);
        if (AsciiLower(name).find(kSystemDatabase) != std::string::npos) continue;
        names.push_back(std::move(name));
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
