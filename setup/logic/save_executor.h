// The one executor of saves: runs a journal against the store, puts back a save whose step was refused, and
// finishes or drops a journal that an ended process left in force (no Win32 calls).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "setup/logic/dsn_removal.h"
#include "setup/logic/dsn_save.h"
#include "setup/logic/save_journal.h"

namespace kel {

// The installer's store as a save sees it.
class SaveStore {
 public:
    explicit SaveStore(NameRule sameName) : sameName_(sameName) {}
    virtual ~SaveStore() = default;
    // Whether two names are one to this store; every save planned or finished over it compares names so.
    NameRule sameName() const { return sameName_; }
    // The name's list entry and section as stored now.
    virtual StoredEntry Read(const std::string& name) = 0;
    // The same for a removal and its journal, which need no listed spelling: a store may read it more cheaply, and
    // as the removal's steps see it.
    virtual StoredEntry ReadToRemove(const std::string& name) { return Read(name); }
    // One installer call; false when the installer refused it.
    virtual bool Apply(const SaveStep& step) = 0;

 private:
    NameRule sameName_;
};

// Where the journal of the save in flight is kept while it runs.
class JournalStore {
 public:
    enum class Found { None, Present, Unreadable };
    virtual ~JournalStore() = default;
    virtual Found Read(std::string& text) = 0;
    virtual bool Write(const std::string& text) = 0;
    virtual bool Clear() = 0;
};

// The largest journal that is written: one that could not be read back whole is refused before any change.
constexpr std::size_t kJournalLimit = 1u << 20;

enum class SaveResult {
    Saved,    // every step made
    PutBack,  // a step was refused and every name is as it was found
    Stuck,    // a step was refused and so was putting it back: the journal stays for the next request
};

struct SaveRun {
    SaveResult result = SaveResult::Saved;
    std::size_t made = 0;  // steps of the journal's own made before the first refused one
};

// Runs the journal's sequence from step `from` on, with the journal already in force (or not, if writing it was
// refused: then nothing can finish it after a stop, but the request itself still completes or undoes it). `seen`
// is the most steps the store may have seen already: a step refused before it stops the run with the journal left
// as it is, since putting back from the refused step would leave the steps after it made. A journal that goes forward
// only (a removal of a value that is not text) stops so too at a step refused once any step is made.
SaveRun RunJournal(SaveStore& store, JournalStore& journals, Journal& journal, std::size_t from, std::size_t seen = 0);

enum class PendingResult {
    None,      // no journal in force
    Finished,  // a journal was finished, or put back, and removed
    Dropped,   // a journal that no longer describes the store, or cannot be read, was removed unrun
    Stuck,     // a journal could not be finished: it stays, and the request must not go on
};

struct Pending {
    PendingResult result = PendingResult::None;
    std::string target;  // the data source the journal was about, when it could be read
    bool putBack = false;
    bool removal = false;  // the journal was a removal's
};

// Under the save lock: brings the store to the end of a journal left in force, when it still looks as the
// journal left it.
Pending FinishPending(SaveStore& store, JournalStore& journals);

enum class SaveStop {
    Saved,           // every step made
    Foreign,         // the data source a configure or rename changes is another driver's (the plan names it and
                     // its driver); nothing was changed
    OwnerUnknown,    // a name the save would change holds a section whose owner the store cannot tell; nothing was
                     // changed
    Declined,        // the check said no; nothing was changed
    Uncarried,       // the old entry holds a value a new one cannot carry; nothing was changed
    Unrestorable,    // the name entered anew holds a value that could not be put back; nothing was changed
    JournalRefused,  // the journal could not be written (or would be too long to read back); nothing was changed
    PutBack,         // a step was refused and every name was put back
    Stuck,           // a step was refused and so was putting it back; the journal stays
};

struct SaveMade {
    SaveStop stop = SaveStop::Saved;
    SaveRequest request;  // with what was found
    SavePlan plan;
    SaveRun run;
};

// A whole save under a held lock, once any journal left in force is finished: `request`'s target (and source) read,
// planned under the store's rule for names, checked by `check` unless the plan is refused (false stops it before
// any change), and made as one journal.
SaveMade MakeSave(SaveStore& store, JournalStore& journals, SaveRequest request,
                  const std::function<bool(const SaveRequest&, const SavePlan&)>& check);

struct RemovalMade {
    SaveStop stop = SaveStop::Saved;  // Saved, Foreign, OwnerUnknown, JournalRefused, PutBack or Stuck
    SavePlan plan;
    SaveRun run;
};

// A whole removal of `name` through `driver` under a held lock, once any journal left in force is finished: the
// name read, planned under the store's rule for names, and made as one journal.
RemovalMade MakeRemoval(SaveStore& store, JournalStore& journals, const std::string& name, const std::string& driver);

}  // namespace kel
