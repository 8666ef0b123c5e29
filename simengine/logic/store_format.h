// The engine's store file: the named databases it knows, encoded as a checked binary image.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kelsim {

constexpr std::size_t kOptionsSize = 10;

// Bytes of the 10-byte options block that the engine acts on.
enum OptionByte : std::size_t {
    kOptionBound = 0,
    kOptionIntegrity = 1,
    kOptionCreateDictionary = 2,
    kOptionSecurity = 3,
    kOptionLongMetadata = 4,
};

using OptionsBlock = std::array<std::uint8_t, kOptionsSize>;

// One named database; the texts are bytes in the engine's code page, as the client sent them.
struct DatabaseEntry {
    std::string name;
    OptionsBlock options{};
    std::string locations;   // data file locations, ";" between two
    std::string dictionary;  // dictionary location

    bool bound() const { return options[kOptionBound] != 0; }
};

// Header of the store file; every integer little-endian. The checksum covers every byte after the header.
struct StoreHeader {
    char magic[8];              // "KELSIMDB"
    std::uint16_t version;      // kStoreVersion
    std::uint16_t count;        // number of entries
    std::uint32_t payloadSize;  // bytes after the header
    std::uint32_t checksum;     // FNV-1a of the payload
};
static_assert(sizeof(StoreHeader) == 20, "store header is 20 packed bytes");
static_assert(offsetof(StoreHeader, version) == 8 && offsetof(StoreHeader, count) == 10 &&
                  offsetof(StoreHeader, payloadSize) == 12 && offsetof(StoreHeader, checksum) == 16,
              "store header fields at their file offsets");

constexpr std::uint16_t kStoreVersion = 1;
// Each entry: u16 name length, name, 10 option bytes, u16 locations length, locations, u16 dictionary length,
// dictionary. Texts carry no terminator.
constexpr std::size_t kMaxStoredDatabases = 0xFFFE;  // the count answer also holds the system database

enum class DecodeResult { Ok, BadMagic, BadVersion, Truncated, BadChecksum, BadEntry };

std::uint32_t Fnv1a(const std::uint8_t* data, std::size_t size);

// Fails (returns false) when a text exceeds 65535 bytes or there are more than kMaxStoredDatabases entries.
bool EncodeStore(const std::vector<DatabaseEntry>& entries, std::vector<std::uint8_t>& image);

// An empty image is an empty store. Anything else must be an image EncodeStore made, whole.
DecodeResult DecodeStore(const std::uint8_t* data, std::size_t size, std::vector<DatabaseEntry>& entries);

}  // namespace kelsim
