// The end rule of engine function tables.
#include "engine/logic/function_table.h"

namespace kel {

namespace {

// Finds where a table ends: CountTableEntries tests rows in order with IsTableEnd, and empty names
// end the table only if the row's id equals its index.
bool IsEmptyName(const wchar_t* name) { return name == nullptr || name[0] == L'\0'; }

}  // namespace

bool IsTableEnd(const EngineFunctionEntry& entry, std::size_t index) {
    return entry.id == index && IsEmptyName(entry.plainName) && IsEmptyName(entry.decoratedName);
}

std::size_t CountTableEntries(const EngineFunctionEntry* table, std::size_t capacity) {
    for (std::size_t i = 0; i < capacity; ++i) {
        if (IsTableEnd(table[i], i)) return i;
    }
    return capacity;
}

}  // namespace kel
