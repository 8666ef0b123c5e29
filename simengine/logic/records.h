// Packing of the engine's request and answer buffers: database information records, counts, name lists,
// version records, the core's use answer and the client identifier record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "simengine/logic/store_format.h"

namespace kelsim {

// Database information record: u16 A, u16 B, 10 option bytes, u16 n+3, name field (n) + 0,
// u16 A+3, locations field (A) + 0, u16 B+3, dictionary field (B) + 0.
constexpr std::size_t kInfoOffsetLocationsField = 0;
constexpr std::size_t kInfoOffsetDictionaryField = 2;
constexpr std::size_t kInfoOffsetOptions = 4;
constexpr std::size_t kInfoOffsetNameSection = 14;
constexpr std::size_t kInfoOffsetName = 16;
constexpr std::size_t kInfoFixedBytes = 23;  // every length field and terminator of an empty record
static_assert(kInfoOffsetOptions + kOptionsSize == kInfoOffsetNameSection, "options block ends at the name section");

// A parsed record: the field sizes as sent and each text up to its first NUL within its field.
struct InfoRecord {
    std::size_t nameField = 0;        // n
    std::size_t locationsField = 0;   // A
    std::size_t dictionaryField = 0;  // B
    OptionsBlock options{};
    std::string name;
    std::string locations;
    std::string dictionary;

    std::size_t totalLength() const { return kInfoFixedBytes + nameField + locationsField + dictionaryField; }
};

// kStatusOk, or kStatusInvalidRecord when the lengths do not fit `length` or disagree with each other.
std::uint16_t ParseInfoRecord(const std::uint8_t* record, std::size_t length, InfoRecord& out);

// A record with the texts cut or zero-padded to their fields; empty when a size does not fit 16 bits.
std::vector<std::uint8_t> BuildInfoRecord(std::string_view name, const OptionsBlock& options,
                                          std::string_view locations, std::size_t locationsField,
                                          std::string_view dictionary, std::size_t dictionaryField);

// The answer to a 4116 request: the request's layout for its name field, the stored options and the stored texts
// in fields of their own lengths. kStatusBufferTooShort, with nothing written, when a stored text is longer than
// the field the request gave for it or the answer does not fit `capacity`.
std::uint16_t WriteInfoAnswer(std::uint8_t* out, std::size_t capacity, const InfoRecord& request,
                              const DatabaseEntry& found);

// 4115: the 16-bit count at offset 0.
std::uint16_t WriteCount(std::uint8_t* out, std::size_t capacity, std::uint16_t count);

// 4117: the names as 20-byte zero-padded fields after the u16 byte count N. The data capacity is `requested`
// (K) or what the buffer holds after the count, whichever is less; names that do not fit are left out, and then
// the status is kStatusListIncomplete with the fields that did fit. kStatusBufferTooShort when not even the
// count fits.
constexpr std::size_t kNameListField = 20;
std::uint16_t WriteNameList(std::uint8_t* out, std::size_t capacity, std::size_t requested,
                            const std::vector<std::string>& names);

// Answer of DBUGetVersion.
struct VersionRecord {
    std::uint32_t kind;     // engine kind that answered
    std::uint32_t version;  // major version, the field clients compare
    std::uint32_t minor;
    std::uint32_t build;
    std::uint32_t reserved;
};
static_assert(sizeof(VersionRecord) == 20 && offsetof(VersionRecord, version) == 4,
              "version record: 20 bytes, version at offset 4");
std::uint16_t WriteVersionRecord(std::uint8_t* out, std::size_t capacity, std::uint32_t kind, std::uint32_t version);

// Answer of the core's use query: open uses in this process, and whether the workstation engine runs.
struct UseAnswer {
    std::uint32_t uses;
    std::uint32_t workstationRunning;
};
static_assert(sizeof(UseAnswer) == 8, "use answer is 8 packed bytes");
std::uint16_t WriteUseAnswer(std::uint8_t* out, std::size_t capacity, std::uint32_t uses, bool workstationRunning);

// Client identifier record, the last argument of orbxID.
struct ClientIdRecord {
    std::uint32_t tag0;
    std::uint32_t tag1;
    std::uint8_t zero[8];
    std::uint8_t value[16];
};
static_assert(sizeof(ClientIdRecord) == 32 && offsetof(ClientIdRecord, value) == 16,
              "client identifier record: 32 bytes, caller's value at 16");

// True when the record's first two little-endian words are the agreed tag pair.
bool HasClientTag(const std::uint8_t* record);

}  // namespace kelsim
