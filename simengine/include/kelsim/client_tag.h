// The fixed tag pair that the simulated engine core recognises at the start of every client identifier record.
#pragma once

#include <cstdint>

namespace kelsim {

// Bytes 0-3 and 4-7 of a client identifier record, each a 32-bit little-endian word.
constexpr std::uint32_t kClientTagWord0 = 0x4C454B43u;  // "CKEL" in memory order
constexpr std::uint32_t kClientTagWord1 = 0x31444943u;  // "CID1" in memory order

}  // namespace kelsim
