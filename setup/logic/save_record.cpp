// The recovery record's layout: the whole record in one value, each field led by its length in bytes, and the state
// key written after it.
#include "setup/logic/save_record.h"

#include "setup/logic/length_fields.h"

namespace kel {

namespace {

constexpr const char* kStateInForce = "in force";
constexpr const char* kRecordKey = "Record";

const char* OrderName(SaveOrder order) {
    switch (order) {
        case SaveOrder::EnterThenRemove: return "enter then remove";
        case SaveOrder::RemoveThenEnter: return "remove then enter";
        case SaveOrder::InPlace: break;
    }
    return "in place";
}

bool ParseOrder(const std::string& text, SaveOrder& order) {
    for (SaveOrder o : {SaveOrder::InPlace, SaveOrder::EnterThenRemove, SaveOrder::RemoveThenEnter}) {
        if (text == OrderName(o)) {
            order = o;
            return true;
        }
    }
    return false;
}

// A count as the record writes it: decimal digits only, small enough to be a count of keys.
bool ParseCount(const std::string& text, std::size_t& count) {
    if (text.empty() || text.size() > 6) return false;
    count = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        count = count * 10 + static_cast<std::size_t>(c - '0');
    }
    return true;
}

bool Decode(const std::string& text, SaveRecord& record) {
    std::size_t at = 0, count = 0;
    std::string order, keys;
    if (!NextField(text, at, record.name) || record.name.empty() || !NextField(text, at, record.replaces) ||
        !NextField(text, at, record.driver) || !NextField(text, at, order) || !ParseOrder(order, record.order) ||
        !NextField(text, at, keys) || !ParseCount(keys, count)) {
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        KeyChange change;
        std::string kind;
        if (!NextField(text, at, change.key) || change.key.empty() || !NextField(text, at, kind) ||
            (kind != "set" && kind != "remove") || !NextField(text, at, change.value)) {
            return false;
        }
        change.remove = kind == "remove";
        if (change.remove) change.value.clear();
        record.changes.push_back(std::move(change));
    }
    // A record cut short at a field's end would still decode; its count says it is not.
    return at == text.size();
}

}  // namespace

std::vector<std::pair<std::string, std::string>> RecordEntries(const SaveRecord& record) {
    std::string text;
    AppendField(text, record.name);
    AppendField(text, record.replaces);
    AppendField(text, record.driver);
    AppendField(text, OrderName(record.order));
    AppendField(text, std::to_string(record.changes.size()));
    for (const KeyChange& change : record.changes) {
        AppendField(text, change.key);
        AppendField(text, change.remove ? "remove" : "set");
        AppendField(text, change.remove ? std::string() : change.value);
    }
    return {{kRecordKey, std::move(text)}, {kSaveRecordStateKey, kStateInForce}};
}

std::optional<SaveRecord> ParseRecord(const std::function<bool(const std::string&, std::string&)>& read, bool& whole) {
    whole = true;
    std::string state;
    // An installer that cannot delete a value leaves it empty; only the state written last puts a record in force.
    if (!read(kSaveRecordStateKey, state) || state != kStateInForce) return std::nullopt;
    SaveRecord record;
    std::string text;
    whole = read(kRecordKey, text) && Decode(text, record);
    return record;
}
bool KeptByChanges(const std::vector<KeyChange>& changes, const std::string& key) {
    if (SameKeyName(key, kInstallerDriverKey)) return true;
    for (const KeyChange& change : changes) {
        if (SameKeyName(change.key, key)) return true;
    }
    return false;
}

}  // namespace kel
