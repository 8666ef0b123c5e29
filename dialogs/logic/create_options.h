// The 10-byte options block of a create database request (no Win32 calls).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kel {

// Security policies as the engine numbers them: there is no 2.
enum SecurityPolicy : uint8_t { kPolicyClassic = 0, kPolicyMixed = 1, kPolicyDatabase = 3 };

#pragma pack(push, 1)
struct CreateOptions {
    uint8_t bound;
    uint8_t integrityEnforced;
    uint8_t createDictionaryFiles;
    uint8_t securityPolicy;
    uint8_t longMetadata;
    uint8_t codePage[2];  // little-endian
    uint8_t reserved[3];
};
#pragma pack(pop)
static_assert(sizeof(CreateOptions) == 10, "the options block is 10 bytes");
static_assert(offsetof(CreateOptions, codePage) == 5, "the code page is at bytes 5-6");

void SetCodePage(CreateOptions& options, uint16_t codePage);

}  // namespace kel
