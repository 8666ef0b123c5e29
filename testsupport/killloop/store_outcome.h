// What a kill left of a save, once the next request has run: the stored data sources against the save's whole
// old and whole new states (no Win32 calls).
#pragma once

#include <map>
#include <optional>
#include <string>

namespace kel::killloop {

using Keys = std::map<std::string, std::string>;

// One name of a state: listed under this spelling with exactly these keys, or not listed (nullopt).
using State = std::map<std::string, std::optional<Keys>>;

// What the store holds of one name: the spelling it is listed under (empty when it is not listed) and the keys
// of its section beside the installer's own Driver. `section`: a section of the name is in either hive, told where
// a name that is not listed must have none left.
struct Stored {
    std::string listedAs;
    Keys keys;
    bool section = false;
};

enum class Outcome {
    WholeOld,
    WholeNew,
    BothWhole,      // a rename: both names listed, each whole in the old or the new state
    KeysMissing,    // listed, lacking a key that each of its whole states holds
    NeitherListed,  // no name listed where both states list one
    Torn,           // listed with every key, values of two saves
    Stale,          // listed with the values of the data source a removal took away, nothing of the save
    SectionLeft,    // whole old or new but for a name the state does not list, whose section is left in a hive
};

const char* OutcomeName(Outcome outcome);

// `store` holds what is stored for every name the two states mention. `removed`, when given, is what a data
// source that was removed before the save held: a name listed with those values only is stale. A key stored
// empty that a state does not name counts as absent (Wine's installer empties what it cannot delete).
Outcome Classify(const std::map<std::string, Stored>& store, const State& old, const State& fresh,
                 const std::optional<Keys>& removed);

}  // namespace kel::killloop
