// A save as one journal: the data sources it touches as they were found, the steps that bring them to their new
// state, how each step is undone, and how a journal left by an ended process is matched against the store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kel {

// One key of a stored section as it was read; a value the installer cannot give back as a string is not readable,
// and is left where it is rather than rewritten with something else.
struct StoredKey {
    std::string name;
    std::string value;
    bool readable = true;
};
using StoredSection = std::vector<StoredKey>;

// A name as the store holds it: its list entry and its section.
struct StoredEntry {
    std::string name;      // the name asked about
    bool listed = false;   // in the list of data sources
    std::string spelling;  // the name as listed, letter case included; the name asked about when unknown
    std::string driver;    // the driver description it is listed with
    StoredSection keys;    // the section's keys, the installer's own among them
    // False when the store could not tell whether, or for which driver, the name is listed: `listed` and `driver`
    // are then no answer, and a name holding a section is never changed.
    bool listKnown = true;
    // Another place than the request's where the store keeps part of the data source (its listing, or keys its
    // writes put there), in the store's own words; empty otherwise. Not part of the journal.
    std::string alsoKeptIn = std::string();
};

// Whether two names of data sources or keys are one to the store. Each store has its own (the registry's folds
// letter case over the whole of its code page) and gives it to the save; nothing sets it for the process.
using NameRule = bool (*)(const std::string& a, const std::string& b);

// ASCII letters folded, every other byte exact: right for names of ASCII only, as in tests of the plan alone.
bool SameAsciiName(const std::string& a, const std::string& b);

// Each step is one call, safe to repeat: an installer call, or for DropSection one to the registry that deletes what
// is left of the name's section in the request's hive once no list there names it (an installer may leave it).
enum class StepKind : uint8_t { Enter, SetKey, RemoveKey, RemoveEntry, DropSection };

struct SaveStep {
    StepKind kind = StepKind::SetKey;
    std::string name;   // the data source, spelled as the step writes it
    std::string key;    // SetKey, RemoveKey
    std::string value;  // SetKey: the value; Enter: the driver description; DropSection: where, empty for the request's
                        // own place
};

constexpr std::size_t kNoUndo = static_cast<std::size_t>(-1);

struct Journal {
    std::string target;               // the data source the request is about, for messages and the log
    std::vector<StoredEntry> before;  // every name a step touches, as found under the lock
    std::vector<SaveStep> steps;
    // Set once the save stopped at a refused step: the steps before it were made and are being put back.
    std::size_t undoFrom = kNoUndo;
    // The store's rule for names; not part of the journal's text, given again when it is read back.
    NameRule sameName = SameAsciiName;
};

// The installer's own key, which it writes when it enters a data source; a save never copies or compares it.
constexpr const char* kInstallerDriverKey = "Driver";

// The steps that put back the first `applied` steps, newest first: each key its value again (or removed when it
// had none), each entry with its driver and spelling again, with every key it held.
std::vector<SaveStep> UndoSteps(const Journal& journal, std::size_t applied);

// A removal's journal, which drops a section. It is matched against the store as the removal read it
// (SaveStore::ReadToRemove).
bool IsRemoval(const Journal& journal);

// A removal's journal whose name holds a value that is not text, which putting the data source back could not bring
// back: once a step is made, a refused one keeps the journal for the next request to finish the removal instead.
// Every other journal is put back from a refused step.
bool GoesForwardOnly(const Journal& journal);

// The steps the journal runs, in order: its own, or for a journal being put back, the steps made and their undo.
std::vector<SaveStep> Sequence(const Journal& journal);

// Where a journal left in force resumes: the smallest count of its sequence's steps after which the store can look
// as `found` does (one entry per name of `before`, in that order). Nothing when no count fits: the store was
// changed by someone else since (a value or a key no step writes, a listing no step makes), and the journal no
// longer describes it. A listing the store could not tell (`listKnown` false) is matched by its keys alone.
std::optional<std::size_t> ResumePoint(const Journal& journal, const std::vector<StoredEntry>& found);

// The first and the last count that fit. The store may have seen every step up to the last one (a listing the
// store cannot tell hides an entry made), so a save resumed from the first and refused before the last is not put
// back from there.
struct ResumeFit {
    std::size_t first = 0, last = 0;
};
std::optional<ResumeFit> ResumeRange(const Journal& journal, const std::vector<StoredEntry>& found);

// The journal as one text, and back under the store's rule for names; false for anything Encode could not have
// written.
std::string EncodeJournal(const Journal& journal);
bool DecodeJournal(const std::string& text, NameRule sameName, Journal& journal);

}  // namespace kel
