// The store model, its faults, what each request means, and the invariants every save must keep whatever call is
// refused or killed.
#include "testsupport/savemodel/save_model.h"

#include <sstream>

#include "platform/logic/narrow_text.h"

namespace savemodel {

namespace {

using kel::SaveStep;
using kel::StepKind;
using kel::StoredKey;

constexpr char kOurs[] = "Kel ODBC Engine Interface";
constexpr char kOther[] = "Other Vendor Driver";
// The driver another program lists a name with between a kill and the next request.
constexpr char kThird[] = "Third Vendor Driver";

// One character's letter case changed in a page: `b` the byte of a single-byte character, or the trail byte of a
// double-byte one led by `lead`.
unsigned char Recase(uint32_t codePage, unsigned char lead, unsigned char b, bool capitals) {
    if (lead != 0) {
        // 932's full-width Latin letters: capitals 0x8260-0x8279, small letters 0x8281-0x829A.
        if (codePage != 932 || lead != 0x82) return b;
        if (!capitals && b >= 0x60 && b <= 0x79) return static_cast<unsigned char>(b + 0x21);
        if (capitals && b >= 0x81 && b <= 0x9A) return static_cast<unsigned char>(b - 0x21);
        return b;
    }
    if (!capitals && b >= 'A' && b <= 'Z') return static_cast<unsigned char>(b + 0x20);
    if (capitals && b >= 'a' && b <= 'z') return static_cast<unsigned char>(b - 0x20);
    if (codePage != 1252) return b;
    // 1252: À-Þ and à-þ (but × and ÷), Š Œ Ž and š œ ž, Ÿ and ÿ.
    if (!capitals && b >= 0xC0 && b <= 0xDE && b != 0xD7) return static_cast<unsigned char>(b + 0x20);
    if (capitals && b >= 0xE0 && b <= 0xFE && b != 0xF7) return static_cast<unsigned char>(b - 0x20);
    if (!capitals && (b == 0x8A || b == 0x8C || b == 0x8E)) return static_cast<unsigned char>(b + 0x10);
    if (capitals && (b == 0x9A || b == 0x9C || b == 0x9E)) return static_cast<unsigned char>(b - 0x10);
    if (!capitals && b == 0x9F) return 0xFF;
    if (capitals && b == 0xFF) return 0x9F;
    return b;
}

bool SameNameIn1252(const std::string& a, const std::string& b) { return FoldedName(1252, a) == FoldedName(1252, b); }
bool SameNameIn932(const std::string& a, const std::string& b) { return FoldedName(932, a) == FoldedName(932, b); }

StoredKey* Find(std::vector<StoredKey>& keys, const std::string& name) {
    for (StoredKey& k : keys) {
        if (FoldedName(1252, k.name) == FoldedName(1252, name)) return &k;
    }
    return nullptr;
}

bool IsDriverKey(const std::string& key) { return FoldedName(1252, key) == "driver"; }

void Set(std::vector<StoredKey>& keys, const std::string& name, const std::string& value) {
    if (StoredKey* k = Find(keys, name)) {
        k->value = value;
        k->readable = true;
    } else {
        keys.push_back(StoredKey{name, value, true});
    }
}

// A section as the invariants compare it, listed or not: the installer's own key aside, and an empty value the
// same as none (an installer may leave a removed key empty). A name with neither a listing nor a value is absent.
struct Seen {
    bool listed = false;
    std::string spelling, driver;
    std::map<std::string, std::string> keys;
    bool operator==(const Seen& o) const {
        return listed == o.listed && spelling == o.spelling && driver == o.driver && keys == o.keys;
    }
};
using View = std::map<std::string, Seen>;

View Sections(const ModelContent& content) {
    View view;
    for (const auto& [folded, e] : content) {
        Seen seen;
        seen.listed = e.listed;
        if (e.listed) {
            seen.spelling = e.spelling;
            seen.driver = FoldedName(1252, e.driver);
        }
        for (const StoredKey& k : e.keys) {
            if (IsDriverKey(k.name)) continue;
            if (!k.readable) {
                seen.keys[FoldedName(1252, k.name)] = "(not text)";
            } else if (!k.value.empty()) {
                seen.keys[FoldedName(1252, k.name)] = k.value;
            }
        }
        if (seen.listed || !seen.keys.empty()) view[folded] = seen;
    }
    return view;
}

Seen SectionOf(const View& view, const std::string& folded) {
    const auto it = view.find(folded);
    return it == view.end() ? Seen{} : it->second;
}

std::string Printable(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            static const char hex[] = "0123456789ABCDEF";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string Describe(const View& view) {
    std::ostringstream out;
    for (const auto& [name, s] : view) {
        out << "  " << Printable(name);
        if (s.listed) out << " listed as " << Printable(s.spelling) << " (" << s.driver << ")";
        out << ":";
        for (const auto& [k, v] : s.keys) {
            out << " " << k << "=" << Printable(v.size() > 12 ? v.substr(0, 12) + "..." : v);
        }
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

bool HasUnreadable(const ModelEntry& e) {
    for (const StoredKey& k : e.keys) {
        if (!k.readable) return true;
    }
    return false;
}

// What a request means, from the table of requests and what they find, not from the plan.
struct Meaning {
    enum Verdict { Made, Refused, Foreign, OwnerUnknown } verdict = Made;
    ModelContent after;  // Made: the store once the request is whole
    std::string owner;   // Foreign: the driver named
};

Meaning Mean(const ModelStore& store, InstallerKind kind, Op op, const std::string& name, const std::string& initial,
             const Keys& record) {
    Meaning m;
    m.after = store.content;
    const auto entry = [&](const std::string& n) {
        const auto it = store.content.find(store.Key(n));
        return it == store.content.end() ? ModelEntry{} : it->second;
    };
    const ModelEntry target = entry(name), source = entry(initial);
    const auto ours = [](const ModelEntry& e) { return e.listed && FoldedName(1252, e.driver) == FoldedName(1252, kOurs); };
    const auto foreign = [&](const ModelEntry& e) { return e.listed && !ours(e); };
    // A store that cannot see the list cannot tell whose a name holding a section is.
    const auto unknown = [&](const ModelEntry& e) { return kind.listHidden && (e.listed || !e.keys.empty()); };
    const auto refuse = [&](Meaning::Verdict why, const std::string& owner = std::string()) {
        m.verdict = why;
        m.owner = owner;
        m.after = store.content;
        return m;
    };
    // The name as the installer enters it: ours, holding exactly `keys`. An installer that keeps a listed name's
    // section on entering it keeps its listed spelling too, as the registry keeps a value's name. Entering a name
    // holding a value that is not text could lose it beyond putting back: such a request is refused.
    bool lost = false;
    const auto replaced = [&](const ModelEntry& was, const Keys& keys) {
        ModelEntry e;
        e.listed = true;
        e.driver = kOurs;
        e.spelling = was.listed && !kind.enterClears ? was.spelling : name;
        for (const auto& k : keys) Set(e.keys, k.first, k.second);
        lost = lost || HasUnreadable(was);
        return e;
    };
    const auto inPlace = [&](ModelEntry e, bool others) {
        if (others) {
            std::vector<StoredKey> kept;
            for (const StoredKey& k : e.keys) {
                if (!k.readable || IsDriverKey(k.name)) kept.push_back(k);
            }
            e.keys = kept;
        }
        for (const auto& k : record) Set(e.keys, k.first, k.second);
        return e;
    };
    const auto carried = [&](const ModelEntry& from) {
        Keys keys = record;
        for (const StoredKey& k : from.keys) {
            if (!k.readable || IsDriverKey(k.name)) continue;
            bool named = false;
            for (const auto& r : keys) named = named || FoldedName(1252, r.first) == FoldedName(1252, k.name);
            if (!named) keys.emplace_back(k.name, k.value);
        }
        lost = lost || HasUnreadable(from);
        return keys;
    };
    ModelEntry made;
    switch (op) {
        case Op::Remove:
            // The list is read where it is kept, so its owner is known.
            if (foreign(target)) return refuse(Meaning::Foreign, target.driver);
            // Ours, or a section no list names: nothing of the name is left, listed or section. A name with nothing
            // stored: nothing changes.
            m.after.erase(store.Key(name));
            return m;
        case Op::Add:
            if (unknown(target)) return refuse(Meaning::OwnerUnknown);
            // Over another driver's data source the add overwrites it (a dialog asks first).
            made = ours(target) ? inPlace(target, true) : replaced(target, record);
            break;
        case Op::Configure:
            if (unknown(target)) return refuse(Meaning::OwnerUnknown);
            if (foreign(target)) return refuse(Meaning::Foreign, target.driver);
            made = ours(target) ? inPlace(target, false) : replaced(target, record);
            break;
        case Op::CaseRename:
            if (unknown(target)) return refuse(Meaning::OwnerUnknown);
            if (foreign(target)) return refuse(Meaning::Foreign, target.driver);
            if (ours(target)) {
                // One data source under the new spelling, with its keys and the request's.
                ModelEntry fresh;
                made = replaced(fresh, carried(target));
            } else {
                made = replaced(target, record);
            }
            break;
        case Op::Rename: {
            if (unknown(target) || unknown(source)) return refuse(Meaning::OwnerUnknown);
            if (foreign(source)) return refuse(Meaning::Foreign, source.driver);
            // Only a data source is carried; a section no list names is not one, and stays as it is.
            made = replaced(target, source.listed ? carried(source) : record);
            if (source.listed) {
                ModelEntry& gone = m.after[store.Key(initial)];
                gone.listed = false;
                if (kind.removeClears) gone.keys.clear();
            }
            break;
        }
    }
    if (lost) return refuse(Meaning::Refused);
    m.after[store.Key(name)] = made;
    return m;
}

}  // namespace

std::string Recased(uint32_t codePage, const std::string& name, bool capitals) {
    const kel::CodePage page = kel::BuiltInCodePage(codePage);
    std::string out = name;
    for (std::size_t at = 0; at < out.size();) {
        const std::size_t n = kel::CharBytes(page, out.c_str() + at);
        if (n == 0) break;
        const unsigned char lead = n == 2 ? static_cast<unsigned char>(out[at]) : 0;
        char& last = out[at + n - 1];
        last = static_cast<char>(Recase(codePage, lead, static_cast<unsigned char>(last), capitals));
        at += n;
    }
    return out;
}

std::string FoldedName(uint32_t codePage, const std::string& name) { return Recased(codePage, name, false); }

ModelStore::ModelStore(InstallerKind kind, uint32_t codePage, Chooser choose)
    : SaveStore(codePage == 932 ? SameNameIn932 : SameNameIn1252),
      kind_(kind),
      codePage_(codePage),
      choose_(std::move(choose)) {}

kel::StoredEntry ModelStore::Read(const std::string& name) { return ReadSeeingList(name, !kind_.listHidden); }

kel::StoredEntry ModelStore::ReadToRemove(const std::string& name) { return ReadSeeingList(name, true); }

kel::StoredEntry ModelStore::ReadSeeingList(const std::string& name, bool seesList) const {
    kel::StoredEntry entry;
    entry.name = name;
    entry.spelling = name;
    const auto it = content.find(Key(name));
    if (it == content.end()) return entry;
    entry.keys = it->second.keys;
    if (!seesList) {
        // Nothing under the name is nothing anywhere; a section tells nothing of its listing.
        entry.listKnown = entry.keys.empty() && !it->second.listed;
        return entry;
    }
    entry.listed = it->second.listed;
    if (entry.listed) {
        entry.spelling = it->second.spelling;
        entry.driver = it->second.driver;
    }
    return entry;
}

bool ModelStore::Apply(const SaveStep& step) {
    const int call = calls++;
    if (refuseOneIn > 0 && choose_(static_cast<uint32_t>(refuseOneIn)) == 0) {
        ++refused;
        return false;
    }
    ModelEntry& e = content[Key(step.name)];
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
        case StepKind::DropSection:
            if (!e.listed) e.keys.clear();
            break;
        case StepKind::SetKey:
            Set(e.keys, step.key, step.value);
            break;
        case StepKind::RemoveKey:
            if (kind_.removedKeyLeftEmpty) {
                if (Find(e.keys, step.key) != nullptr) Set(e.keys, step.key, std::string());
            } else {
                for (auto it = e.keys.begin(); it != e.keys.end(); ++it) {
                    if (FoldedName(1252, it->name) == FoldedName(1252, step.key)) {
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

ModelRun RunSequence(InstallerKind kind, uint32_t codePage, const Chooser& choose, int operations) {
    ModelRun run;
    ModelStore store(kind, codePage, choose);
    ModelJournal journals(store);
    // Names of the page's own letters: 1252's é, and in 932 two names whose last characters differ only in a trail
    // byte that is an ASCII letter (two data sources), and one of full-width letters (one in either case).
    const std::vector<std::string> names =
        codePage == 932 ? std::vector<std::string>{"Payroll", "Kel\x83\x41", "Kel\x83\x61", "\x82\x60udit", "Vendor"}
                        : std::vector<std::string>{"Payroll", "Ledger", "Caf\xE9", "Vendor", "Audit"};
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
        // Absent, ours, another driver's, a section no list names. A store that cannot see the list refuses to
        // change every name with a section: most of its names start absent, so that its saves are made and killed.
        const uint32_t shape = kind.listHidden && choose(4) != 0 ? 0 : choose(4);
        if (shape == 0) continue;
        e.listed = shape != 3;
        e.spelling = n;
        e.driver = shape == 2 ? kOther : kOurs;
        e.keys.push_back(StoredKey{kel::kInstallerDriverKey, "drv.dll", true});
        for (const char* key : {"Description", "DBQ", "OpenMode", "VendorKey", "ReplicationSystem"}) {
            if (choose(3) != 0) e.keys.push_back(StoredKey{key, value(key), true});
        }
        if (choose(6) == 0) e.keys.push_back(StoredKey{"Blob", "", false});
        store.content[store.Key(n)] = e;
    }
    const auto spelled = [&](const std::string& n) {
        switch (choose(3)) {
            case 0: return Recased(codePage, n, false);
            case 1: return Recased(codePage, n, true);
            default: return n;
        }
    };
    int outside = 0;

    for (int i = 0; i < operations; ++i) {
        const Op op = static_cast<Op>(choose(5));
        std::string initial = spelled(names[choose(static_cast<uint32_t>(names.size()))]);
        std::string name = initial;
        if (op == Op::Rename) {
            std::vector<std::string> others;
            for (const std::string& n : names) {
                if (store.Key(n) != store.Key(initial)) others.push_back(spelled(n));
            }
            name = others[choose(static_cast<uint32_t>(others.size()))];
        } else if (op == Op::CaseRename) {
            name = Recased(codePage, initial, choose(2) == 0);
            if (name == initial) name = Recased(codePage, initial, name == Recased(codePage, initial, false));
        }
        Keys record;
        for (const char* key : {"Description", "DBQ", "OpenMode", "KxTranslate"}) {
            if (choose(2) == 0 || (op == Op::Add && std::string(key) == "DBQ")) record.emplace_back(key, value(key));
        }
        const ModelContent before = store.content;
        const Meaning meaning = Mean(store, kind, op, name, initial, record);

        store.refuseOneIn = choose(3) == 0 ? static_cast<int>(2 + choose(6)) : 0;
        journals.refuseWrites = choose(10) == 0;
        store.killAt = choose(2) == 0 ? store.calls + static_cast<int>(choose(24)) : -1;
        const int refusedBefore = store.refused;
        bool killed = false, saved = false, unchanged = false, stuck = false;
        kel::SaveStop stop = kel::SaveStop::Saved;
        std::string owner;
        try {
            if (op == Op::Remove) {
                const kel::RemovalMade made = kel::MakeRemoval(store, journals, name, kOurs);
                stop = made.stop;
                owner = made.plan.owner;
                saved = stop == kel::SaveStop::Saved;
                stuck = stop == kel::SaveStop::Stuck;
                unchanged = !saved && !stuck;
                run.refusals += unchanged;
                run.foreign += stop == kel::SaveStop::Foreign;
                run.ownerUnknown += stop == kel::SaveStop::OwnerUnknown;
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
                stop = made.stop;
                owner = made.plan.owner;
                saved = stop == kel::SaveStop::Saved;
                stuck = stop == kel::SaveStop::Stuck;
                unchanged = !saved && !stuck;
                run.putBack += stop == kel::SaveStop::PutBack;
                run.refusals += unchanged;
                run.foreign += stop == kel::SaveStop::Foreign;
                run.ownerUnknown += stop == kel::SaveStop::OwnerUnknown;
            }
        } catch (const Killed&) {
            killed = true;
            ++run.kills;
            run.removalKills += op == Op::Remove;
        }
        ++run.saves;
        store.killAt = -1;

        // Another program changes a name the journal touches before the next request: a value no save writes, the
        // name listed anew for another driver (a removed one made again), or the name removed where every state the
        // journal passes through holds it (a removal is otherwise the state before an add, after a rename or at the
        // end of a removal, and cannot be told apart).
        // Only a journal going forward: one being put back may pass through the name removed.
        std::string changed;
        View changedTo;
        if (killed && journals.present && store.refused == refusedBefore && choose(2) == 0) {
            const bool onSource = op == Op::Rename && choose(2) == 0;
            changed = onSource ? initial : name;
            const auto it = before.find(store.Key(changed));
            const ModelEntry was = it == before.end() ? ModelEntry{} : it->second;
            bool valued = false;
            for (const StoredKey& k : was.keys) valued = valued || (k.readable && !k.value.empty() && !IsDriverKey(k.name));
            const bool removable =
                op != Op::CaseRename && op != Op::Remove && !kind.listHidden && (was.listed || valued);
            const std::string mark = "changed outside " + std::to_string(++outside);
            const Seen atKill = SectionOf(Sections(store.content), store.Key(changed));
            ModelEntry& e = store.content[store.Key(changed)];
            // Listed anew with nothing but the installer's own key (another program's entry alone) shows only by its
            // listing, which a store that cannot see the list cannot tell.
            enum Change { Value, Listed, ListedBare, Removed };
            std::vector<Change> changes = {Value, Listed};
            if (!kind.listHidden) changes.push_back(ListedBare);
            if (removable) changes.push_back(Removed);
            const Change change = changes[choose(static_cast<uint32_t>(changes.size()))];
            switch (change) {
                case Value: {
                    static const char* const keys[] = {"Description", "DBQ", "Note"};
                    Set(e.keys, keys[choose(3)], mark);
                    break;
                }
                case Listed:
                case ListedBare:
                    e.listed = true;
                    e.spelling = changed;
                    e.driver = kThird;
                    e.keys = {StoredKey{kel::kInstallerDriverKey, "third.dll", true}};
                    if (change == Listed) e.keys.push_back(StoredKey{"Description", mark, true});
                    // Listed as it was before the request is a state of the journal's own, and no change it could tell.
                    if (SectionOf(Sections(store.content), store.Key(changed)) ==
                        SectionOf(Sections(before), store.Key(changed))) {
                        e.keys.push_back(StoredKey{"Description", mark, true});
                    }
                    break;
                case Removed:
                    store.content.erase(store.Key(changed));
                    break;
            }
            changedTo = Sections(store.content);
            // Listed anew as it was listed at the kill is no change.
            if (SectionOf(changedTo, store.Key(changed)) == atKill) {
                changed.clear();
            } else {
                ++run.changedOutside;
            }
        }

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
        const View now = Sections(store.content), old = Sections(before), fresh = Sections(meaning.after);
        const auto fail = [&](const std::string& what) {
            why << "operation " << i << ": " << OpName(op) << " " << Printable(initial) << " -> " << Printable(name)
                << " (" << (killed ? "killed" : saved ? "saved" : stuck ? "stuck" : "refused") << "): " << what
                << "\nbefore:\n" << Describe(old) << "expected if whole:\n" << Describe(fresh);
            if (!changed.empty()) why << "as another program left it:\n" << Describe(changedTo);
            why << "got:\n" << Describe(now);
            run.failure = why.str();
        };
        const auto refusedAs = [&](Meaning::Verdict v) {
            switch (v) {
                case Meaning::Foreign: return stop == kel::SaveStop::Foreign;
                case Meaning::OwnerUnknown: return stop == kel::SaveStop::OwnerUnknown;
                case Meaning::Refused:
                    return stop == kel::SaveStop::Uncarried || stop == kel::SaveStop::Unrestorable;
                case Meaning::Made:
                    return stop != kel::SaveStop::Foreign && stop != kel::SaveStop::OwnerUnknown &&
                           stop != kel::SaveStop::Uncarried && stop != kel::SaveStop::Unrestorable;
            }
            return false;
        };
        bool others = true;  // every name the request does not touch is as it was
        for (const auto& [folded, seen] : now) {
            if (folded == store.Key(name) || folded == store.Key(initial)) continue;
            others = others && SectionOf(old, folded) == seen;
        }
        for (const auto& [folded, seen] : old) {
            if (folded == store.Key(name) || folded == store.Key(initial)) continue;
            others = others && now.count(folded) != 0;
        }
        if (killed || stuck) {
            fail("the next request could not finish the journal");
        } else if (journals.present) {
            fail("the journal was left behind");
        } else if (!others) {
            fail("a name the request does not touch changed");
        } else if (!changed.empty()) {
            if (!(SectionOf(now, store.Key(changed)) == SectionOf(changedTo, store.Key(changed)))) {
                fail("the journal was run over another program's change of " + Printable(changed));
            }
        } else if (meaning.verdict != Meaning::Made && !(now == old)) {
            fail("a request the table refuses changed the store");
        } else if (!killed && !refusedAs(meaning.verdict)) {
            fail("stopped for another reason than the table's (stop " + std::to_string(static_cast<int>(stop)) + ")");
        } else if (meaning.verdict == Meaning::Foreign && owner != meaning.owner) {
            fail("the refusal names the driver \"" + owner + "\", not \"" + meaning.owner + "\"");
        } else if (saved && !(now == fresh)) {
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
