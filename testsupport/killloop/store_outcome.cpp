// What a kill left of a save, once the next request has run (no Win32 calls).
#include "testsupport/killloop/store_outcome.h"

namespace kel::killloop {

namespace {

// The stored keys, without the empty ones that `expected` does not name.
Keys Meaningful(const Keys& stored, const Keys& expected) {
    Keys kept;
    for (const auto& kv : stored) {
        // An empty stored value survives only when `expected` names its key: stored {A=1, B=}
        // becomes {A=1} against {A=1} but keeps B against {A=1, B=}, so it matches both.
        if (!kv.second.empty() || expected.count(kv.first) != 0) kept.insert(kv);
    }
    return kept;
}

// With no wanted keys the name only has to be unlisted; keys left in its section do not matter.
// Otherwise the listed spelling must equal `name` exactly, case included.
bool NameIs(const std::map<std::string, Stored>& store, const std::string& name, const std::optional<Keys>& want) {
    const auto it = store.find(name);
    const bool listed = it != store.end() && !it->second.listedAs.empty();
    if (!want) return !listed;
    return listed && it->second.listedAs == name && Meaningful(it->second.keys, *want) == *want;
}

// Looks only at the names the state mentions, so an empty state matches every store.
bool Is(const std::map<std::string, Stored>& store, const State& state) {
    for (const auto& entry : state) {
        if (!NameIs(store, entry.first, entry.second)) return false;
    }
    return true;
}

// A name the state does not list still has a section.
bool LeavesSection(const std::map<std::string, Stored>& store, const State& state) {
    for (const auto& entry : state) {
        const auto it = store.find(entry.first);
        if (!entry.second && it != store.end() && it->second.section) return true;
    }
    return false;
}

}  // namespace

const char* OutcomeName(Outcome outcome) {
    switch (outcome) {
        case Outcome::WholeOld: return "whole old";
        case Outcome::WholeNew: return "whole new";
        case Outcome::BothWhole: return "both whole";
        case Outcome::KeysMissing: return "keys missing";
        case Outcome::NeitherListed: return "neither listed";
        case Outcome::Torn: return "torn";
        case Outcome::Stale: return "stale";
        case Outcome::SectionLeft: return "section left";
    }
    return "?";
}

Outcome Classify(const std::map<std::string, Stored>& store, const State& old, const State& fresh,
                 const std::optional<Keys>& removed) {
    if (Is(store, old)) return LeavesSection(store, old) ? Outcome::SectionLeft : Outcome::WholeOld;
    if (Is(store, fresh)) return LeavesSection(store, fresh) ? Outcome::SectionLeft : Outcome::WholeNew;

    State names = old;
    for (const auto& entry : fresh) names.emplace(entry.first, std::nullopt);
    bool anyListed = false;
    bool eachWhole = true;
    bool missing = false;
    bool stale = false;
    for (const auto& entry : names) {
        const auto it = store.find(entry.first);
        if (it == store.end() || it->second.listedAs.empty()) continue;
        anyListed = true;
        const auto inOld = old.find(entry.first);
        const auto inNew = fresh.find(entry.first);
        const std::optional<Keys> wantOld = inOld == old.end() ? std::nullopt : inOld->second;
        const std::optional<Keys> wantNew = inNew == fresh.end() ? std::nullopt : inNew->second;
        eachWhole = eachWhole && ((wantOld && NameIs(store, entry.first, wantOld)) ||
                                  (wantNew && NameIs(store, entry.first, wantNew)));
        // A key every whole state of this name holds, and the store lacks.
        for (const std::optional<Keys>& want : {wantOld, wantNew}) {
            if (!want) continue;
            const std::optional<Keys>& other = want == wantOld ? wantNew : wantOld;
            for (const auto& kv : *want) {
                const bool everyState = !other || other->count(kv.first) != 0;
                if (everyState && it->second.keys.count(kv.first) == 0) missing = true;
            }
        }
        if (removed && Meaningful(it->second.keys, *removed) == *removed) stale = true;
    }
    // Neither state lists nothing here, or the store would have been one of them.
    if (!anyListed) return Outcome::NeitherListed;
    if (eachWhole) return Outcome::BothWhole;
    if (missing) return Outcome::KeysMissing;
    if (stale) return Outcome::Stale;
    return Outcome::Torn;
}

}  // namespace kel::killloop
