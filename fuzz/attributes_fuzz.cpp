// Fuzzes attribute-list parsing in code page 932: any bytes, ended as the installer ends a list, leave every slot
// terminated.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "setup/logic/attributes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<char> list(data, data + size);
    list.push_back('\0');
    list.push_back('\0');
    kel::SetupRecord record;
    std::memset(&record, 0, sizeof record);
    kel::ParseAttributes(list.data(), record, kel::BuiltInCodePage(932));
    for (int i = 0; i < kel::kAttributeCount; ++i) {
        const kel::AttributeSlot& slot = record[i];
        if (slot.present != 0 && slot.present != 1) std::abort();
        if (std::memchr(slot.value, '\0', sizeof slot.value) == nullptr) std::abort();
        if ((i == kel::kDictionaryLocation || i == kel::kDataFileLocations) && slot.present) std::abort();
    }
    return 0;
}
