// Fuzzes the reading of the engine's name list: any field bytes and any returned length the engine claims give
// names of at most one field each, read only inside the count × 20 bytes, without the system database.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "dialogs/logic/database_names.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const std::uint32_t count = in.ConsumeIntegralInRange<std::uint32_t>(1, 64);
    const kel::CodePage page = kel::BuiltInCodePage(in.ConsumeBool() ? 932 : 1252);
    const std::uint32_t returned = in.ConsumeIntegral<std::uint32_t>();
    const std::string trimmed = in.ConsumeRandomLengthString(100);
    const std::string bytes = in.ConsumeRemainingBytesAsString();

    const std::size_t capacity = std::size_t{count} * 20;
    std::unique_ptr<char[]> buffer(new char[capacity]());
    std::memcpy(buffer.get(), bytes.data(), bytes.size() < capacity ? bytes.size() : capacity);
    const auto names = kel::ListableDatabaseNames(page, buffer.get(), returned, count);
    if (names.size() > count) std::abort();
    for (const std::string& name : names) {
        if (name.size() > 20 || name.find('\0') != std::string::npos) std::abort();
        if (kel::EndsInsideCharacter(page, name.data(), name.size())) std::abort();
        std::string lower = name;
        for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        // The system database's name never starts at a character of a listed name.
        for (const char* p = name.c_str(); *p != '\0'; p += kel::CharBytes(page, p)) {
            if (lower.compare(static_cast<std::size_t>(p - name.c_str()), 14, "quorvantasysdb") == 0) std::abort();
        }
    }

    std::string text = trimmed.substr(0, trimmed.find('\0'));
    const std::string before = text;
    kel::TrimTrailingBlanks(&text[0]);
    const std::string after(text.c_str());
    if (before.compare(0, after.size(), after) != 0) std::abort();
    if (!after.empty() && std::strchr("\r\n\t ", after.back()) != nullptr) std::abort();
    for (std::size_t i = after.size(); i < before.size(); ++i) {
        if (std::strchr("\r\n\t ", before[i]) == nullptr) std::abort();
    }
    return 0;
}
