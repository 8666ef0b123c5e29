// One run-time-bound function of an engine library, and the rule that ends a table of them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kel {

// Plain and decorated export names (wide, as the core services resolve them), the function's id and its
// entry point, empty until resolved.
struct EngineFunctionEntry {
    const wchar_t* plainName;
    const wchar_t* decoratedName;
    std::uint16_t id;
    void* entryPoint;
};

// A table ends with an entry whose id equals the number of entries before it and whose names are empty.
bool IsTableEnd(const EngineFunctionEntry& entry, std::size_t index);

// The number of real entries before the terminator; `capacity` bounds the search in a table without one.
std::size_t CountTableEntries(const EngineFunctionEntry* table, std::size_t capacity);

}  // namespace kel
