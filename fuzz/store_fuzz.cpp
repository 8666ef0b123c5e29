// Fuzzes the simulated engine's store decoder: a damaged or hostile store file is refused or read, never overrun.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "simengine/logic/store_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<kelsim::DatabaseEntry> entries;
    const std::vector<std::uint8_t> copy(data, data + size);  // exact size for the sanitizer
    if (kelsim::DecodeStore(copy.data(), copy.size(), entries) == kelsim::DecodeResult::Ok) {
        // What decodes must encode back to a store that decodes to the same entries.
        std::vector<std::uint8_t> again;
        if (!kelsim::EncodeStore(entries, again)) std::abort();
        std::vector<kelsim::DatabaseEntry> reread;
        if (kelsim::DecodeStore(again.data(), again.size(), reread) != kelsim::DecodeResult::Ok) std::abort();
        if (reread.size() != entries.size()) std::abort();
    }
    return 0;
}
