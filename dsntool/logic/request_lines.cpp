// Splitting the requests of kelodbc run into lines and arguments.
#include "dsntool/logic/request_lines.h"

namespace kelodbc {
namespace {

// Whether text is well-formed UTF-8: no stray continuation byte, no truncated, overlong or surrogate sequence.
bool IsUtf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > text.size()) return false;
        char32_t cp = length == 1 ? c : c & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const unsigned char t = static_cast<unsigned char>(text[i + k]);
            if ((t & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (t & 0x3F);
        }
        const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < least[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

}  // namespace

RequestTextVerdict ClassifyRequestText(const std::string& bytes) {
    if (bytes.compare(0, 2, "\xFF\xFE") == 0 || bytes.compare(0, 2, "\xFE\xFF") == 0)
        return {RequestTextKind::Unreadable, "UTF-16 (it starts with a UTF-16 byte order mark); save it as UTF-8"};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == 0) {
            return {RequestTextKind::Unreadable, "not text: byte " + std::to_string(i) +
                                                     " is NUL (UTF-16 holds one in every ASCII character); "
                                                     "save it as UTF-8"};
        }
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F)
            return {RequestTextKind::Unreadable, "not text: byte " + std::to_string(i) + " is a control character"};
    }
    return {IsUtf8(bytes) ? RequestTextKind::Utf8 : RequestTextKind::CodePage, {}};
}

std::vector<std::string> RequestLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        at = end + 1;
    }
    return lines;
}

bool IsQuietLine(const std::string& line) {
    const std::size_t first = line.find_first_not_of(" \t");
    return first == std::string::npos || line[first] == '#';
}

bool SplitRequestLine(const std::string& line, std::vector<std::string>& args, std::string& error) {
    args.clear();
    std::string current;
    bool inArgument = false;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c != '"') {
                current.push_back(c);
            } else if (i + 1 < line.size() && line[i + 1] == '"') {
                current.push_back('"');
                ++i;
            } else {
                quoted = false;
            }
        } else if (c == ' ' || c == '\t') {
            if (inArgument) args.push_back(current);
            current.clear();
            inArgument = false;
        } else {
            inArgument = true;
            if (c == '"') quoted = true;
            else current.push_back(c);
        }
    }
    if (quoted) {
        error = "a double quote opens and never closes";
        return false;
    }
    if (inArgument) args.push_back(current);
    return true;
}

}  // namespace kelodbc
