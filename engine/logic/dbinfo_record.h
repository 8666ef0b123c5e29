// Packing and unpacking of the engine's database information record and name-list block (no Win32 calls).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/logic/narrow_text.h"

namespace kel {

// The fixed head of a database information record; all integers little-endian, the sections follow at 16:
// name (n + 1), locations section length (A + 3), locations (A), 0, dictionary section length (B + 3),
// dictionary (B), 0.
#pragma pack(push, 1)
struct DatabaseInfoRecordHead {
    std::uint16_t locationsLength;    // A
    std::uint16_t dictionaryLength;   // B
    std::uint8_t options[10];         // copied unchanged from the caller
    std::uint16_t nameSectionLength;  // n + 3
};
#pragma pack(pop)
static_assert(sizeof(DatabaseInfoRecordHead) == 16, "record head is 16 bytes");
static_assert(offsetof(DatabaseInfoRecordHead, locationsLength) == 0, "A at offset 0");
static_assert(offsetof(DatabaseInfoRecordHead, dictionaryLength) == 2, "B at offset 2");
static_assert(offsetof(DatabaseInfoRecordHead, options) == 4, "options at offset 4");
static_assert(offsetof(DatabaseInfoRecordHead, nameSectionLength) == 14, "name section length at offset 14");

// Where each field of a record with a name of n bytes, A location bytes and B dictionary bytes lies.
struct InfoRecordLayout {
    std::size_t nameOffset;               // 16
    std::size_t locationsSectionOffset;   // 17 + n
    std::size_t locationsOffset;          // 19 + n
    std::size_t dictionarySectionOffset;  // 20 + n + A
    std::size_t dictionaryOffset;         // 22 + n + A
    std::size_t total;                    // 23 + n + A + B
};

// Fills `layout`; false when A, B or n + 3 does not fit 16 bits.
bool ComputeInfoRecordLayout(std::size_t nameLength, std::size_t locationsLength, std::size_t dictionaryLength,
                             InfoRecordLayout* layout);

// What a record carries. Each text fills exactly its field: its bytes up to the field's length, then zeros.
struct InfoRecordFields {
    const char* name;  // sent whole, with its terminator
    const std::uint8_t* options;
    const char* dataLocations;
    std::size_t locationsLength;  // A
    const char* dictionaryLocation;
    std::size_t dictionaryLength;  // B
};

// Writes the record into `record` of `recordLength` bytes; false (nothing written) when the fields do not fit
// 16-bit lengths or the buffer is shorter than the record.
bool PackInfoRecord(const InfoRecordFields& fields, std::uint8_t* record, std::size_t recordLength);

// Where a 4116 answer goes. Capacities count the terminator; a capacity of 0 receives nothing.
struct InfoAnswerTargets {
    std::uint32_t* locationsLength;
    std::uint32_t* dictionaryLength;
    std::uint8_t* options;
    char* name;
    std::size_t nameCapacity;
    char* dataLocations;
    std::size_t locationsCapacity;
    char* dictionaryLocation;
    std::size_t dictionaryCapacity;
};

// Reads an answer in the request's layout: the locations follow the name that was sent (`nameSent` bytes), the
// dictionary follows the answer's own A. Section length fields are not read. Nothing is read beyond
// `recordLength` bytes; a text whose place lies beyond the record comes back empty, and a text cut to its
// target's capacity ends on a character boundary of the code page.
void UnpackInfoAnswer(const CodePage& page, const std::uint8_t* record, std::size_t recordLength, std::size_t nameSent,
                      const InfoAnswerTargets& targets);

// Name-list block: 2 bytes of length (capacity on the way in, data bytes on the way out), then the data.
constexpr std::size_t kNameListHeadSize = 2;
constexpr std::size_t kNameListSeedSize = 20;

// Bytes of the block for a caller capacity of K: K + 3.
std::size_t NameListBlockSize(std::uint32_t capacity);

// Writes the request: the capacity (capped to what 16 bits hold), the first bytes of the caller's buffer (20, or
// fewer when the capacity is smaller), zeros to the end. `block` holds NameListBlockSize(capacity) bytes.
void PackNameListRequest(std::uint32_t capacity, const char* callerBuffer, std::uint8_t* block);

// Copies the answer's data (its length taken as at most the capacity) into `callerBuffer` and returns its length.
std::uint32_t UnpackNameListAnswer(const std::uint8_t* block, std::uint32_t capacity, char* callerBuffer);

// Little-endian 16-bit fields of engine buffers.
std::uint16_t ReadLittle16(const std::uint8_t* at);
void WriteLittle16(std::uint8_t* at, std::uint16_t value);

}  // namespace kel
