// The code pages the Create database dialog offers, from the class library's code page enumeration.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dialogs/dialog_state.h"

namespace kel {

constexpr uint32_t kCodePagesOk = 0;
constexpr uint32_t kCodePagesFailed = 0x80004005u;
constexpr uint32_t kCodePagesNoMemory = 0x8007000Eu;

// Stores the number of installed code pages through count and returns 0; on failure returns the failure
// code and leaves count untouched.
uint32_t GetCodePageCount(uint32_t* count);

// Fills at most capacity entries with the code pages' names (at most 24 characters, ANSI code page) and
// numbers; returns 0 or a failure code.
uint32_t GetCodePages(CodePageEntry* entries, std::size_t capacity);

}  // namespace kel
