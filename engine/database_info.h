// Database information requests to the engine: count, names, one database's record, and creation.
#pragma once

#include <cstdint>

namespace kel {

// Request codes of DBUGetInfo / DBUSetInfo.
constexpr std::uint16_t kRequestDatabaseCount = 4115;
constexpr std::uint16_t kRequestDatabaseInfo = 4116;
constexpr std::uint16_t kRequestDatabaseNames = 4117;
constexpr std::uint16_t kRequestCreateDatabase = 4166;

// Status when the request buffer cannot be allocated (or the record cannot be built).
constexpr std::uint32_t kRequestBufferUnavailable = 222;

constexpr std::uint32_t kOptionsBlockSize = 10;
constexpr std::uint32_t kNameFieldSize = 20;  // one database name in a 4117 answer

// Builds a database information record from the caller's texts, sends it with `code`, and for 4116 with
// status 0 copies the answer back: both lengths, the options block, the name (at most as long as the one
// sent) and the two texts (each at most its capacity less one byte, terminated). `name`, `dictionaryLocation`
// and `dataLocations` are NUL-terminated; `options` points to 10 bytes; the lengths are the text field sizes
// (for 4116 the capacities of the two buffers).
std::uint32_t ExchangeInfoRecord(std::uint16_t code, std::int32_t handle, std::uint16_t engineKind, char* name,
                                 void* options, std::uint32_t* dictionaryLength, char* dictionaryLocation,
                                 std::uint32_t* locationsLength, char* dataLocations);

// Request 4116: status 0 when the named database exists; on success the variables hold the engine's answer.
std::uint32_t GetDatabaseInfo(std::int32_t handle, std::uint16_t engineKind, char* name, void* options,
                              std::uint32_t* dictionaryLength, char* dictionaryLocation, std::uint32_t* locationsLength,
                              char* dataLocations);

// Request 4166: creates the database; the lengths are the texts' lengths without the terminator.
std::uint32_t CreateDatabase(std::int32_t handle, std::uint16_t engineKind, const char* name, const void* options,
                             std::uint32_t dictionaryLength, const char* dictionaryLocation,
                             std::uint32_t locationsLength, const char* dataLocations);

// Request 4115: the number of named databases, stored only on status 0.
std::uint32_t GetDatabaseCount(std::int32_t handle, std::uint16_t engineKind, std::uint32_t* count);

// Request 4117: `length` is the capacity K (at least 20) on entry and the data bytes returned on exit, also on
// failure; `buffer` (K bytes) receives consecutive 20-byte name fields.
std::uint32_t GetDatabaseNames(std::int32_t handle, std::uint16_t engineKind, std::uint32_t* length, char* buffer);

}  // namespace kel
