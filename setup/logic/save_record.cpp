// The recovery record's layout: each change as three numbered keys, a count, and the state key written last.
#include "setup/logic/save_record.h"

namespace kel {

namespace {

constexpr const char* kStateInForce = "in force";

std::string Numbered(const char* key, std::size_t index) { return key + std::to_string(index + 1); }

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

}  // namespace

std::vector<std::pair<std::string, std::string>> RecordEntries(const SaveRecord& record) {
    std::vector<std::pair<std::string, std::string>> entries = {
        {"Name", record.name}, {"Replaces", record.replaces}, {"DriverDescription", record.driver},
        {"Order", OrderName(record.order)}, {"Keys", std::to_string(record.changes.size())}};
    for (std::size_t i = 0; i < record.changes.size(); ++i) {
        const KeyChange& change = record.changes[i];
        entries.emplace_back(Numbered("Key", i), change.key);
        entries.emplace_back(Numbered("Change", i), change.remove ? "remove" : "set");
        entries.emplace_back(Numbered("Value", i), change.remove ? std::string() : change.value);
    }
    entries.emplace_back(kSaveRecordStateKey, kStateInForce);
    return entries;
}

std::optional<SaveRecord> ParseRecord(const std::function<bool(const std::string&, std::string&)>& read, bool& whole) {
    whole = true;
    std::string state;
    // An installer that cannot delete a value leaves it empty; only the state written last puts a record in force.
    if (!read(kSaveRecordStateKey, state) || state != kStateInForce) return std::nullopt;
    SaveRecord record;
    std::string order, keys;
    std::size_t count = 0;
    whole = read("Name", record.name) && !record.name.empty() && read("Replaces", record.replaces) &&
            read("DriverDescription", record.driver) && read("Order", order) && ParseOrder(order, record.order) &&
            read("Keys", keys) && ParseCount(keys, count);
    for (std::size_t i = 0; whole && i < count; ++i) {
        KeyChange change;
        std::string kind;
        whole = read(Numbered("Key", i), change.key) && !change.key.empty() && read(Numbered("Change", i), kind) &&
                (kind == "set" || kind == "remove") && read(Numbered("Value", i), change.value);
        change.remove = kind == "remove";
        if (change.remove) change.value.clear();
        record.changes.push_back(std::move(change));
    }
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
