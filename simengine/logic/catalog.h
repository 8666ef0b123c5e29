// The engine's rules over its list of named databases: lookup, and the checks a new database must pass.
#pragma once

#include <string_view>
#include <vector>

#include "simengine/logic/name_rules.h"
#include "simengine/logic/store_format.h"

namespace kelsim {

// The entry whose name equals `name` ignoring letter case, or null.
const DatabaseEntry* FindDatabase(const std::vector<DatabaseEntry>& entries, std::string_view name,
                                  LeadBytePredicate isLead);

// A database that the new one may not share its dictionary with: any database using the location when the new
// one is bound, else a bound one using it. Null when there is none.
const DatabaseEntry* DictionaryConflict(const std::vector<DatabaseEntry>& entries, const DatabaseEntry& candidate,
                                        LeadBytePredicate isLead);

// The checks on the name and the list alone, in the order the engine makes them: kStatusInvalidName,
// kStatusDuplicateName, kStatusTooManyDatabases, or kStatusOk. `entries` holds every database, the system one too.
std::uint16_t CheckNewName(const std::vector<DatabaseEntry>& entries, std::string_view name, LeadBytePredicate isLead);

// The dictionary files the options ask for: KXFILE.DDF, KXFIELD.DDF, KXINDEX.DDF with long metadata, else
// FILE.DDF, FIELD.DDF, INDEX.DDF.
std::vector<std::string_view> DictionaryFileNames(const OptionsBlock& options);

}  // namespace kelsim
