// Command line parsing of the help viewer stand-in.
#include "keyhh_args.h"

#include <cstdlib>
#include <vector>

namespace keyhh {
namespace {

// Blank-separated words; double quotes group blanks into a word and are dropped.
std::vector<std::string> SplitWords(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false;
    bool inWord = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            // Set by the quote itself, so "" yields an empty word; quotes may also sit inside a
            // word, as in a"b c"d, which gives ab cd.
            inWord = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    // The last word has no blank after it to end it.
    if (inWord) words.push_back(word);
    return words;
}

}  // namespace

HelpRequest ParseHelpCommandLine(const std::string& commandLine) {
    HelpRequest request;
    const std::vector<std::string> words = SplitWords(commandLine);
    // Word 0 is the program name.
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word == "-nodx") {
            request.nodx = true;
        } else if (word == "-#mapid" && i + 1 < words.size()) {
            char* end = nullptr;
            request.mapId = std::strtol(words[i + 1].c_str(), &end, 10);
            // The whole word must be a number: 12x stores 12 in mapId but leaves hasMapId false.
            // An empty word would pass the end test, hence the extra check.
            request.hasMapId = end != nullptr && *end == '\0' && !words[i + 1].empty();
            ++i;
        } else {
            // For a.chm>main this gives a.chm and main. Without a '>' the mark is npos, so substr
            // keeps the whole word and window is empty. A later word of this kind replaces both.
            const std::size_t mark = word.rfind('>');
            request.helpFile = word.substr(0, mark);
            request.window = mark == std::string::npos ? std::string() : word.substr(mark + 1);
        }
    }
    return request;
}

}  // namespace keyhh
