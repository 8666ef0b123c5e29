// Database information requests sent through the engine utility gate.
#include "engine/database_info.h"

#include <cstring>

#include "engine/engine_services.h"
#include "engine/logic/dbinfo_record.h"
#include "engine/utility_gate.h"
#include "platform/code_page.h"

namespace kel {

namespace {

// A request block from the services' allocator, released on every way out.
class RequestBlock {
 public:
    // Allocation can fail without an exception, so users must test get() for null before writing
    // to the block.
    explicit RequestBlock(std::size_t bytes) : bytes_(static_cast<std::uint8_t*>(Services().allocate(bytes))) {}
    ~RequestBlock() {
        if (bytes_) Services().release(bytes_);
    }
    // A copy would release the same block twice.
    RequestBlock(const RequestBlock&) = delete;
    RequestBlock& operator=(const RequestBlock&) = delete;
    std::uint8_t* get() const { return bytes_; }

 private:
    std::uint8_t* bytes_;
};

}  // namespace

std::uint32_t ExchangeInfoRecord(std::uint16_t code, std::int32_t handle, std::uint16_t engineKind, char* name,
                                 void* options, std::uint32_t* dictionaryLength, char* dictionaryLocation,
                                 std::uint32_t* locationsLength, char* dataLocations) {
    const std::size_t nameLength = std::strlen(name);
    const std::uint32_t locationsCapacity = *locationsLength;
    const std::uint32_t dictionaryCapacity = *dictionaryLength;
    // A record whose lengths do not fit their 16-bit fields cannot be built, as if it could not be allocated.
    InfoRecordLayout layout;
    if (!ComputeInfoRecordLayout(nameLength, locationsCapacity, dictionaryCapacity, &layout))
        return kRequestBufferUnavailable;
    RequestBlock record(layout.total);
    if (!record.get()) return kRequestBufferUnavailable;

    const InfoRecordFields fields = {name,
                                     static_cast<const std::uint8_t*>(options),
                                     dataLocations,
                                     locationsCapacity,
                                     dictionaryLocation,
                                     dictionaryCapacity};
    PackInfoRecord(fields, record.get(), layout.total);
    const std::uint32_t total = static_cast<std::uint32_t>(layout.total);

    if (code != kRequestDatabaseInfo) return CallDBUSetInfo(handle, engineKind, code, total, record.get());

    const std::uint32_t status = CallDBUGetInfo(handle, engineKind, code, total, record.get(), total, record.get());
    if (status == 0) {
        const InfoAnswerTargets targets = {locationsLength,
                                           dictionaryLength,
                                           static_cast<std::uint8_t*>(options),
                                           name,
                                           nameLength + 1,
                                           dataLocations,
                                           locationsCapacity,
                                           dictionaryLocation,
                                           dictionaryCapacity};
        UnpackInfoAnswer(ProcessCodePage(), record.get(), layout.total, nameLength, targets);
    }
    return status;
}

std::uint32_t GetDatabaseInfo(std::int32_t handle, std::uint16_t engineKind, char* name, void* options,
                              std::uint32_t* dictionaryLength, char* dictionaryLocation, std::uint32_t* locationsLength,
                              char* dataLocations) {
    return ExchangeInfoRecord(kRequestDatabaseInfo, handle, engineKind, name, options, dictionaryLength,
                              dictionaryLocation, locationsLength, dataLocations);
}

// The lengths arrive by value, so the addresses passed on are those of local copies.
std::uint32_t CreateDatabase(std::int32_t handle, std::uint16_t engineKind, const char* name, const void* options,
                             std::uint32_t dictionaryLength, const char* dictionaryLocation,
                             std::uint32_t locationsLength, const char* dataLocations) {
    // A create request only sends the record, so nothing is written through these pointers.
    return ExchangeInfoRecord(kRequestCreateDatabase, handle, engineKind, const_cast<char*>(name),
                              const_cast<void*>(options), &dictionaryLength, const_cast<char*>(dictionaryLocation),
                              &locationsLength, const_cast<char*>(dataLocations));
}

std::uint32_t GetDatabaseCount(std::int32_t handle, std::uint16_t engineKind, std::uint32_t* count) {
    std::uint8_t answer[2] = {0, 0};
    const std::uint32_t status = CallDBUGetInfo(handle, engineKind, kRequestDatabaseCount, sizeof answer, answer,
                                                sizeof answer, answer);
    if (status == 0) *count = ReadLittle16(answer);
    return status;
}

std::uint32_t GetDatabaseNames(std::int32_t handle, std::uint16_t engineKind, std::uint32_t* length, char* buffer) {
    const std::uint32_t capacity = *length;
    if (capacity > 0xFFFFFFFFu - 3) return kRequestBufferUnavailable;
    const std::size_t blockSize = NameListBlockSize(capacity);
    RequestBlock block(blockSize);
    if (!block.get()) return kRequestBufferUnavailable;

    PackNameListRequest(capacity, buffer, block.get());
    const std::uint32_t size = static_cast<std::uint32_t>(blockSize);
    const std::uint32_t status = CallDBUGetInfo(handle, engineKind, kRequestDatabaseNames, size, block.get(), size,
                                                block.get());
    *length = UnpackNameListAnswer(block.get(), capacity, buffer);
    return status;
}

}  // namespace kel
