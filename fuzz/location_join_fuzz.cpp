// Fuzzes the joining of data file locations: the entries fit the buffer joined whole with ";" between them, or
// the call fails with the buffer emptied; nothing is ever cut or written past the buffer.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/logic/location_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const std::size_t capacity = in.ConsumeIntegralInRange<std::size_t>(0, 600);
    const kel::CodePage page = kel::BuiltInCodePage(in.ConsumeBool() ? 932 : 1252);
    std::vector<std::string> entries;
    while (in.remaining_bytes() > 0 && entries.size() < 64) entries.push_back(in.ConsumeRandomLengthString(300));

    std::unique_ptr<char[]> out(new char[capacity ? capacity : 1]);
    std::memset(out.get(), 0x5A, capacity ? capacity : 1);
    const bool joined = kel::JoinLocations(page, entries, out.get(), capacity);
    std::string expected;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // An entry ending inside a character is joined without its lone lead byte.
        std::string entry = entries[i];
        if (kel::EndsInsideCharacter(page, entry.data(), entry.size())) entry.pop_back();
        expected += (i ? ";" : "") + entry;
    }
    if (joined) {
        if (expected.size() + 1 > capacity || std::memcmp(out.get(), expected.c_str(), expected.size() + 1) != 0)
            std::abort();
    } else {
        if (capacity > 0 && (out.get()[0] != '\0' || expected.size() + 1 <= capacity)) std::abort();
    }
    return 0;
}
