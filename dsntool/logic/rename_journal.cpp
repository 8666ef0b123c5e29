// The rename journal's steps, its text and the next command's decision on it (no Win32 calls).
#include "dsntool/logic/rename_journal.h"

#include <optional>

namespace kelodbc {
namespace {

constexpr char kHeader[] = "kelodbc rename journal 1\n";

// Each field as its length in bytes, a colon, the bytes and a line end: any byte a name or a value holds reads back.
void PutField(std::string& text, const std::string& field) {
    text += std::to_string(field.size()) + ":" + field + "\n";
}

bool TakeField(const std::string& text, std::size_t& at, std::string& field) {
    std::size_t length = 0, digits = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 7) {
        length = length * 10 + static_cast<std::size_t>(text[at++] - '0');
        ++digits;
    }
    if (digits == 0 || at >= text.size() || text[at] != ':') return false;
    ++at;
    if (text.size() - at < length + 1 || text[at + length] != '\n') return false;
    field = text.substr(at, length);
    at += length + 1;
    return true;
}

bool TakeCount(const std::string& text, std::size_t& at, std::size_t& count) {
    std::string field;
    if (!TakeField(text, at, field) || field.empty() || field.size() > 4) return false;
    count = 0;
    for (const char c : field) {
        if (c < '0' || c > '9') return false;
        count = count * 10 + static_cast<std::size_t>(c - '0');
    }
    return std::to_string(count) == field;
}

// The names listed, each by its index, once the first `made` steps are made: a move's old name, and its new one from
// its add until its removal.
std::vector<std::size_t> ListedAfter(std::size_t made) {
    const std::size_t move = made / 2;
    if (made % 2 == 0) return {move};
    return {move, move + 1};
}

bool Fits(const RenameJournal& journal, const std::vector<ListedName>& found, std::size_t made, SameNameRule sameName) {
    const std::vector<std::size_t> listed = ListedAfter(made);
    for (std::size_t i = 0; i < journal.names.size(); ++i) {
        // The entry the installer finds for this name: one of the names listed, in its own spelling, or none. The old
        // and the new name of a letter-case rename are one entry.
        std::optional<std::size_t> expected;
        for (const std::size_t k : listed) {
            if (sameName(journal.names[k], journal.names[i])) expected = k;
        }
        if (!expected) {
            if (!found[i].spelling.empty()) return false;
        } else if (found[i].spelling != journal.names[*expected] || !found[i].whole) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::size_t RenameStepCount(const RenameJournal& journal) {
    return journal.names.size() < 2 ? 0 : 2 * (journal.names.size() - 1);
}

RenameStep RenameStepAt(std::size_t step) {
    const std::size_t move = step / 2;
    return step % 2 == 0 ? RenameStep{RenameStepKind::Add, move + 1} : RenameStep{RenameStepKind::Remove, move};
}

RenameDecision JudgeRename(const RenameJournal& journal, const std::vector<ListedName>& found, SameNameRule sameName) {
    const std::size_t count = RenameStepCount(journal);
    if (count == 0 || found.size() != journal.names.size() || journal.step >= count) return {};
    // The step written was being made: the store is as the steps before it left it, or as it leaves it.
    for (const std::size_t made : {journal.step, journal.step + 1}) {
        if (!Fits(journal, found, made, sameName)) continue;
        if (made == 0) return {RenameVerdict::NothingMade, 0};
        if (made == count) return {RenameVerdict::Finished, count};
        return {RenameVerdict::Forward, made};
    }
    return {};
}

std::string EncodeRenameJournal(const RenameJournal& journal) {
    std::string text = kHeader;
    PutField(text, journal.system ? "system" : "user");
    PutField(text, std::to_string(journal.step));
    PutField(text, std::to_string(journal.names.size()));
    for (const auto& name : journal.names) PutField(text, name);
    PutField(text, std::to_string(journal.keys.size()));
    for (const auto& key : journal.keys) {
        PutField(text, key.first);
        PutField(text, key.second);
    }
    return text;
}

bool DecodeRenameJournal(const std::string& text, RenameJournal& journal) {
    const std::string header = kHeader;
    if (text.compare(0, header.size(), header) != 0) return false;
    std::size_t at = header.size();
    RenameJournal read;
    std::string scope;
    std::size_t names = 0, keys = 0;
    if (!TakeField(text, at, scope) || (scope != "system" && scope != "user")) return false;
    read.system = scope == "system";
    if (!TakeCount(text, at, read.step) || !TakeCount(text, at, names) || names < 2 || names > 3) return false;
    read.names.resize(names);
    for (auto& name : read.names) {
        if (!TakeField(text, at, name) || name.empty()) return false;
    }
    if (!TakeCount(text, at, keys)) return false;
    read.keys.resize(keys);
    for (auto& key : read.keys) {
        if (!TakeField(text, at, key.first) || key.first.empty() || !TakeField(text, at, key.second)) return false;
    }
    if (at != text.size() || read.step >= RenameStepCount(read)) return false;
    journal = std::move(read);
    return true;
}

}  // namespace kelodbc
