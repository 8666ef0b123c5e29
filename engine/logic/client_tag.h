// The fixed tag pair with which the setup library starts every client identifier record it gives the engine.
#pragma once

#include <cstdint>

namespace kel {

// Bytes 0-3 and 4-7 of a client identifier record, each a 32-bit little-endian word.
constexpr std::uint32_t kClientTagWord0 = 0x4C454B43u;  // "CKEL" in memory order
constexpr std::uint32_t kClientTagWord1 = 0x31444943u;  // "CID1" in memory order

}  // namespace kel
