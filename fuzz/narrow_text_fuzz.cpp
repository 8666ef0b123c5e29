// Fuzzes narrow text by character and the connection string built on it, in code page 932 and in 1252: a cut
// never splits a character, and a quoted value reads back, character by character, as exactly one value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dialogs/logic/connection_string.h"
#include "platform/logic/narrow_text.h"
#include "setup/logic/attributes.h"

namespace {

// Reads a value back the way a Driver Manager reading the page does; false when it would not be one value.
bool ReadsBackAs(const kel::CodePage& page, const std::string& quoted, const std::string& original) {
    const char* p = quoted.c_str();
    if (*p != '{') return kel::FindAnyChar(page, p, ";{}") == nullptr && quoted == original;
    std::string value;
    for (++p; *p != '\0';) {
        const std::size_t step = kel::CharBytes(page, p);
        if (step == 1 && *p == '}') {
            if (p[1] == '}') {
                value += '}';
                p += 2;
                continue;
            }
            return p[1] == '\0' && value == original;
        }
        value.append(p, step);
        p += step;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const kel::CodePage page = kel::BuiltInCodePage((data[0] & 1) != 0 ? 932 : 1252);
    const std::size_t maxBytes = data[1];
    std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    text = text.substr(0, std::strlen(text.c_str()));

    const std::size_t cut = kel::CutLength(page, text.c_str(), maxBytes);
    if (cut > maxBytes || cut > text.size()) std::abort();
    const bool wholeAtEnd = !kel::EndsInsideCharacter(page, text.c_str(), text.size());
    if (wholeAtEnd && kel::EndsInsideCharacter(page, text.c_str(), cut)) std::abort();
    if (cut < text.size() && cut + kel::CharBytes(page, text.c_str() + cut) <= maxBytes) std::abort();

    const std::string characters = wholeAtEnd ? text : text.substr(0, text.size() - 1);
    if (!ReadsBackAs(page, kel::ConnectionStringValue(text.c_str(), page), characters)) std::abort();

    kel::SetupRecord record;
    std::memset(&record, 0, sizeof record);
    kel::StoreAttribute(record[kel::kDbq], text.c_str(), page);
    if (wholeAtEnd && kel::EndsInsideCharacter(page, record[kel::kDbq].value, std::strlen(record[kel::kDbq].value)))
        std::abort();
    std::string connection;
    if (kel::BuildConnectionString(record, page, connection) && connection.size() > kel::kConnectionStringMaxChars)
        std::abort();
    return 0;
}
