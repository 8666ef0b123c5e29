// Packing and unpacking of the database information record and the name-list block.
#include "engine/logic/dbinfo_record.h"

#include <cstring>

namespace kel {

namespace {

// Lays out, writes and reads two packed byte buffers exchanged with the engine.
// ComputeInfoRecordLayout is the one source of record offsets: PackInfoRecord compares its total
// with the buffer before writing, and UnpackInfoAnswer runs it again with the length the answer
// reports to find the texts. The name-list functions share a simpler block, sized by
// NameListBlockSize, with a length in front and data behind. Text copied out to the caller is
// bounded by the capacities passed in.
constexpr std::size_t kMax16 = 0xFFFF;
constexpr std::size_t kSectionLengthSize = 2;

// Stops at `limit` without reading the byte there, so the text needs no terminator when it fills
// its whole field.
std::size_t BoundedLength(const char* text, std::size_t limit) {
    std::size_t length = 0;
    while (length < limit && text[length] != '\0') ++length;
    return length;
}

// A text field of exactly `fieldLength` bytes: the text's bytes, then zeros.
void WriteTextField(std::uint8_t* at, const char* text, std::size_t fieldLength) {
    // A text as long as the field or longer is cut and leaves no zero inside it; PackInfoRecord
    // writes the closing zero after the field itself.
    const std::size_t used = BoundedLength(text, fieldLength);
    std::memcpy(at, text, used);
    std::memset(at + used, 0, fieldLength - used);
}

// Copies the text at `offset` up to its terminator, the record's end or capacity - 1 bytes, then terminates it.
// A cut at capacity - 1 ends on a character boundary of the code page: a two-byte character comes whole or not.
void CopyAnswerText(const CodePage& page, const std::uint8_t* record, std::size_t recordLength, std::size_t offset,
                    char* destination, std::size_t capacity) {
    // Besides leaving the destination untouched, this keeps capacity - 1 below from wrapping
    // around.
    if (capacity == 0) return;
    std::size_t copied = 0;
    if (offset < recordLength) {
        const char* text = reinterpret_cast<const char*>(record + offset);
        const std::size_t length = BoundedLength(text, recordLength - offset);
        while (copied < length) {
            // A lead byte that is the last one available has no partner and is taken as a single
            // byte.
            const bool pair = page.lead[static_cast<unsigned char>(text[copied])] && copied + 1 < length;
            const std::size_t step = pair ? 2 : 1;
            // With capacity 4 and two two-byte characters, the first brings `copied` to 2; the
            // second would need 4 of the 3 usable bytes, so the copy ends at 2.
            if (copied + step > capacity - 1) break;
            copied += step;
        }
        std::memcpy(destination, text, copied);
    }
    destination[copied] = '\0';
}

}  // namespace

std::uint16_t ReadLittle16(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] | (at[1] << 8)); }

void WriteLittle16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value & 0xFF);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

bool ComputeInfoRecordLayout(std::size_t nameLength, std::size_t locationsLength, std::size_t dictionaryLength,
                             InfoRecordLayout* layout) {
    // The name is tested against the limit minus 3 because its section length field stores n + 3;
    // subtracting from the constant also avoids overflow in the test.
    if (nameLength > kMax16 - 3 || locationsLength > kMax16 || dictionaryLength > kMax16) return false;
    InfoRecordLayout l;
    l.nameOffset = sizeof(DatabaseInfoRecordHead);
    // Each + 1 in these steps is a terminator. For n = 4, A = 10, B = 6 the offsets are 16, 21,
    // 23, 34 and 36, and the total is 43.
    l.locationsSectionOffset = l.nameOffset + nameLength + 1;
    l.locationsOffset = l.locationsSectionOffset + kSectionLengthSize;
    l.dictionarySectionOffset = l.locationsOffset + locationsLength + 1;
    l.dictionaryOffset = l.dictionarySectionOffset + kSectionLengthSize;
    l.total = l.dictionaryOffset + dictionaryLength + 1;
    *layout = l;
    return true;
}

