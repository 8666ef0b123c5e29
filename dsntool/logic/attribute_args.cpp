// Reading, listing and checking data source attributes given on the command line.
#include "dsntool/logic/attribute_args.h"

#include <cstring>

#include "dialogs/logic/open_mode.h"
#include "platform/logic/narrow_text.h"
#include "setup/logic/attributes.h"
#include "setup/logic/dsn_name.h"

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

bool SameKey(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Only ASCII letters are folded, whatever the locale: "dsn" matches "DSN", and bytes above
        // 0x7F must be equal.
        auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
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
    // Both tests are needed, because the lookup table also holds keys that are too long to be read
    // from a request.
    return key.size() < kel::kKeywordLimit && kel::LookupAttributeKey(key.c_str(), key.size()) >= 0;
}

bool ReadAttributeArgument(const std::string& argument, const kel::CodePage& codePage, std::vector<Attribute>& attributes,
                           std::string& error) {
    const std::size_t equals = FindChar(argument, '=', 0, codePage);
    if (equals == std::string::npos) {
        error = "\"" + argument + "\" is not KEY=VALUE";
        return false;
    }
    // Only the first value decides: "DSN={A};DBQ=x" is read as a list, while "DSN=A;DBQ={x}" is
    // one attribute whose value is "A;DBQ={x}".
    if (equals + 1 < argument.size() && argument[equals + 1] == '{') {
        return ReadBracedList(argument, codePage, attributes, error);
    }
    // Split at the first '=', so later ones belong to the value: "Description=a=b" gives a=b.
    Attribute attribute{argument.substr(0, equals), argument.substr(equals + 1)};
    if (!CheckKey(attribute.key, argument, error)) return false;
    attributes.push_back(std::move(attribute));
    return true;
}

const Attribute* FindAttribute(const std::vector<Attribute>& attributes, const std::string& key) {
    for (const auto& attribute : attributes) {
        // Returns a pointer into the caller's vector, valid until that vector is changed or
        // destroyed.
        if (SameKey(attribute.key, key)) return &attribute;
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

std::vector<std::string> AttributeWarnings(const std::vector<Attribute>& attributes, const std::string& forbiddenDsnChars,
                                           const kel::CodePage& codePage) {
    std::vector<std::string> warnings;
    for (const auto& attribute : attributes) {
        const std::string& key = attribute.key;
        const std::string& value = attribute.value;
        // An unknown key gets this one warning and skips the checks below, since its value is not
        // going to be used.
        if (!SetupLibraryReads(key)) {
            std::string known;
            // Keys as long as the parser's limit are in the table but never read from a request.
            for (const char* k : kel::AttributeKeyTable) {
                if (SetupLibraryReads(k)) known += (known.empty() ? "" : ", ") + std::string(k);
            }
            warnings.push_back("unknown key \"" + key + "\": the setup library ignores it in a request (it reads " +
                               known + ")");
            continue;
        }
        if (value.size() > kel::kValueMaxChars) {
            warnings.push_back(key + " is " + std::to_string(value.size()) + " bytes long: the setup library keeps " +
                               std::to_string(kel::kValueMaxChars));
        }
        kel::OpenMode mode;
        // mode only receives the parsed value; what matters here is whether parsing succeeded.
        if (SameKey(key, "OpenMode") && !kel::ParseOpenMode(value.c_str(), mode)) {
            warnings.push_back("OpenMode=" + value +
                               " is none of 0 (normal), -1 (accelerated), 1 (read only), -4 (exclusive): the setup "
                               "dialog treats it as normal");
        }
        if (SameKey(key, "DSN") && !value.empty() && !kel::IsAcceptableDsnName(value.c_str(), forbiddenDsnChars.c_str(), codePage,
                                                                    kel::IsLocaleLetter)) {
            warnings.push_back("DSN=" + value + " breaks the data source name rule (a letter first, none of " +
                               (forbiddenDsnChars.empty() ? std::string("the forbidden characters") : forbiddenDsnChars) +
                               "): the setup library will refuse it");
        }
        // "Description=a;OpenMode=1" reads as one value; say so, since it may have been meant as two.
        for (std::size_t semi = FindChar(value, ';', 0, codePage); semi != std::string::npos;
             semi = FindChar(value, ';', semi + 1, codePage)) {
            // For the value "a;OpenMode=1", semi is 1 and equals is 10, so the 8 characters from
            // index 2, "OpenMode", are tested as a key.
            const std::size_t equals = FindChar(value, '=', semi + 1, codePage);
            // Text that is no known key does not end the search: in "a;b;OpenMode=1" the first ';'
            // yields "b;OpenMode", and the second then finds the key.
            if (equals != std::string::npos && SetupLibraryReads(value.substr(semi + 1, equals - semi - 1))) {
                warnings.push_back("the value of " + key + " holds \"" + value.substr(semi, equals - semi + 1) +
                                   "\" and is kept whole; give each attribute as an argument of its own, or brace the "
                                   "values (" + key + "={...};KEY={...}) to give several in one");
                // One such warning a value is enough, even if more keys follow in it.
                break;
            }
        }
    }
    return warnings;
}

}  // namespace kelodbc
