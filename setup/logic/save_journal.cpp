// The save journal's undo, its matching against the store, and its text form (no Win32 calls).
#include "setup/logic/save_journal.h"

#include "platform/logic/narrow_text.h"
#include "setup/logic/length_fields.h"

namespace kel {

namespace {

StoredEntry* FindEntry(NameRule same, std::vector<StoredEntry>& entries, const std::string& name) {
    for (StoredEntry& e : entries) {
        if (same(e.name, name)) return &e;
    }
    return nullptr;
}

StoredKey* FindKey(NameRule same, StoredSection& keys, const std::string& key) {
    for (StoredKey& k : keys) {
        if (same(k.name, key)) return &k;
    }
    return nullptr;
}

// The journal knows two models of the installer, for two questions. The undo's (`Simulate`) is one installer:
// entering or removing a name leaves its section empty, as the system's does. That is enough to put a name back on
// any installer, since the undo writes every key the name held and removes, newest first, every key the save wrote.
// Resuming (`Expect`) must instead tell what any installer may have left, so it allows each step both ways: a
// section cleared or kept on entering and removing, a removed key gone or left empty.
void Simulate(NameRule same, std::vector<StoredEntry>& state, const SaveStep& step) {
    StoredEntry* entry = FindEntry(same, state, step.name);
    if (entry == nullptr) {
        state.push_back(StoredEntry{step.name, false, step.name, std::string(), {}});
        entry = &state.back();
    }
    switch (step.kind) {
        case StepKind::Enter:
            entry->listed = true;
            entry->spelling = step.name;
            entry->driver = step.value;
            entry->keys.clear();
            break;
        case StepKind::RemoveEntry:
            entry->listed = false;
            entry->keys.clear();
            break;
        case StepKind::DropSection:
            if (!entry->listed) entry->keys.clear();
            break;
        case StepKind::SetKey:
            if (StoredKey* k = FindKey(same, entry->keys, step.key)) {
                k->value = step.value;
                k->readable = true;
            } else {
                entry->keys.push_back(StoredKey{step.key, step.value, true});
            }
            break;
        case StepKind::RemoveKey:
            for (auto it = entry->keys.begin(); it != entry->keys.end(); ++it) {
                if (same(it->name, step.key)) {
                    entry->keys.erase(it);
                    break;
                }
            }
            break;
    }
}

// The steps that make `name` hold `was` again, after a step that entered or removed it.
void PutEntryBack(NameRule same, const std::string& name, const StoredEntry& was, bool stepEntered,
                  std::vector<SaveStep>& out) {
    // A name entered under another spelling, or one that was never listed, goes first: entering a listed name
    // again keeps the spelling it is listed under.
    if (stepEntered && (!was.listed || was.spelling != name)) {
        out.push_back(SaveStep{StepKind::RemoveEntry, name, {}, {}});
    }
    if (was.listed) out.push_back(SaveStep{StepKind::Enter, was.spelling, {}, was.driver});
    for (const StoredKey& k : was.keys) {
        if (k.readable && !same(k.name, kInstallerDriverKey)) {
            out.push_back(SaveStep{StepKind::SetKey, was.listed ? was.spelling : name, k.name, k.value});
        }
    }
}

// What the store may hold for one name after some steps: each acceptable listing (nothing for not listed) and,
// for each key the journal knows of, each acceptable value (nothing for absent). An installer may or may not
// clear a section when its name is entered or removed, and may leave a removed key empty rather than gone.
struct Listing {
    std::string driver, spelling;
};

struct Expected {
    std::string name;
    std::vector<std::optional<Listing>> listing;
    std::vector<std::pair<std::string, std::vector<std::optional<std::string>>>> keys;
};

std::vector<std::optional<std::string>>& ExpectedKey(NameRule same, Expected& e, const std::string& key) {
    for (auto& k : e.keys) {
        if (same(k.first, key)) return k.second;
    }
    e.keys.emplace_back(key, std::vector<std::optional<std::string>>{std::nullopt});
    return e.keys.back().second;
}

void AddPossible(std::vector<std::optional<std::string>>& values, const std::optional<std::string>& value) {
    for (const auto& v : values) {
        if (v == value) return;
    }
    values.push_back(value);
}

void Expect(NameRule same, std::vector<Expected>& all, const SaveStep& step) {
    Expected* e = nullptr;
    for (Expected& x : all) {
        if (same(x.name, step.name)) e = &x;
    }
    if (e == nullptr) return;  // every stepped name is in the journal's `before`
    switch (step.kind) {
        case StepKind::Enter: {
            // Entering a listed name again may keep the spelling it was listed under.
            std::vector<std::optional<Listing>> listing = {Listing{step.value, step.name}};
            for (const auto& l : e->listing) {
                if (l) listing.push_back(Listing{step.value, l->spelling});
            }
            e->listing = std::move(listing);
            for (auto& k : e->keys) AddPossible(k.second, std::nullopt);
            break;
        }
        case StepKind::RemoveEntry:
            e->listing = {std::nullopt};
            for (auto& k : e->keys) AddPossible(k.second, std::nullopt);
            break;
        case StepKind::DropSection: {
            // The section goes only where no list names the name.
            bool unlisted = true;
            for (const auto& l : e->listing) unlisted = unlisted && !l.has_value();
            for (auto& k : e->keys) {
                if (unlisted) {
                    k.second = {std::nullopt};
                } else {
                    AddPossible(k.second, std::nullopt);
                }
            }
            break;
        }
        case StepKind::SetKey:
            ExpectedKey(same, *e, step.key) = {step.value};
            break;
        case StepKind::RemoveKey:
            ExpectedKey(same, *e, step.key) = {std::nullopt};
            break;
    }
}

// An empty value reads the same as an absent one: installers that cannot delete a value leave it empty.
bool SameValueOrBothEmpty(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    const std::string x = a.value_or(std::string()), y = b.value_or(std::string());
    return x == y;
}

bool Matches(NameRule same, const Expected& e, const StoredEntry& found) {
    // A store that cannot tell the listing is matched by the keys alone.
    bool listingFits = !found.listKnown;
    for (const auto& l : e.listing) {
        listingFits = listingFits ||
                      (l.has_value() ? found.listed && same(l->driver, found.driver) && l->spelling == found.spelling
                                     : !found.listed);
    }
    if (!listingFits) return false;
    // A value in a key that no step writes and that was not found is someone else's.
    for (const StoredKey& f : found.keys) {
        if (!f.readable || f.value.empty() || same(f.name, kInstallerDriverKey)) continue;
        bool known = false;
        for (const auto& k : e.keys) known = known || same(k.first, f.name);
        if (!known) return false;
    }
    for (const auto& k : e.keys) {
        if (same(k.first, kInstallerDriverKey)) continue;
        const StoredKey* stored = nullptr;
        for (const StoredKey& f : found.keys) {
            if (same(f.name, k.first)) stored = &f;
        }
        // A value that is not text was never written by a save, so it is never a difference.
        if (stored != nullptr && !stored->readable) continue;
        const std::optional<std::string> value = stored != nullptr ? std::optional<std::string>(stored->value)
                                                                   : std::nullopt;
        bool fits = false;
        for (const auto& v : k.second) fits = fits || SameValueOrBothEmpty(v, value);
        if (!fits) return false;
    }
    return true;
}

std::vector<Expected> Initial(NameRule same, const std::vector<StoredEntry>& before) {
    std::vector<Expected> all;
    for (const StoredEntry& b : before) {
        Expected e;
        e.name = b.name;
        e.listing = {b.listed ? std::optional<Listing>(Listing{b.driver, b.spelling}) : std::nullopt};
        for (const StoredKey& k : b.keys) {
            if (k.readable) ExpectedKey(same, e, k.name) = {k.value};
        }
        all.push_back(std::move(e));
    }
    return all;
}

constexpr const char* kJournalTag = "kel save journal 1";

bool ParseNumber(const std::string& text, std::size_t& number) {
    if (text.empty() || text.size() > 9) return false;
    number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + static_cast<std::size_t>(c - '0');
    }
    return true;
}

bool NextNumber(const std::string& text, std::size_t& at, std::size_t& number) {
    std::string field;
    return NextField(text, at, field) && ParseNumber(field, number);
}

bool NextFlag(const std::string& text, std::size_t& at, bool& flag) {
    std::string field;
    if (!NextField(text, at, field) || (field != "0" && field != "1")) return false;
    flag = field == "1";
    return true;
}

const char* KindName(StepKind kind) {
    switch (kind) {
        case StepKind::Enter:
            return "enter";
        case StepKind::SetKey:
            return "set";
        case StepKind::RemoveKey:
            return "clear";
        case StepKind::RemoveEntry:
            return "remove";
        case StepKind::DropSection:
            return "drop";
    }
    return "";
}

bool ParseKind(const std::string& text, StepKind& kind) {
    for (StepKind k :
         {StepKind::Enter, StepKind::SetKey, StepKind::RemoveKey, StepKind::RemoveEntry, StepKind::DropSection}) {
        if (text == KindName(k)) {
            kind = k;
            return true;
        }
    }
    return false;
}

}  // namespace

