// Declaration of the status text lookup of the maker's status-text library ktmsg.dll (exported by ordinal 4).
#pragma once

#include <cstdint>

#ifndef KTAPI
#define KTAPI __stdcall
#endif

// Capacity of a status text buffer: 250 characters and the terminator.
constexpr int32_t KT_STATUS_TEXT_SIZE = 251;
// The mode every caller passes.
constexpr int32_t KT_STATUS_TEXT_MODE = 1;
// The export's ordinal.
constexpr int KT_STATUS_TEXT_ORDINAL = 4;

extern "C" {

// Writes a terminated English text of at most 250 characters describing an engine status (widened from 16 bits)
// into a zeroed buffer of KT_STATUS_TEXT_SIZE bytes. Returns 0; callers do not examine it.
int32_t KTAPI KTGetStatusText(uint32_t status, char* buffer, int32_t mode);

}  // extern "C"
