// One-argument message formatting, cut by character to the buffer the message is shown from.
#include "setup/logic/message_format.h"

#include <cstring>

namespace kel {

std::string FormatMessageText(std::string_view format, const char* argument, std::size_t capacity,
                              const CodePage& page) {
    std::string text;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's') {
            if (argument != nullptr) text += argument;
            ++i;
        } else if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == '%') {
            text.push_back('%');
            ++i;
        } else {
            text.push_back(format[i]);
        }
        if (text.size() >= capacity) break;
    }
    if (capacity == 0) return {};
    // Keep whole characters only: the format's and the argument's, since both are in the process's code page.
    std::size_t kept = 0;
    const std::size_t limit = capacity - 1;
    while (kept < text.size() && text[kept] != '\0') {
        const std::size_t bytes = CharBytes(page, text.c_str() + kept);
        if (kept + bytes > limit) break;
        kept += bytes;
    }
    text.resize(kept);
    return text;
}

}  // namespace kel
