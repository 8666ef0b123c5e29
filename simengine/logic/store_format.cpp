// The engine's store file: the named databases it knows, encoded as a checked binary image.
#include "simengine/logic/store_format.h"

#include <cstring>

#include "simengine/logic/bytes.h"

namespace kelsim {

namespace {

// Converts the list of databases to one byte image and back. Encoding builds the payload first,
// since the header in front of it carries the payload's size and checksum. Decoding checks the
// header and checksum before a bounds-checked cursor walks the entries in the order they were
// written. The caller's list is filled only when the whole image has been accepted.
constexpr char kMagic[8] = {'K', 'E', 'L', 'S', 'I', 'M', 'D', 'B'};

// The cast keeps 16 bits, so the caller must have limited the text to 65535 bytes; EncodeStore
// does so before its first append.
void AppendText(std::vector<std::uint8_t>& out, const std::string& text) {
    std::uint8_t length[2];
    PutU16(length, static_cast<std::uint16_t>(text.size()));
    out.insert(out.end(), length, length + 2);
    out.insert(out.end(), text.begin(), text.end());
}

// Cursor over the payload that keeps pos_ <= size_, so `size_ - pos_` cannot wrap and a large
// length cannot slip past the checks. It borrows the bytes, which must outlive it.
class Reader {
 public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool text(std::string& out) {
        if (size_ - pos_ < 2) return false;
        const std::size_t length = GetU16(data_ + pos_);
        pos_ += 2;
        if (size_ - pos_ < length) return false;
        out.assign(reinterpret_cast<const char*>(data_ + pos_), length);
        pos_ += length;
        return true;
    }

    bool bytes(std::uint8_t* out, std::size_t length) {
        if (size_ - pos_ < length) return false;
        std::memcpy(out, data_ + pos_, length);
        pos_ += length;
        return true;
    }

    bool atEnd() const { return pos_ == size_; }

 private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

}  // namespace

// The XOR comes before the multiplication, and the product wraps modulo 2^32. Zero bytes give the
// starting value, which is the checksum of an empty store's payload.
std::uint32_t Fnv1a(const std::uint8_t* data, std::size_t size) {
    std::uint32_t hash = 2166136261u;
    for (std::size_t i = 0; i < size; ++i) {
        hash ^= data[i];
        hash *= 16777619u;
    }
    return hash;
}

bool EncodeStore(const std::vector<DatabaseEntry>& entries, std::vector<std::uint8_t>& image) {
    if (entries.size() > kMaxStoredDatabases) return false;
    std::vector<std::uint8_t> payload;
    for (const auto& e : entries) {
        if (e.name.size() > 0xFFFF || e.locations.size() > 0xFFFF || e.dictionary.size() > 0xFFFF) return false;
        AppendText(payload, e.name);
        payload.insert(payload.end(), e.options.begin(), e.options.end());
        AppendText(payload, e.locations);
        AppendText(payload, e.dictionary);
    }
    // Both refusals lie above this line, so a failed call leaves `image` as it was. One entry
    // named "A" with empty texts has a 17-byte payload (3 + 10 + 2 + 2) and a 37-byte image.
    image.assign(sizeof(StoreHeader), 0);
    std::memcpy(image.data(), kMagic, sizeof kMagic);
    PutU16(image.data() + offsetof(StoreHeader, version), kStoreVersion);
    PutU16(image.data() + offsetof(StoreHeader, count), static_cast<std::uint16_t>(entries.size()));
    PutU32(image.data() + offsetof(StoreHeader, payloadSize), static_cast<std::uint32_t>(payload.size()));
    PutU32(image.data() + offsetof(StoreHeader, checksum), Fnv1a(payload.data(), payload.size()));
    image.insert(image.end(), payload.begin(), payload.end());
    return true;
}

DecodeResult DecodeStore(const std::uint8_t* data, std::size_t size, std::vector<DatabaseEntry>& entries) {
    entries.clear();
    if (size == 0) return DecodeResult::Ok;
    if (size < sizeof(StoreHeader)) return DecodeResult::Truncated;
    if (std::memcmp(data, kMagic, sizeof kMagic) != 0) return DecodeResult::BadMagic;
    if (GetU16(data + offsetof(StoreHeader, version)) != kStoreVersion) return DecodeResult::BadVersion;
    const std::size_t count = GetU16(data + offsetof(StoreHeader, count));
    const std::size_t payloadSize = GetU32(data + offsetof(StoreHeader, payloadSize));
    if (size - sizeof(StoreHeader) != payloadSize) return DecodeResult::Truncated;
    const std::uint8_t* payload = data + sizeof(StoreHeader);
    if (Fnv1a(payload, payloadSize) != GetU32(data + offsetof(StoreHeader, checksum))) {
        return DecodeResult::BadChecksum;
    }
    Reader reader(payload, payloadSize);
    std::vector<DatabaseEntry> decoded;
    for (std::size_t i = 0; i < count; ++i) {
        DatabaseEntry e;
        if (!reader.text(e.name) || !reader.bytes(e.options.data(), e.options.size()) || !reader.text(e.locations) ||
            !reader.text(e.dictionary)) {
            return DecodeResult::BadEntry;
        }
        decoded.push_back(std::move(e));
    }
    if (!reader.atEnd()) return DecodeResult::BadEntry;
    entries = std::move(decoded);
    return DecodeResult::Ok;
}

}  // namespace kelsim
