// Fuzzes the reading of engine answers: a 4116 record and a 4117 name list of any content, in code page 1252 or
// 932, never take the copies outside the record or past the caller's buffers, and every text comes back terminated.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/logic/dbinfo_record.h"

namespace {

// Exactly sized heap blocks, so the sanitizer sees any byte written past them.
std::unique_ptr<char[]> Block(std::size_t size) { return std::unique_ptr<char[]>(new char[size]()); }

void CheckTerminated(const char* text, std::size_t capacity) {
    if (capacity > 0 && std::memchr(text, '\0', capacity) == nullptr) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    // The first bytes choose the caller's side: the length of the name sent and the two capacities.
    const std::size_t nameSent = data[0] % 40;
    const std::size_t locationsCapacity = 1 + data[1] % 64;
    const std::size_t dictionaryCapacity = 1 + data[2] % 64;
    const std::uint32_t namesCapacity = 20u * (data[3] % 5 + 1);
    // The spare high bit of the second byte chooses the code page the texts are cut in.
    const kel::CodePage page = kel::BuiltInCodePage((data[1] & 0x80) != 0 ? 932 : 1252);
    const std::vector<std::uint8_t> record(data + 4, data + size);

    auto name = Block(nameSent + 1);
    auto locations = Block(locationsCapacity);
    auto dictionary = Block(dictionaryCapacity);
    std::uint8_t options[10];
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    const kel::InfoAnswerTargets targets{&a, &b, options, name.get(), nameSent + 1, locations.get(),
                                         locationsCapacity, dictionary.get(), dictionaryCapacity};
    kel::UnpackInfoAnswer(page, record.data(), record.size(), nameSent, targets);
    CheckTerminated(name.get(), nameSent + 1);
    CheckTerminated(locations.get(), locationsCapacity);
    CheckTerminated(dictionary.get(), dictionaryCapacity);

    // The name list: the answer block is exactly K + 3 bytes, filled from the input.
    const std::size_t blockSize = kel::NameListBlockSize(namesCapacity);
    std::vector<std::uint8_t> block(blockSize, 0);
    if (!record.empty()) std::memcpy(block.data(), record.data(), record.size() < blockSize ? record.size() : blockSize);
    auto names = Block(namesCapacity);
    const std::uint32_t got = kel::UnpackNameListAnswer(block.data(), namesCapacity, names.get());
    if (got > namesCapacity) std::abort();
    return 0;
}