bool SameAsciiName(const std::string& a, const std::string& b) { return SameIgnoringAsciiCase(a, b); }

std::vector<SaveStep> UndoSteps(const Journal& journal, std::size_t applied) {
    if (applied > journal.steps.size()) applied = journal.steps.size();
    const NameRule same = journal.sameName;
    std::vector<StoredEntry> state = journal.before;
    // What each step's name held just before it, to put back.
    std::vector<StoredEntry> was;
    for (std::size_t i = 0; i < applied; ++i) {
        const SaveStep& step = journal.steps[i];
        const StoredEntry* entry = FindEntry(same, state, step.name);
        was.push_back(entry != nullptr ? *entry : StoredEntry{step.name, false, step.name, std::string(), {}});
        Simulate(same, state, step);
    }
    std::vector<SaveStep> undo;
    for (std::size_t i = applied; i-- > 0;) {
        const SaveStep& step = journal.steps[i];
        const StoredEntry& before = was[i];
        switch (step.kind) {
            case StepKind::Enter:
            case StepKind::RemoveEntry:
                PutEntryBack(same, step.name, before, step.kind == StepKind::Enter, undo);
                break;
            case StepKind::DropSection:
                for (const StoredKey& k : before.keys) {
                    if (k.readable && !same(k.name, kInstallerDriverKey)) {
                        undo.push_back(SaveStep{StepKind::SetKey, step.name, k.name, k.value});
                    }
                }
                break;
            case StepKind::SetKey:
            case StepKind::RemoveKey: {
                StoredSection keys = before.keys;
                const StoredKey* k = FindKey(same, keys, step.key);
                if (k != nullptr && k->readable) {
                    undo.push_back(SaveStep{StepKind::SetKey, step.name, k->name, k->value});
                } else if (k == nullptr && step.kind == StepKind::SetKey) {
                    undo.push_back(SaveStep{StepKind::RemoveKey, step.name, step.key, {}});
                }
                break;
            }
        }
    }
    return undo;
}

