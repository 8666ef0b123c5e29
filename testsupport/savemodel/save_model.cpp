// The store model, its faults, and the invariants every save must keep whatever call is refused or killed.
#include "testsupport/savemodel/save_model.h"

#include <sstream>

namespace savemodel {

namespace {

using kel::SameName;
using kel::SaveStep;
using kel::StepKind;
using kel::StoredKey;

constexpr char kOurs[] = "Kel ODBC Engine Interface";
constexpr char kOther[] = "Other Vendor Driver";

std::string Lower(const std::string& s) {
    std::string out = s;
    for (char& c : out) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return out;
}

StoredKey* Find(std::vector<StoredKey>& keys, const std::string& name) {
    for (StoredKey& k : keys) {
        if (SameName(k.name, name)) return &k;
    }
    return nullptr;
}

void Set(std::vector<StoredKey>& keys, const std::string& name, const std::string& value) {
    if (StoredKey* k = Find(keys, name)) {
        k->value = value;
        k->readable = true;
    } else {
        keys.push_back(StoredKey{name, value, true});
    }
}

// A data source as the invariants compare it: listed ones only, the installer's own key aside, and an empty value
// the same as none (an installer may leave a removed key empty).
struct Seen {
    std::string spelling, driver;
    std::map<std::string, std::string> keys;
    bool operator==(const Seen& o) const { return spelling == o.spelling && driver == o.driver && keys == o.keys; }
};
using View = std::map<std::string, Seen>;

View Listed(const ModelContent& content) {
    View view;
    for (const auto& [folded, e] : content) {
        if (!e.listed) continue;
        Seen seen{e.spelling, Lower(e.driver), {}};
        for (const StoredKey& k : e.keys) {
            if (SameName(k.name, kel::kInstallerDriverKey)) continue;
            if (!k.readable) {
                seen.keys[Lower(k.name)] = "(not text)";
            } else if (!k.value.empty()) {
                seen.keys[Lower(k.name)] = k.value;
            }
        }
        view[folded] = seen;
    }
    return view;
}

std::string Describe(const View& view) {
    std::ostringstream out;
    for (const auto& [name, s] : view) {
        out << "  " << s.spelling << " (" << s.driver << "):";
        for (const auto& [k, v] : s.keys) out << " " << k << "=" << (v.size() > 12 ? v.substr(0, 12) + "…" : v);
        out << "\n";
    }
    return out.str();
}

enum class Op { Add, Configure, Rename, CaseRename, Remove };
const char* OpName(Op op) {
    switch (op) {
        case Op::Add: return "add";
        case Op::Configure: return "configure";
        case Op::Rename: return "rename";
        case Op::CaseRename: return "letter-case rename";
        case Op::Remove: return "remove";
    }
    return "";
}

using Keys = std::vector<std::pair<std::string, std::string>>;

ModelEntry Entry(const ModelContent& content, const std::string& name) {
    const auto it = content.find(Lower(name));
    return it == content.end() ? ModelEntry{} : it->second;
}

void Overlay(std::vector<StoredKey>& keys, const Keys& with) {
    for (const auto& k : with) Set(keys, k.first, k.second);
}

bool HasUnreadable(const ModelEntry& e) {
    for (const StoredKey& k : e.keys) {
        if (!k.readable) return true;
    }
    return false;
}

Keys Carried(const Keys& record, const ModelEntry& from) {
    Keys keys = record;
    for (const StoredKey& k : from.keys) {
        if (!k.readable || SameName(k.name, kel::kInstallerDriverKey)) continue;
        bool named = false;
        for (const auto& r : keys) named = named || SameName(r.first, k.name);
        if (!named) keys.emplace_back(k.name, k.value);
    }
    return keys;
}

// What the store holds after the save asked for, when it was made whole; `refused` when it cannot be made.
ModelContent Expected(const ModelContent& before, Op op, const std::string& name, const std::string& initial,
                      const Keys& record, InstallerKind kind, bool& refused) {
    ModelContent after = before;
    refused = false;
    ModelEntry target = Entry(before, name);
    ModelEntry made;
    made.listed = true;
    made.driver = kOurs;
    made.spelling = name;
    // Entering a name keeps what an installer that does not clear leaves; the save's own steps then clear what a
    // listed data source held.
    // A listed name holding a value that is not text is never entered anew: it could not be put back.
    const auto enteredOverUnreadable = [&] { return target.listed && HasUnreadable(target); };
    const auto entered = [&](const Keys& keys) {
        made.keys = kind.enterClears ? std::vector<StoredKey>{} : target.keys;
        if (target.listed && !kind.enterClears) made.spelling = target.spelling;
        if (target.listed) {
            std::vector<StoredKey> kept;
            for (const StoredKey& k : made.keys) {
                bool named = false;
                for (const auto& r : keys) named = named || SameName(r.first, k.name);
                if (!k.readable || named || SameName(k.name, kel::kInstallerDriverKey)) kept.push_back(k);
            }
            made.keys = kept;
        }
        Overlay(made.keys, keys);
    };
    switch (op) {
        case Op::Add:
            if (target.listed && SameName(target.driver, kOurs)) {
                made = target;
                std::vector<StoredKey> kept;
                for (const StoredKey& k : made.keys) {
                    if (!k.readable || SameName(k.name, kel::kInstallerDriverKey)) kept.push_back(k);
                }
                made.keys = kept;
                Overlay(made.keys, record);
            } else if (enteredOverUnreadable()) {
                refused = true;
                return before;
            } else {
                entered(record);
            }
            break;
        case Op::Configure:
            if (target.listed) {
                made = target;
                Overlay(made.keys, record);
            } else {
                entered(record);
            }
            break;
        case Op::CaseRename:
            if (HasUnreadable(target)) {
                refused = true;
                return before;
            }
            made.keys.clear();
            Overlay(made.keys, Carried(record, target));
            break;
        case Op::Rename: {
            const ModelEntry source = Entry(before, initial);
            if (HasUnreadable(source) || enteredOverUnreadable()) {
                refused = true;
                return before;
            }
            entered(Carried(record, source));
            if (source.listed) after[Lower(initial)].listed = false;
            break;
        }
        case Op::Remove:
            after[Lower(name)].listed = false;
            return after;
    }
    after[Lower(name)] = made;
    return after;
}

}  // namespace

kel::StoredEntry ModelStore::Read(const std::string& name) {
    kel::StoredEntry entry;
    entry.name = name;
    entry.spelling = name;
    const auto it = content.find(Lower(name));
    if (it == content.end()) return entry;
    entry.listed = it->second.listed;
    if (entry.listed) {
        entry.spelling = it->second.spelling;
        entry.driver = it->second.driver;
    }
    entry.keys = it->second.keys;
    return entry;
}

bool ModelStore::Apply(const SaveStep& step) {
    const int call = calls++;
    if (refuseOneIn > 0 && choose_(static_cast<uint32_t>(refuseOneIn)) == 0) return false;
    ModelEntry& e = content[Lower(step.name)];
    switch (step.kind) {
        case StepKind::Enter:
            // Entering a listed name again keeps its listed spelling, as the registry keeps a value's name.
            if (kind_.enterClears) e.keys.clear();
            if (!e.listed || kind_.enterClears) e.spelling = step.name;
            e.listed = true;
            e.driver = step.value;
            Set(e.keys, kel::kInstallerDriverKey, "drv.dll");
            break;
        case StepKind::RemoveEntry:
            e.listed = false;
            if (kind_.removeClears) e.keys.clear();
            break;
        case StepKind::SetKey:
            Set(e.keys, step.key, step.value);
            break;
        case StepKind::RemoveKey:
            if (kind_.removedKeyLeftEmpty) {
                Set(e.keys, step.key, std::string());
            } else {
                for (auto it = e.keys.begin(); it != e.keys.end(); ++it) {
                    if (SameName(it->name, step.key)) {
                        e.keys.erase(it);
                        break;
                    }
                }
            }
            break;
    }
    if (call == killAt) throw Killed{};
    return true;
}

kel::JournalStore::Found ModelJournal::Read(std::string& out) {
    if (!present) return Found::None;
    out = text;
    return Found::Present;
}

bool ModelJournal::Write(const std::string& in) {
    const int call = store_.calls++;
    if (refuseWrites) return false;
    present = true;
    text = in;
    if (call == store_.killAt) throw Killed{};
    return true;
}

bool ModelJournal::Clear() {
    const int call = store_.calls++;
    present = false;
    text.clear();
    if (call == store_.killAt) throw Killed{};
    return true;
}

ModelRun RunSequence(InstallerKind kind, const Chooser& choose, int operations) {
    ModelRun run;
    ModelStore store(kind, choose);
    ModelJournal journals(store);
    const std::vector<std::string> names = {"Payroll", "Ledger", "Sales", "Vendor", "Audit"};
    const auto value = [&](const std::string& base) {
        // Values of every length the library keeps, the longest among them.
        switch (choose(4)) {
            case 0: return std::string(512, static_cast<char>('a' + choose(26)));
            case 1: return std::string();
            default: return base + std::to_string(choose(100));
        }
    };
    for (const std::string& n : names) {
        ModelEntry e;
        const uint32_t shape = choose(4);  // absent, ours, another driver's, a section no list names
        if (shape == 0) continue;
        e.listed = shape != 3;
        e.spelling = n;
        e.driver = shape == 2 ? kOther : kOurs;
        e.keys.push_back(StoredKey{kel::kInstallerDriverKey, "drv.dll", true});
        for (const char* key : {"Description", "DBQ", "OpenMode", "VendorKey", "ReplicationSystem"}) {
            if (choose(3) != 0) e.keys.push_back(StoredKey{key, value(key), true});
        }
        if (choose(6) == 0) e.keys.push_back(StoredKey{"Blob", "", false});
        store.content[Lower(n)] = e;
    }
    const auto spelled = [&](const std::string& n) {
        switch (choose(3)) {
            case 0: return Lower(n);
            case 1: {
                std::string up = n;
                for (char& c : up) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
                return up;
            }
            default: return n;
        }
    };

    for (int i = 0; i < operations; ++i) {
        const Op op = static_cast<Op>(choose(5));
        std::string initial = spelled(names[choose(static_cast<uint32_t>(names.size()))]);
        std::string name = initial;
        if (op == Op::Rename) {
            std::vector<std::string> others;
            for (const std::string& n : names) {
                if (!SameName(n, initial)) others.push_back(n);
            }
            name = others[choose(static_cast<uint32_t>(others.size()))];
        } else if (op == Op::CaseRename) {
            name = spelled(initial);
            if (name == initial) {
                name = Lower(initial);
                if (name == initial) name[0] = static_cast<char>(name[0] - 'a' + 'A');
            }
        }
        Keys record;
        for (const char* key : {"Description", "DBQ", "OpenMode", "KxTranslate"}) {
            if (choose(2) == 0 || (op == Op::Add && std::string(key) == "DBQ")) record.emplace_back(key, value(key));
        }
        const ModelContent before = store.content;
        bool refusedByRule = false;
        const ModelContent expected = Expected(before, op, name, initial, record, kind, refusedByRule);

        store.refuseOneIn = choose(3) == 0 ? static_cast<int>(2 + choose(6)) : 0;
        journals.refuseWrites = choose(10) == 0;
        store.killAt = choose(3) == 0 ? store.calls + static_cast<int>(choose(40)) : -1;
        bool killed = false, saved = false, unchanged = false, stuck = false;
        try {
            if (op == Op::Remove) {
                saved = store.Apply(SaveStep{StepKind::RemoveEntry, name, {}, {}});
                unchanged = !saved;
            } else {
                kel::SaveRequest request;
                request.add = op == Op::Add;
                request.name = name;
                request.initial = op == Op::Add ? std::string() : initial;
                request.driver = kOurs;
                request.keys = record;
                const kel::SaveMade made = kel::MakeSave(store, journals, request, [](const kel::SaveRequest&,
                                                                                        const kel::SavePlan&) {
                    return true;
                });
                saved = made.stop == kel::SaveStop::Saved;
                stuck = made.stop == kel::SaveStop::Stuck;
                unchanged = !saved && !stuck;
                run.putBack += made.stop == kel::SaveStop::PutBack;
                run.refusals += unchanged;
            }
        } catch (const Killed&) {
            killed = true;
            ++run.kills;
        }
        ++run.saves;
        // The next request: it may be killed too, and refused calls may keep a journal for the one after it.
        for (int round = 0; (killed || stuck) && round < 4; ++round) {
            const bool last = round == 3;
            store.refuseOneIn = last ? 0 : (choose(2) == 0 ? 3 : 0);
            journals.refuseWrites = false;
            store.killAt = last || choose(2) != 0 ? -1 : store.calls + static_cast<int>(choose(20));
            try {
                const kel::Pending pending = kel::FinishPending(store, journals);
                run.dropped += pending.result == kel::PendingResult::Dropped;
                killed = false;
                stuck = pending.result == kel::PendingResult::Stuck;
            } catch (const Killed&) {
                killed = true;
            }
        }
        store.refuseOneIn = 0;
        store.killAt = -1;
        journals.refuseWrites = false;

        std::ostringstream why;
        const View now = Listed(store.content), old = Listed(before), fresh = Listed(expected);
        const auto fail = [&](const std::string& what) {
            why << "operation " << i << ": " << OpName(op) << " " << initial << " -> " << name << " ("
                << (killed ? "killed" : saved ? "saved" : stuck ? "stuck" : "refused") << "): " << what
                << "\nbefore:\n" << Describe(old) << "expected if whole:\n" << Describe(fresh) << "got:\n"
                << Describe(now);
            run.failure = why.str();
        };
        if (killed || stuck) {
            fail("the next request could not finish the journal");
        } else if (journals.present) {
            fail("the journal was left behind");
        } else if (saved && (refusedByRule || !(now == fresh))) {
            fail("reported saved, but the store is not the new one");
        } else if (unchanged && !(now == old)) {
            fail("reported refused, but the store changed");
        } else if (!(now == old) && !(now == fresh)) {
            fail("the store is neither the old one nor the new one");
        }
        if (!run.failure.empty()) return run;
    }
    return run;
}

}  // namespace savemodel