bool PackInfoRecord(const InfoRecordFields& fields, std::uint8_t* record, std::size_t recordLength) {
    const std::size_t nameLength = std::strlen(fields.name);
    InfoRecordLayout l;
    if (!ComputeInfoRecordLayout(nameLength, fields.locationsLength, fields.dictionaryLength, &l)) return false;
    // Both refusals come before the first write. A buffer longer than the total is accepted and
    // its tail stays as it was.
    if (recordLength < l.total) return false;

    const std::size_t a = fields.locationsLength;
    const std::size_t b = fields.dictionaryLength;
    WriteLittle16(record + offsetof(DatabaseInfoRecordHead, locationsLength), static_cast<std::uint16_t>(a));
    WriteLittle16(record + offsetof(DatabaseInfoRecordHead, dictionaryLength), static_cast<std::uint16_t>(b));
    // Reads all 10 option bytes from the caller, whatever they hold.
    std::memcpy(record + offsetof(DatabaseInfoRecordHead, options), fields.options,
                sizeof(DatabaseInfoRecordHead::options));
    WriteLittle16(record + offsetof(DatabaseInfoRecordHead, nameSectionLength),
                  static_cast<std::uint16_t>(nameLength + 3));
    std::memcpy(record + l.nameOffset, fields.name, nameLength + 1);

    WriteLittle16(record + l.locationsSectionOffset, static_cast<std::uint16_t>(a + 3));
    WriteTextField(record + l.locationsOffset, fields.dataLocations, a);
    record[l.locationsOffset + a] = 0;

    WriteLittle16(record + l.dictionarySectionOffset, static_cast<std::uint16_t>(b + 3));
    WriteTextField(record + l.dictionaryOffset, fields.dictionaryLocation, b);
    record[l.dictionaryOffset + b] = 0;
    return true;
}

void UnpackInfoAnswer(const CodePage& page, const std::uint8_t* record, std::size_t recordLength, std::size_t nameSent,
                      const InfoAnswerTargets& targets) {
    InfoRecordLayout l;
    if (recordLength < sizeof(DatabaseInfoRecordHead) || !ComputeInfoRecordLayout(nameSent, 0, 0, &l)) return;
    const std::uint16_t answeredLocations = ReadLittle16(record + offsetof(DatabaseInfoRecordHead, locationsLength));
    const std::uint16_t answeredDictionary = ReadLittle16(record + offsetof(DatabaseInfoRecordHead, dictionaryLength));
    *targets.locationsLength = answeredLocations;
    *targets.dictionaryLength = answeredDictionary;
    std::memcpy(targets.options, record + offsetof(DatabaseInfoRecordHead, options),
                sizeof(DatabaseInfoRecordHead::options));

    // Positions follow the request's layout: the name sent fixes the locations, the answered A the dictionary.
    ComputeInfoRecordLayout(nameSent, answeredLocations, 0, &l);
    const std::size_t nameCapacity = targets.nameCapacity < nameSent + 1 ? targets.nameCapacity : nameSent + 1;
    CopyAnswerText(page, record, recordLength, l.nameOffset, targets.name, nameCapacity);
    CopyAnswerText(page, record, recordLength, l.locationsOffset, targets.dataLocations, targets.locationsCapacity);
    CopyAnswerText(page, record, recordLength, l.dictionaryOffset, targets.dictionaryLocation,
                   targets.dictionaryCapacity);
}

std::size_t NameListBlockSize(std::uint32_t capacity) {
    return static_cast<std::size_t>(capacity) + kNameListHeadSize + 1;
}

void PackNameListRequest(std::uint32_t capacity, const char* callerBuffer, std::uint8_t* block) {
    const std::size_t size = NameListBlockSize(capacity);
    std::memset(block, 0, size);
    // A capacity beyond 16 bits announces the most the field can say, never more than the block holds.
    WriteLittle16(block, static_cast<std::uint16_t>(capacity > kMax16 ? kMax16 : capacity));
    // The seed is copied by count, without looking for a terminator, so the caller's buffer must
    // be readable for that many bytes: 10 for a capacity of 10, 20 for a capacity of 300.
    const std::size_t seed = capacity < kNameListSeedSize ? capacity : kNameListSeedSize;
    std::memcpy(block + kNameListHeadSize, callerBuffer, seed);
}

std::uint32_t UnpackNameListAnswer(const std::uint8_t* block, std::uint32_t capacity, char* callerBuffer) {
    std::uint32_t returned = ReadLittle16(block);
    // Limits both the read from the block and the write to the caller: an answer claiming 12 bytes
    // for a capacity of 10 yields 10. No terminator is added.
    if (returned > capacity) returned = capacity;
    std::memcpy(callerBuffer, block + kNameListHeadSize, returned);
    return returned;
}

}  // namespace kel
