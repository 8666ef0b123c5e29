// Fuzzes one-argument message formatting: any format and argument fit the buffer and end on a character boundary.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "setup/logic/message_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const bool shiftJis = in.ConsumeBool();
    const std::size_t capacity = in.ConsumeIntegralInRange<std::size_t>(0, 1100);
    const std::string format = in.ConsumeRandomLengthString(1200);
    const std::string argument = in.ConsumeRemainingBytesAsString();
    const kel::CodePage page = shiftJis ? kel::BuiltInCodePage(932) : kel::SingleByteCodePage(1252);

    const std::string text = kel::FormatMessageText(format, argument.c_str(), capacity, page);
    if (capacity == 0 ? !text.empty() : text.size() > capacity - 1) std::abort();
    if (text.find('\0') != std::string::npos) std::abort();

    // The whole message, uncut, as plain substitution gives it up to its first NUL.
    std::string full;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && (format[i + 1] == 's' || format[i + 1] == '%')) {
            full += format[i + 1] == 's' ? argument.c_str() : "%";
            ++i;
        } else {
            full.push_back(format[i]);
        }
    }
    full.resize(std::strlen(full.c_str()));
    if (full.compare(0, text.size(), text) != 0) std::abort();
    // Cut only when the message does not fit, and then where a character of the whole message starts.
    if (text.size() < full.size()) {
        if (capacity > 0 && text.size() + 2 < capacity) std::abort();
        std::size_t at = 0;
        while (at < text.size()) at += kel::CharBytes(page, full.c_str() + at);
        if (at != text.size()) std::abort();
    }
    return 0;
}
