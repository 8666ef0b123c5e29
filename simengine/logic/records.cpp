// Packing of the engine's request and answer buffers.
#include "simengine/logic/records.h"

#include <algorithm>
#include <cstring>

#include "simengine/include/kelsim/client_tag.h"
#include "simengine/include/kelsim/status.h"
#include "simengine/logic/bytes.h"

namespace kelsim {

namespace {

// Takes the text up to the first zero byte, or the whole field when it has none.
std::string FieldText(const std::uint8_t* field, std::size_t size) {
    const auto* end = static_cast<const std::uint8_t*>(std::memchr(field, 0, size));
    return std::string(reinterpret_cast<const char*>(field), end ? static_cast<std::size_t>(end - field) : size);
}

// Cuts a text longer than the field and fills a shorter one with zeros. A text that fills the
// field exactly has no terminator inside it.
void PutField(std::uint8_t* at, std::string_view text, std::size_t size) {
    const std::size_t copied = std::min(text.size(), size);
    std::memcpy(at, text.data(), copied);
    std::memset(at + copied, 0, size - copied);
}

}  // namespace

std::uint16_t ParseInfoRecord(const std::uint8_t* record, std::size_t length, InfoRecord& out) {
    if (record == nullptr || length < kInfoFixedBytes) return kStatusInvalidRecord;
    const std::size_t a = GetU16(record + kInfoOffsetLocationsField);
    const std::size_t b = GetU16(record + kInfoOffsetDictionaryField);
    const std::size_t nameSection = GetU16(record + kInfoOffsetNameSection);
    // The section length counts its own two bytes, the name field and a closing zero, so 3 is the
    // least. A smaller value would wrap in the subtraction below; a length of 7 means a 4-byte
    // name field.
    if (nameSection < 3) return kStatusInvalidRecord;
    const std::size_t n = nameSection - 3;
    // This has to come before the section pointers are used, since it proves that the reads below
    // stay inside the record. Extra bytes after the record are accepted.
    if (kInfoFixedBytes + n + a + b > length) return kStatusInvalidRecord;
    const std::uint8_t* locationsSection = record + kInfoOffsetName + n + 1;
    const std::uint8_t* dictionarySection = locationsSection + 2 + a + 1;
    // The sizes of the locations and dictionary fields are given twice, in the fixed part and in
    // their sections, and must agree: a 10-byte field needs a section length of 13. Each field
    // must also be followed by a zero.
    if (record[kInfoOffsetName + n] != 0 || GetU16(locationsSection) != a + 3 || locationsSection[2 + a] != 0 ||
        GetU16(dictionarySection) != b + 3 || dictionarySection[2 + b] != 0) {
        return kStatusInvalidRecord;
    }
    // The result is built aside, so out is unchanged when a check fails. The field sizes are kept
    // beside the texts because WriteInfoAnswer needs them as limits.
    InfoRecord parsed;
    parsed.nameField = n;
    parsed.locationsField = a;
    parsed.dictionaryField = b;
    std::memcpy(parsed.options.data(), record + kInfoOffsetOptions, kOptionsSize);
    parsed.name = FieldText(record + kInfoOffsetName, n);
    parsed.locations = FieldText(locationsSection + 2, a);
    parsed.dictionary = FieldText(dictionarySection + 2, b);
    out = std::move(parsed);
    return kStatusOk;
}

std::vector<std::uint8_t> BuildInfoRecord(std::string_view name, const OptionsBlock& options,
                                          std::string_view locations, std::size_t locationsField,
                                          std::string_view dictionary, std::size_t dictionaryField) {
    const std::size_t n = name.size();
    if (n + 3 > 0xFFFF || locationsField > 0xFFFF || dictionaryField > 0xFFFF) return {};
    // The zero fill also supplies the closing zero of each section, which is why p is only moved
    // past it.
    std::vector<std::uint8_t> record(kInfoFixedBytes + n + locationsField + dictionaryField, 0);
    std::uint8_t* p = record.data();
    PutU16(p + kInfoOffsetLocationsField, static_cast<std::uint16_t>(locationsField));
    PutU16(p + kInfoOffsetDictionaryField, static_cast<std::uint16_t>(dictionaryField));
    std::memcpy(p + kInfoOffsetOptions, options.data(), kOptionsSize);
    PutU16(p + kInfoOffsetNameSection, static_cast<std::uint16_t>(n + 3));
    PutField(p + kInfoOffsetName, name, n);
    p += kInfoOffsetName + n + 1;
    PutU16(p, static_cast<std::uint16_t>(locationsField + 3));
    PutField(p + 2, locations, locationsField);
    p += 2 + locationsField + 1;
    PutU16(p, static_cast<std::uint16_t>(dictionaryField + 3));
    PutField(p + 2, dictionary, dictionaryField);
    return record;
}

std::uint16_t WriteInfoAnswer(std::uint8_t* out, std::size_t capacity, const InfoRecord& request,
                              const DatabaseEntry& found) {
    const std::size_t n = request.nameField;
    const std::size_t a = found.locations.size();
    const std::size_t b = found.dictionary.size();
    // The field sizes in the request are the longest texts the caller takes, and the answer must
    // fit its buffer too. Answer fields shrink to the text: for a 255-byte locations field and
    // "C:\DATA" the answer holds a 7-byte field with section length 10.
    if (a > request.locationsField || b > request.dictionaryField || kInfoFixedBytes + n + a + b > capacity) {
        return kStatusBufferTooShort;
    }
    // The name keeps the field size the request gave it; the engine's spelling has the same length.
    std::string name = found.name.substr(0, n);
    name.resize(n, '\0');
    const auto answer = BuildInfoRecord(name, found.options, found.locations, a, found.dictionary, b);
    std::memcpy(out, answer.data(), answer.size());
    return kStatusOk;
}

std::uint16_t WriteCount(std::uint8_t* out, std::size_t capacity, std::uint16_t count) {
    if (out == nullptr || capacity < 2) return kStatusBufferTooShort;
    PutU16(out, count);
    return kStatusOk;
}

std::uint16_t WriteNameList(std::uint8_t* out, std::size_t capacity, std::size_t requested,
                            const std::vector<std::string>& names) {
    if (out == nullptr || capacity < 2) return kStatusBufferTooShort;
    // Both limits are in bytes. With requested 50, capacity 100 and three names, room is 50 and
    // two 20-byte fields fit: the count written is 40 and the status is kStatusListIncomplete,
    // with the two names delivered.
    const std::size_t room = std::min(requested, capacity - 2);
    const std::size_t fitting = std::min(names.size(), room / kNameListField);
    for (std::size_t i = 0; i < fitting; ++i) {
        PutField(out + 2 + i * kNameListField, names[i], kNameListField);
    }
    PutU16(out, static_cast<std::uint16_t>(std::min<std::size_t>(fitting * kNameListField, 0xFFFF)));
    return fitting == names.size() ? kStatusOk : kStatusListIncomplete;
}

std::uint16_t WriteVersionRecord(std::uint8_t* out, std::size_t capacity, std::uint32_t kind, std::uint32_t version) {
    if (out == nullptr || capacity < sizeof(VersionRecord)) return kStatusBufferTooShort;
    // Clearing first gives a defined value to whatever part of the record is not set below.
    std::memset(out, 0, sizeof(VersionRecord));
    PutU32(out + offsetof(VersionRecord, kind), kind);
    PutU32(out + offsetof(VersionRecord, version), version);
    return kStatusOk;
}

std::uint16_t WriteUseAnswer(std::uint8_t* out, std::size_t capacity, std::uint32_t uses, bool workstationRunning) {
    if (out == nullptr || capacity < sizeof(UseAnswer)) return kStatusBufferTooShort;
    PutU32(out + offsetof(UseAnswer, uses), uses);
    PutU32(out + offsetof(UseAnswer, workstationRunning), workstationRunning ? 1u : 0u);
    return kStatusOk;
}

// No length is passed, so the caller must make sure that a non-null record reaches past both tag
// words. Null gives false, and both words must match.
bool HasClientTag(const std::uint8_t* record) {
    return record != nullptr && GetU32(record + offsetof(ClientIdRecord, tag0)) == kClientTagWord0 &&
           GetU32(record + offsetof(ClientIdRecord, tag1)) == kClientTagWord1;
}

}  // namespace kelsim
