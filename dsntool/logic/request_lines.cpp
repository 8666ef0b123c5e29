// Splitting the requests of kelodbc run into lines and arguments.
#include "dsntool/logic/request_lines.h"

namespace kelodbc {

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
