// kelodbc's own journal of a rename: the names a data source moves through, the keys it carries and the request being
// made, as one text, and what the next command does with a journal a killed kelodbc left.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace kelodbc {

// A rename is one or two moves, each an add of the next name with the old one's keys and then a removal of the one
// before it: old → new, or for a new name in other letter case alone, old → old~rename → new.
struct RenameJournal {
    bool system = false;             // the data source is in the system list, else in the user list
    std::vector<std::string> names;  // the old name as listed, [the name between], the new name (UTF-8)
    std::vector<std::pair<std::string, std::string>> keys;  // the old one's keys, DSN and Driver left out (UTF-8)
    std::size_t step = 0;                                   // the request being made: written before it is made
};

enum class RenameStepKind { Add, Remove };

struct RenameStep {
    RenameStepKind kind = RenameStepKind::Add;
    std::size_t name = 0;  // the index in `names` the request is for
};

// Two requests a move.
std::size_t RenameStepCount(const RenameJournal& journal);
RenameStep RenameStepAt(std::size_t step);

// One of the journal's names as the lists hold it now.
struct ListedName {
    std::string spelling;  // the entry the installer finds for the name, as listed; empty when none
    bool whole = false;    // that entry is this driver's and holds every key of the journal as it was
};

// Whether two names are one entry to the installer (letter case folded as it folds it).
using SameNameRule = bool (*)(const std::string& a, const std::string& b);

enum class RenameVerdict {
    NothingMade,  // the old name stands as it was, nothing else is listed: the journal goes, the rename did not happen
    Forward,      // a step was made: the rename is finished from `from`
    Finished,     // every step was made: the journal goes
    Changed,      // the lists are not what any step of the journal leaves: another program changed them since
};

struct RenameDecision {
    RenameVerdict verdict = RenameVerdict::Changed;
    std::size_t from = 0;  // Forward: the first step still to make
};

// found: one entry a name of the journal, in its order. The store can only be as the steps before the journal's step
// left it, or as that step leaves it; anything else was made by someone else, and nothing is replayed over it.
RenameDecision JudgeRename(const RenameJournal& journal, const std::vector<ListedName>& found, SameNameRule sameName);

// The journal as one text, and back; false for anything Encode could not have written.
std::string EncodeRenameJournal(const RenameJournal& journal);
bool DecodeRenameJournal(const std::string& text, RenameJournal& journal);

}  // namespace kelodbc