bool IsRemoval(const Journal& journal) {
    for (const SaveStep& s : journal.steps) {
        if (s.kind == StepKind::DropSection) return true;
    }
    return false;
}

bool GoesForwardOnly(const Journal& journal) {
    if (!IsRemoval(journal)) return false;
    for (const StoredEntry& e : journal.before) {
        for (const StoredKey& k : e.keys) {
            if (!k.readable) return true;
        }
    }
    return false;
}

std::vector<SaveStep> Sequence(const Journal& journal) {
    if (journal.undoFrom == kNoUndo) return journal.steps;
    const std::size_t made = journal.undoFrom < journal.steps.size() ? journal.undoFrom : journal.steps.size();
    std::vector<SaveStep> sequence(journal.steps.begin(), journal.steps.begin() + static_cast<std::ptrdiff_t>(made));
    for (SaveStep& s : UndoSteps(journal, made)) sequence.push_back(std::move(s));
    return sequence;
}

std::optional<std::size_t> ResumePoint(const Journal& journal, const std::vector<StoredEntry>& found) {
    const std::optional<ResumeFit> fit = ResumeRange(journal, found);
    return fit ? std::optional<std::size_t>(fit->first) : std::nullopt;
}

std::optional<ResumeFit> ResumeRange(const Journal& journal, const std::vector<StoredEntry>& found) {
    if (found.size() != journal.before.size()) return std::nullopt;
    const std::vector<SaveStep> sequence = Sequence(journal);
    // A journal being put back was written after its made steps, so it resumes no earlier than there.
    const std::size_t earliest = journal.undoFrom == kNoUndo ? 0 : journal.undoFrom;
    const NameRule same = journal.sameName;
    std::vector<Expected> expected = Initial(same, journal.before);
    // A key a step writes that was not found is expected absent until then.
    for (const SaveStep& step : sequence) {
        if (step.kind != StepKind::SetKey && step.kind != StepKind::RemoveKey) continue;
        for (Expected& e : expected) {
            if (same(e.name, step.name)) ExpectedKey(same, e, step.key);
        }
    }
    // The earliest count that fits: every step is a write of a whole value, so running again one the store has
    // already seen changes nothing, while skipping one it has not seen would leave it out.
    std::optional<ResumeFit> fit;
    for (std::size_t k = 0;; ++k) {
        if (k >= earliest) {
            bool all = true;
            for (std::size_t i = 0; i < found.size() && all; ++i) all = Matches(same, expected[i], found[i]);
            if (all && !fit) fit = ResumeFit{k, k};
            if (all) fit->last = k;
        }
        if (k == sequence.size()) break;
        Expect(same, expected, sequence[k]);
    }
    return fit;
}

