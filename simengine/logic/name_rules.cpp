// Database name rules and the case-insensitive comparison of names and dictionary locations.
#include "simengine/logic/name_rules.h"

namespace kelsim {

bool NoLeadBytes(std::uint8_t) { return false; }

std::string FoldCase(std::string_view text, LeadBytePredicate isLead) {
    std::string out(text);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto c = static_cast<std::uint8_t>(out[i]);
        if (isLead(c)) {
            // Folding a trail byte would turn the character into another one: in code page 932,
            // 0x83 0x61 would become 0x83 0x41.
            ++i;  // the trail byte stays as it is
        } else if (c >= 'a' && c <= 'z') {
            out[i] = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

bool NamesEqual(std::string_view a, std::string_view b, LeadBytePredicate isLead) {
    // Folding keeps the length, so texts of different sizes can be refused without folding them.
    return a.size() == b.size() && FoldCase(a, isLead) == FoldCase(b, isLead);
}

bool IsValidDatabaseName(std::string_view name, LeadBytePredicate isLead) {
    if (name.empty() || name.size() > kMaxNameLength) return false;
    if (name.front() == ' ' || name.back() == ' ') return false;
    static constexpr std::string_view kForbidden = "\\/:*?\"<>|";
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<std::uint8_t>(name[i]);
        if (isLead(c)) {
            if (i + 1 >= name.size() || name[i + 1] == '\0') return false;
            ++i;
            continue;
        }
        // c is unsigned, so single bytes from 0x80 up are not mistaken for control characters and
        // are allowed.
        if (c < 0x20 || c == 0x7F || kForbidden.find(static_cast<char>(c)) != std::string_view::npos) return false;
    }
    return true;
}

bool EndsWithSeparator(std::string_view text, LeadBytePredicate isLead) {
    // The scan must start at the front, because only the bytes before it tell whether the last
    // byte is a trail byte. The flag is set anew for each character, so the last one decides.
    bool separator = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<std::uint8_t>(text[i]);
        separator = !isLead(c) && (c == '\\' || c == '/');
        if (isLead(c)) ++i;
    }
    return separator;
}

std::string JoinPath(std::string_view directory, std::string_view file, LeadBytePredicate isLead) {
    std::string path(directory);
    // An empty directory gets no separator, so the result stays the bare file name and does not
    // point to the root.
    if (!path.empty() && !EndsWithSeparator(path, isLead)) path += '\\';
    path.append(file);
    return path;
}

std::string DictionaryKey(std::string_view location, LeadBytePredicate isLead) {
    std::string key = FoldCase(location, isLead);
    // For "c:/data//" the folded text is "C:/DATA//"; this loop makes the slashes backslashes, and
    // the loop after it leaves "C:\DATA".
    for (std::size_t i = 0; i < key.size(); ++i) {
        const auto c = static_cast<std::uint8_t>(key[i]);
        if (isLead(c)) {
            ++i;
        } else if (c == '/') {
            key[i] = '\\';
        }
    }
    while (EndsWithSeparator(key, isLead)) key.pop_back();
    return key;
}

}  // namespace kelsim
