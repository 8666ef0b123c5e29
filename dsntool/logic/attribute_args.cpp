// Reading, listing and checking data source attributes given on the command line.
#include "dsntool/logic/attribute_args.h"

#include <cstring>

#include "platform/logic/narrow_text.h"
#include "setup/logic/attributes.h"

namespace kelodbc {
namespace {

// The index of the first character c at or after from, or npos.
std::size_t FindChar(const std::string& text, char c, std::size_t from, const kel::CodePage& page) {
    // Callers search again from one past a match, which is the end of the text when the match was
    // its last character.
    if (from >= text.size()) return std::string::npos;
    const char* found = kel::FindChar(page, text.c_str() + from, c);
    // The distance is taken from the start of text, not from the search position, so the result is
    // an index into the whole string.
    return found != nullptr ? static_cast<std::size_t>(found - text.c_str()) : std::string::npos;
}

// The index just past the character at i.
std::size_t NextChar(const std::string& text, std::size_t i, const kel::CodePage& page) {
    const std::size_t bytes = kel::CharBytes(page, text.c_str() + i);
    // A character length of 0 still moves on by one byte, so a loop over the text cannot stall.
    return i + (bytes == 0 ? 1 : bytes);
}

bool CheckKey(const std::string& key, const std::string& argument, std::string& error) {
    // Reached by an argument such as "=value", or by a list with "=" right after a ';'.
    if (key.empty()) {
        error = "\"" + argument + "\" has no key before '='";
        return false;
    }
    return true;
}

// The brace-rule list that starts at the beginning of argument.
bool ReadBracedList(const std::string& argument, const kel::CodePage& codePage, std::vector<Attribute>& attributes,
                    std::string& error) {
    std::size_t i = 0;
    while (i < argument.size()) {
        // Each round starts at the first byte of a key and reads one attribute, leaving i on the
        // ';' after it or at the end.
        const std::size_t equals = FindChar(argument, '=', i, codePage);
        if (equals == std::string::npos) {
            error = "\"" + argument.substr(i) + "\" in \"" + argument + "\" is not KEY=VALUE";
            return false;
        }
        Attribute attribute{argument.substr(i, equals - i), {}};
        if (!CheckKey(attribute.key, argument, error)) return false;
        // The key runs up to the next '=', so a piece without one is swallowed into it: in
        // "DSN={A};junk;DBQ=x" the second key reads "junk;DBQ" and is refused here.
        if (attribute.key.find(';') != std::string::npos) {
            error = "\"" + attribute.key + "\" in \"" + argument + "\" is not a key";
            return false;
        }
        i = equals + 1;
        if (i < argument.size() && argument[i] == '{') {
            ++i;
            bool closed = false;
            while (i < argument.size()) {
                const std::size_t next = NextChar(argument, i, codePage);
                // A '}' counts only as a character of its own, one byte long; the same byte value
                // inside a longer character is copied as text.
                if (argument[i] == '}' && next == i + 1) {
                    // A doubled '}' stands for one and does not close the value: {x}}y} gives x}y.
                    if (i + 1 < argument.size() && argument[i + 1] == '}') {
                        attribute.value.push_back('}');
                        i += 2;
                        continue;
                    }
                    closed = true;
                    ++i;
                    break;
                }
                // The whole character is copied, so a ';' or '=' inside braces has no special
                // meaning and a multibyte character is never split.
                attribute.value.append(argument, i, next - i);
                i = next;
            }
            if (!closed) {
                error = "the value of " + attribute.key + " in \"" + argument + "\" opens '{' and never closes it";
                return false;
            }
            // Only ';' or the end may follow the closing brace; "DSN={A}B" is refused rather than
            // read as A or AB.
            if (i < argument.size() && argument[i] != ';') {
                error = "the braced value of " + attribute.key + " in \"" + argument + "\" is followed by \"" +
                        argument.substr(i) + "\" instead of ';'";
                return false;
            }
        } else {
            // A value without braces ends at the next ';', so in "DSN={A};DBQ=x;OpenMode=1" DBQ is
            // x. A missing ';' means that the rest of the argument is the value.
            std::size_t end = FindChar(argument, ';', i, codePage);
            if (end == std::string::npos) end = argument.size();
            attribute.value = argument.substr(i, end - i);
            i = end;
        }
        attributes.push_back(std::move(attribute));
        if (i < argument.size()) ++i;  // the ';' between two attributes, or a last one
    }
    return true;
}

}  // namespace

bool SetupLibraryReads(const std::string& key) {
    return kel::IsReadKeywordLength(key.size()) && kel::LookupAttributeKey(key.c_str(), key.size()) >= 0;
}

bool ReadAttributeArgument(const std::string& argument, const kel::CodePage& codePage,
                           std::vector<Attribute>& attributes, std::string& error) {
    const std::size_t equals = FindChar(argument, '=', 0, codePage);
    if (equals == std::string::npos) {
        error = "\"" + argument + "\" is not KEY=VALUE";
        return false;
    }
    if (equals + 1 < argument.size() && argument[equals + 1] == '{') {
        return ReadBracedList(argument, codePage, attributes, error);
    }
    Attribute attribute{argument.substr(0, equals), argument.substr(equals + 1)};
    if (!CheckKey(attribute.key, argument, error)) return false;
    attributes.push_back(std::move(attribute));
    return true;
}

const Attribute* FindAttribute(const std::vector<Attribute>& attributes, const std::string& key) {
    for (const auto& attribute : attributes) {
        if (kel::SameIgnoringAsciiCase(attribute.key, key)) return &attribute;
    }
    return nullptr;
}

std::string AttributeList(const std::vector<Attribute>& attributes) {
    std::string list;
    for (const auto& attribute : attributes) {
        list += attribute.key;
        list += '=';
        list += attribute.value;
        // DSN=A and DBQ=B become "DSN=A\0DBQ=B\0\0". The NULs are part of the string, so its
        // length must come from size(), not from a C string function.
        list.push_back('\0');
    }
    list.push_back('\0');
    return list;
}

}  // namespace kelodbc