std::string EncodeJournal(const Journal& journal) {
    std::string text;
    AppendField(text, kJournalTag);
    AppendField(text, journal.target);
    AppendField(text, journal.undoFrom == kNoUndo ? std::string("-") : std::to_string(journal.undoFrom));
    AppendField(text, std::to_string(journal.before.size()));
    for (const StoredEntry& e : journal.before) {
        AppendField(text, e.name);
        AppendField(text, e.listed ? "1" : "0");
        AppendField(text, e.spelling);
        AppendField(text, e.driver);
        AppendField(text, std::to_string(e.keys.size()));
        for (const StoredKey& k : e.keys) {
            AppendField(text, k.name);
            AppendField(text, k.readable ? "1" : "0");
            AppendField(text, k.value);
        }
    }
    AppendField(text, std::to_string(journal.steps.size()));
    for (const SaveStep& s : journal.steps) {
        AppendField(text, KindName(s.kind));
        AppendField(text, s.name);
        AppendField(text, s.key);
        AppendField(text, s.value);
    }
    return text;
}

bool DecodeJournal(const std::string& text, NameRule sameName, Journal& journal) {
    journal = Journal{};
    journal.sameName = sameName;
    std::size_t at = 0, count = 0;
    std::string field;
    if (!NextField(text, at, field) || field != kJournalTag || !NextField(text, at, journal.target) ||
        !NextField(text, at, field)) {
        return false;
    }
    if (field != "-" && !ParseNumber(field, journal.undoFrom)) return false;
    if (!NextNumber(text, at, count)) return false;
    for (std::size_t i = 0; i < count; ++i) {
        StoredEntry e;
        std::size_t keys = 0;
        if (!NextField(text, at, e.name) || e.name.empty() || !NextFlag(text, at, e.listed) ||
            !NextField(text, at, e.spelling) || !NextField(text, at, e.driver) || !NextNumber(text, at, keys)) {
            return false;
        }
        for (std::size_t j = 0; j < keys; ++j) {
            StoredKey k;
            if (!NextField(text, at, k.name) || k.name.empty() || !NextFlag(text, at, k.readable) ||
                !NextField(text, at, k.value)) {
                return false;
            }
            e.keys.push_back(std::move(k));
        }
        journal.before.push_back(std::move(e));
    }
    if (!NextNumber(text, at, count)) return false;
    for (std::size_t i = 0; i < count; ++i) {
        SaveStep s;
        if (!NextField(text, at, field) || !ParseKind(field, s.kind) || !NextField(text, at, s.name) ||
            s.name.empty() || !NextField(text, at, s.key) || !NextField(text, at, s.value)) {
            return false;
        }
        if ((s.kind == StepKind::SetKey || s.kind == StepKind::RemoveKey) && s.key.empty()) return false;
        // Every stepped name is one the journal found, or it could not be matched against the store.
        bool known = false;
        for (const StoredEntry& e : journal.before) known = known || sameName(e.name, s.name);
        if (!known) return false;
        journal.steps.push_back(std::move(s));
    }
    if (journal.undoFrom != kNoUndo && journal.undoFrom > journal.steps.size()) return false;
    return at == text.size();
}

}  // namespace kel
