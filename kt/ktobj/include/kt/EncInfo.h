// KTEnumerateEncInfo: the code pages installed on the system, with their names.
#pragma once

#include <kt/Export.h>

#include <cstdint>

// One code page. `name` belongs to the library and stays valid for the life of the process.
struct KTEncInfo {
    const wchar_t* name;
    uint32_t codePage;
    uint32_t reserved;
};
static_assert(sizeof(void*) != 4 || sizeof(KTEncInfo) == 12, "a code page entry is 12 bytes on 32-bit Windows");

// The answer of the count call (no entry array).
constexpr int32_t KT_ENCINFO_COUNT = static_cast<int32_t>(0x80004009u);

extern "C" {
// With `entries` null: stores the number of installed code pages in *count and returns KT_ENCINFO_COUNT.
// Otherwise fills at most *count entries, stores the number filled in *count and returns 0.
// A null `count` returns 0x80004003; any negative result is a failure.
KTOBJ_API int32_t KTAPI KTEnumerateEncInfo(int32_t* count, KTEncInfo* entries);
}
