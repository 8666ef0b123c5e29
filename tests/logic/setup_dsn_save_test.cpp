// The writer's save and removal plans as journal steps, the journal's undo, its text form and where a journal left
// in force resumes against what the store holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "setup/logic/dsn_removal.h"
#include "setup/logic/dsn_save.h"
#include "setup/logic/save_journal.h"

namespace {

using kel::SaveStep;
using kel::StepKind;
using kel::StoredEntry;
using kel::StoredSection;

// The driver each request in these tests saves or removes for. An entry listed with this name
// counts as its own, one listed with kOther as foreign, and the text comes back in expected steps
// such as "enter New as Kel Driver".
constexpr char kOurs[] = "Kel Driver";
constexpr char kOther[] = "Other Driver";

// Turns each step into one short text, so that a whole plan compares as a list in which order
// counts, and a mismatch prints as readable lines. A SetKey of DBQ to D on New becomes "New:
// DBQ=D", a RemoveKey of Trace becomes "New: -Trace". The switch has no default, so a new StepKind
// needs a case here or its steps vanish from the comparison.
std::vector<std::string> Describe(const std::vector<SaveStep>& steps) {
    std::vector<std::string> out;
    for (const SaveStep& s : steps) {
        switch (s.kind) {
            // An Enter step carries the driver in value and leaves key unused.
            case StepKind::Enter: out.push_back("enter " + s.name + " as " + s.value); break;
            case StepKind::RemoveEntry: out.push_back("remove " + s.name); break;
            case StepKind::SetKey: out.push_back(s.name + ": " + s.key + "=" + s.value); break;
            case StepKind::RemoveKey: out.push_back(s.name + ": -" + s.key); break;
            case StepKind::DropSection:
                // For a DropSection value is a place, not data: empty gives "drop pay", "machine"
                // gives "drop pay in machine".
                out.push_back("drop " + s.name + (s.value.empty() ? "" : " in " + s.value));
                break;
        }
    }
    return out;
}

// An entry the store both lists and knows the driver of. The members not given here keep their
// defaults, which OwnerNotKnown and ListedElsewhere then change on a copy.
StoredEntry Listed(const std::string& name, const std::string& driver, StoredSection keys) {
    return StoredEntry{name, true, name, driver, std::move(keys)};
}

// A section may exist without any list naming it, so keys can be filled here while the listed flag
// is false and the driver is empty. With no keys it stands for a name that is stored nowhere.
StoredEntry Unlisted(const std::string& name, StoredSection keys = {}) {
    return StoredEntry{name, false, name, std::string(), std::move(keys)};
}

// A name whose listing the store could not tell, with what it guessed.
StoredEntry OwnerNotKnown(StoredEntry entry) {
    // The listed flag and the driver stay as the caller set them. They are now only a guess, and
    // the tests expect a plan to refuse whichever way the guess goes once the name holds keys.
    entry.listKnown = false;
    return entry;
}

// A name listed where the request's data sources are not kept.
StoredEntry ListedElsewhere(StoredEntry entry) {
    // The value reaches the plan as the place of an extra drop step, "drop pay in machine".
    entry.alsoKeptIn = "machine";
    return entry;
}

// The Driver key is the installer's own: the expected save steps never set, carry or clear it, so
// a plan over kOld speaks of Description and DBQ alone.
const StoredSection kOld = {{"Driver", "C:\\kel.dll"}, {"Description", "old"}, {"DBQ", "OLDDB"}};

// One table holds the rules for the order of a save. An entry made anew comes before its keys,
// since clearing and setting need the new section; stale keys are cleared before the new ones are
// set; the old name of a rename goes last, so the old data stays until the new is complete. A
// change of letter case alone turns this round, because both spellings are one entry and removing
// the old one afterwards would remove the new.
TEST(PlanSave, DecidesTheStepsOfEverySave) {
    using kel::PlanRefusal;
    // In a row, target is what the store holds under the new name and source what it holds under
    // the initial one. Source is filled only for a rename to another entry; a change of letter
    // case finds its old keys in target.
    const struct {
        const char* what;
        bool add;
        std::string name, initial;
        std::vector<std::pair<std::string, std::string>> keys;
        StoredEntry target, source;
        std::vector<std::string> steps;
        // True where a listed data source is replaced, or rewritten under another spelling.
        // Replacing a section that no list names expects false, as does a configure under the same
        // name.
        bool overwrites;
        // The default lets the rows that expect a plan leave out both refusal and owner.
        PlanRefusal refusal = PlanRefusal::None;
        std::string owner = {};
    } cases[] = {
        {"a new data source: entered, then the record's keys", true, "New", "", {{"DBQ", "D"}}, Unlisted("New"), {},
         {"enter New as Kel Driver", "New: DBQ=D"}, false},
        {"an add entering a section no list names replaces it: its keys cleared, nothing asked", true, "ODBCish", "",
         {{"DBQ", "D"}}, Unlisted("ODBCish", {{"Trace", "1"}}), {},
         {"enter ODBCish as Kel Driver", "ODBCish: -Trace", "ODBCish: DBQ=D"}, false},
        {"a configure entering a section no list names replaces it too", false, "ODBCish", "ODBCish",
         {{"DBQ", "D"}}, Unlisted("ODBCish", {{"Trace", "1"}, {"DBQ", "old"}}), {},
         {"enter ODBCish as Kel Driver", "ODBCish: -Trace", "ODBCish: DBQ=D"}, false},
        {"an add over this driver's data source: in place, then the keys it no longer has", true, "Pay", "",
         {{"DBQ", "NEW"}}, Listed("Pay", kOurs, kOld), {}, {"Pay: DBQ=NEW", "Pay: -Description"}, true},
        {"an add over another driver's data source: entered anew, its keys cleared", true, "Pay", "",
         {{"DBQ", "NEW"}}, Listed("Pay", kOther, kOld), {},
         {"enter Pay as Kel Driver", "Pay: -Description", "Pay: DBQ=NEW"}, true},
        {"a configure under the same name: only the named keys, in place", false, "Pay", "Pay",
         {{"Description", "new"}}, Listed("Pay", kOurs, kOld), {}, {"Pay: Description=new"}, false},
        {"a configure of another driver's data source changes nothing and names that driver", false, "Pay", "Pay",
         {{"Description", "new"}}, Listed("Pay", kOther, kOld), {}, {}, false, PlanRefusal::Foreign, kOther},
        {"a configure of a name that is stored nowhere makes it", false, "Gone", "Gone", {{"DBQ", "D"}},
         Unlisted("Gone"), {}, {"enter Gone as Kel Driver", "Gone: DBQ=D"}, false},
        {"a letter-case rename: the old spelling goes first, every key is carried", false, "PAY", "Pay",
         {{"OpenMode", "1"}}, Listed("Pay", kOurs, kOld), {},
         {"remove Pay", "enter PAY as Kel Driver", "PAY: OpenMode=1", "PAY: Description=old", "PAY: DBQ=OLDDB"},
         true},
        {"a letter-case rename of another driver's data source is refused", false, "PAY", "Pay", {},
         Listed("Pay", kOther, kOld), {}, {}, false, PlanRefusal::Foreign, kOther},
        {"a rename over another data source: entered, its keys cleared, carried keys, then the old name", false,
         "Led", "Pay", {}, Listed("Led", kOther, {{"Vendor", "v"}}), Listed("Pay", kOurs, kOld),
         {"enter Led as Kel Driver", "Led: -Vendor", "Led: Description=old", "Led: DBQ=OLDDB", "remove Pay"}, true},
        {"a rename of another driver's data source is refused", false, "Led", "Pay", {}, Unlisted("Led"),
         Listed("Pay", kOther, kOld), {}, false, PlanRefusal::Foreign, kOther},
        {"a rename from a section no list names carries nothing of it and leaves it", false, "Led", "Pay",
         {{"DBQ", "D"}}, Unlisted("Led"), Unlisted("Pay", kOld), {"enter Led as Kel Driver", "Led: DBQ=D"}, false},
        {"an add over a section whose owner is unknown is refused, whatever the store guessed", true, "Pay", "",
         {{"DBQ", "D"}}, OwnerNotKnown(Listed("Pay", kOurs, kOld)), {}, {}, false, PlanRefusal::OwnerUnknown},
        {"so is a configure of one the store took for nothing listed", false, "Pay", "Pay", {{"DBQ", "D"}},
         OwnerNotKnown(Unlisted("Pay", kOld)), {}, {}, false, PlanRefusal::OwnerUnknown},
        {"and a rename from one", false, "Led", "Pay", {}, Unlisted("Led"), OwnerNotKnown(Unlisted("Pay", kOld)), {},
         false, PlanRefusal::OwnerUnknown},
        {"a name holding nothing needs no owner", true, "New", "", {{"DBQ", "D"}}, OwnerNotKnown(Unlisted("New")), {},
         {"enter New as Kel Driver", "New: DBQ=D"}, false},
    };
    // The rows are independent of each other, and EXPECT is used throughout, so one wrong row does
    // not hide the rest.
    for (const auto& c : cases) {
        kel::SaveRequest request;
        request.add = c.add;
        request.name = c.name;
        request.initial = c.initial;
        // The driver is the same for all rows; whether an entry is foreign depends on the row's
        // target or source.
        request.driver = kOurs;
        request.keys = c.keys;
        request.target = c.target;
        request.source = c.source;
        const kel::SavePlan plan = kel::PlanSave(request);
        // A refused save must have no steps at all, not a partial list that a caller could still
        // run.
        EXPECT_EQ(c.steps, Describe(plan.journal.steps)) << c.what;
        EXPECT_EQ(c.overwrites, plan.overwrites) << c.what;
        EXPECT_EQ(c.refusal, plan.refusal) << c.what;
        // The owner is given with Foreign only. For OwnerUnknown it stays empty, even in the row
        // where the store guessed this driver.
        EXPECT_EQ(c.owner, plan.owner) << c.what;
        // The keys in these rows are all text, so a rename has nothing to leave behind.
        EXPECT_TRUE(plan.uncarried.empty()) << c.what;
    }
}

// The store's rule decides which names are one: two double-byte names differing in a trail byte that is an ASCII
// letter are two data sources to the registry, one to a rule that folds bytes.
TEST(PlanRemoval, RemovesOnlyWhatIsThisDriversAndLeavesNothingOfIt) {
    using kel::PlanRefusal;
    // The rows with steps share one pattern: the installer's removal first, then the drop of what
    // it may leave. A refusal has an empty list. Unlike an add, a removal is refused for an
    // unknown listing even when no key is stored.
    const struct {
        const char* what;
        StoredEntry target;
        std::vector<std::string> steps;
        PlanRefusal refusal = PlanRefusal::None;
        std::string owner = {};
    } cases[] = {
        {"this driver's data source: the installer's removal, then what it leaves of the section",
         Listed("Pay", kOurs, kOld), {"remove pay", "drop pay"}},
        {"one listed without a section", Listed("Pay", kOurs, {}), {"remove pay", "drop pay"}},
        {"one listed elsewhere: what is left beside that list goes too", ListedElsewhere(Listed("Pay", kOurs, kOld)),
         {"remove pay", "drop pay", "drop pay in machine"}},
        {"a section no list names goes the same way", Unlisted("Pay", kOld), {"remove pay", "drop pay"}},
        {"a name with nothing stored: the installer answers for it", Unlisted("Pay"), {"remove pay", "drop pay"}},
        {"another driver's data source is refused, naming that driver", Listed("Pay", kOther, kOld), {},
         PlanRefusal::Foreign, kOther},
        {"a name whose listing cannot be told is refused, section or not", OwnerNotKnown(Unlisted("Pay", kOld)), {},
         PlanRefusal::OwnerUnknown},
        {"even with nothing under it here: the list may name it", OwnerNotKnown(Unlisted("Pay")), {},
         PlanRefusal::OwnerUnknown},
    };
    for (const auto& c : cases) {
        // The request spells the name "pay" while the entries say "Pay". SameAsciiName makes them
        // one name, and the steps carry the request's spelling.
        const kel::SavePlan plan = kel::PlanRemoval(kel::RemovalRequest{"pay", kOurs, c.target, kel::SameAsciiName});
        EXPECT_EQ(c.steps, Describe(plan.journal.steps)) << c.what;
        EXPECT_EQ(c.refusal, plan.refusal) << c.what;
        EXPECT_EQ(c.owner, plan.owner) << c.what;
        // A journal without steps is not a removal, so the refused rows expect false here.
        EXPECT_EQ(!c.steps.empty(), kel::IsRemoval(plan.journal)) << c.what;
        EXPECT_FALSE(kel::GoesForwardOnly(plan.journal)) << c.what << ": every value is text, and can be put back";
        // The plan also goes through its text form, which must keep the drop steps both with and
        // without a place, and an empty list of steps as well.
        kel::Journal back;
        ASSERT_TRUE(kel::DecodeJournal(kel::EncodeJournal(plan.journal), kel::SameAsciiName, back)) << c.what;
        EXPECT_EQ(c.steps, Describe(back.steps)) << c.what;
    }
}

// Putting a removed data source back could not bring back a value that is not text: such a removal only goes on.
TEST(PlanRemoval, ADataSourceHoldingAValueThatIsNotTextIsRemovedForwardOnly) {
    // A copy of kOld with one more key, so the only difference from the first row of the table
    // above is a value that is not text.
    StoredSection keys = kOld;
    // The third member, false, marks the value as not text; its text is left empty.
    keys.push_back({"Blob", "", false});
    const kel::SavePlan plan =
        kel::PlanRemoval(kel::RemovalRequest{"Pay", kOurs, Listed("Pay", kOurs, keys), kel::SameAsciiName});
    // The steps are the same as for any other removal. Only the answer of GoesForwardOnly changes,
    // so code that looks at the steps alone cannot tell the two apart.
    EXPECT_EQ((std::vector<std::string>{"remove Pay", "drop Pay"}), Describe(plan.journal.steps));
    EXPECT_TRUE(kel::GoesForwardOnly(plan.journal));
}

// The same request is judged twice with only the rule exchanged, so the different answers can come
// from sameName alone.
TEST(PlanSave, ComparesNamesByTheStoresRule) {
    kel::SaveRequest request;
    // The last bytes are 0x61 and 0x41, in ASCII 'a' and 'A'. After the lead byte 0x83 they are
    // parts of two different characters in code page 932, but a byte-wise fold takes them for one
    // letter in two cases.
    request.name = "Kel\x83\x61";
    request.initial = "Kel\x83\x41";
    request.driver = kOurs;
    request.target = Unlisted(request.name);
    request.source = Listed(request.initial, kOurs, kOld);
    // Compares byte for byte, so the two names are two entries and source is the one to be
    // renamed.
    request.sameName = [](const std::string& a, const std::string& b) { return a == b; };
    EXPECT_TRUE(kel::RenamesToAnotherEntry(request));
    // The removal of the old name being last shows that the plan followed the rename path. A
    // change of letter case would have it first.
    EXPECT_EQ("remove Kel\x83\x41", Describe(kel::PlanSave(request).journal.steps).back());
    request.sameName = kel::SameAsciiName;
    EXPECT_FALSE(kel::RenamesToAnotherEntry(request)) << "bytes folded, it is a change of letter case";
}

TEST(PlanSave, ARenameCannotCarryAValueThatIsNotText) {
    kel::SaveRequest request;
    request.name = "Led";
    request.initial = "Pay";
    request.driver = kOurs;
    request.target = Unlisted("Led");
    // DBQ is text and can be carried; Flags is not and must be reported by name, so that the
    // caller learns what the new entry would lack.
    request.source = Listed("Pay", kOurs, {{"DBQ", "A"}, {"Flags", "", false}});
    EXPECT_EQ(std::vector<std::string>{"Flags"}, kel::PlanSave(request).uncarried);
}

// Entering a name may clear its section, and a value that is not text could not be put back.
TEST(PlanSave, ADataSourceHoldingAValueThatIsNotTextIsNeverEnteredAnew) {
    kel::SaveRequest request;
    request.add = true;
    request.name = "Pay";
    request.driver = kOurs;
    // Another driver's entry has to be entered anew, which puts its section at risk.
    request.target = Listed("Pay", kOther, {{"Flags", "", false}});
    EXPECT_TRUE(kel::PlanSave(request).unrestorable);
    // Only the owner changes. The entry is now this driver's, so the plan has no Enter step.
    request.target.driver = kOurs;
    EXPECT_FALSE(kel::PlanSave(request).unrestorable) << "in place, the value stays where it is";
    request.target = Unlisted("Pay", {{"Flags", "", false}});
    EXPECT_TRUE(kel::PlanSave(request).unrestorable) << "a section no list names is entered anew too";
}

// Undo puts back exactly what was found: another driver's data source with that driver, a spelling with its
// letter case, a key with its value or its absence.
TEST(UndoSteps, PutsBackWhatWasFoundNewestFirst) {
    kel::Journal journal;
    // Blob is not text and so does not appear in the undo. Driver does not either, as entering the
    // name brings it.
    journal.before = {Listed("Pay", kOther, {{"Driver", "x.dll"}, {"Description", "theirs"}, {"Blob", "", false}})};
    // The steps say "pay" and the stored entry says "Pay", so the undo has to find the entry
    // across letter case and then restore the stored spelling.
    journal.steps = {{StepKind::Enter, "pay", {}, kOurs},
                     {StepKind::RemoveKey, "pay", "Description", {}},
                     {StepKind::SetKey, "pay", "DBQ", "NEW"}};
    // The entry put back brings every key back, the cleared one among them.
    EXPECT_EQ((std::vector<std::string>{"pay: -DBQ", "remove pay", "enter Pay as Other Driver",
                                        "Pay: Description=theirs"}),
              Describe(kel::UndoSteps(journal, 3)));
    // With one step made only the Enter is undone: there is no DBQ to take away, but Description
    // still has to be written, since entering may have cleared it.
    EXPECT_EQ((std::vector<std::string>{"remove pay", "enter Pay as Other Driver", "Pay: Description=theirs"}),
              Describe(kel::UndoSteps(journal, 1)));
    // Nothing was made, so nothing may be touched, not even to write the found values again.
    EXPECT_TRUE(kel::UndoSteps(journal, 0).empty());

    // Nothing was stored under this name before, so undoing its entry is a plain removal with no
    // second Enter.
    kel::Journal fresh;
    fresh.before = {Unlisted("New")};
    fresh.steps = {{StepKind::Enter, "New", {}, kOurs}, {StepKind::SetKey, "New", "DBQ", "D"}};
    EXPECT_EQ((std::vector<std::string>{"New: -DBQ", "remove New"}), Describe(kel::UndoSteps(fresh, 2)));
}

// The journal of a rename from Pay to Led in four steps, shared by the text form and resume tests.
// Their expected numbers count these steps, so adding or reordering one changes them all.
kel::Journal Rename() {
    kel::Journal journal;
    journal.target = "Led";
    // The new name comes first and the old one second. The tests that read before[1] or pass the
    // store's present state rely on this order.
    journal.before = {Unlisted("Led"), Listed("Pay", kOurs, {{"Description", std::string(512, 'd')}})};
    // After n steps the store is at point n: 1 entered, 2 Description written, 3 DBQ written, 4
    // Pay removed.
    journal.steps = {{StepKind::Enter, "Led", {}, kOurs},
                     {StepKind::SetKey, "Led", "Description", std::string(512, 'd')},
                     {StepKind::SetKey, "Led", "DBQ", std::string(512, 'q')},
                     {StepKind::RemoveEntry, "Pay", {}, {}}};
    return journal;
}

// The text form puts a length before each string, as in "6:remove". The lengths 9 and 10 cross
// from one digit to two, 0 is a value present but empty, and 511 and 512 are long values of three
// digits.
TEST(Journal, ReadsBackWholeWithValuesOfEveryLength) {
    for (std::size_t length : {0u, 1u, 9u, 10u, 511u, 512u}) {
        kel::Journal journal = Rename();
        for (SaveStep& s : journal.steps) {
            // Only the values of SetKey steps are replaced, by bytes outside ASCII; the driver in
            // the Enter step stays readable.
            if (s.kind == StepKind::SetKey) s.value = std::string(length, '\x82');
        }
        // A number other than zero, so that a reader which dropped the field could not pass by
        // leaving a default.
        journal.undoFrom = 2;
        kel::Journal back;
        ASSERT_TRUE(kel::DecodeJournal(kel::EncodeJournal(journal), kel::SameAsciiName, back)) << length;
        EXPECT_EQ(Describe(journal.steps), Describe(back.steps)) << length;
        EXPECT_EQ(2u, back.undoFrom);
        // ASSERT, because the next line indexes into the vector.
        ASSERT_EQ(2u, back.before.size());
        EXPECT_EQ(journal.before[1].keys[0].value, back.before[1].keys[0].value);
    }
}

// Reading has to be all or nothing: a journal that was only partly written must not be resumed
// from the steps that happen to be whole.
TEST(Journal, ATextCutOrGarbledAnywhereIsNotAJournal) {
    const std::string text = kel::EncodeJournal(Rename());
    kel::Journal back;
    // Starts with the empty text and tries each seventh length, always shorter than the whole, so
    // no cut is a complete journal.
    for (std::size_t cut = 0; cut < text.size(); cut += 7) {
        EXPECT_FALSE(kel::DecodeJournal(text.substr(0, cut), kel::SameAsciiName, back)) << "cut at " << cut;
    }
    // Bytes after the end are refused too; the reader may not stop at the last field it needs.
    EXPECT_FALSE(kel::DecodeJournal(text + "x", kel::SameAsciiName, back));
    std::string wrongStep = text;
    // The replacement has the same eight characters, so the lengths still hold and only the step's
    // word is unknown. If the encoding no longer held "6:remove", replace would throw
    // std::out_of_range and the test would fail instead of checking nothing.
    wrongStep.replace(wrongStep.find("6:remove"), 8, "6:remave");
    EXPECT_FALSE(kel::DecodeJournal(wrongStep, kel::SameAsciiName, back));
}

// A journal resumes after the last step the store can have seen; a store someone changed since fits none.
TEST(ResumePoint, FindsHowFarTheSaveCameOrThatTheStoreWasChanged) {
    const kel::Journal journal = Rename();
    // The same values as in Rename, since a key counts as written only when its value matches the
    // step's.
    const std::string d(512, 'd'), q(512, 'q');
    const struct {
        const char* what;
        StoredEntry led, pay;
        // No value means that no point fits. The Driver key is allowed although no step sets it,
        // while a key such as Note rules out every point.
        std::optional<std::size_t> point;
    } cases[] = {
        {"nothing made yet", Unlisted("Led"), Listed("Pay", kOurs, {{"Description", d}}), 0u},
        {"entered, keys not yet written", Listed("Led", kOurs, {{"Driver", "k.dll"}}),
         Listed("Pay", kOurs, {{"Description", d}}), 1u},
        {"every key written", Listed("Led", kOurs, {{"Description", d}, {"DBQ", q}}),
         Listed("Pay", kOurs, {{"Description", d}}), 3u},
        {"done, with an installer that keeps a removed section", Listed("Led", kOurs, {{"Description", d}, {"DBQ", q}}),
         Unlisted("Pay", {{"Description", d}}), 4u},
        {"the new name made since by another driver", Listed("Led", kOther, {}),
         Listed("Pay", kOurs, {{"Description", d}}), std::nullopt},
        {"the old data source's key changed since", Unlisted("Led"), Listed("Pay", kOurs, {{"Description", "mine"}}),
         std::nullopt},
        {"a value written since into a key no step writes", Listed("Led", kOurs, {{"Description", d}, {"Note", "x"}}),
         Listed("Pay", kOurs, {{"Description", d}}), std::nullopt},
        {"the new name's listing cannot be told: its keys say how far the save came",
         OwnerNotKnown(Unlisted("Led", {{"Description", d}})), Listed("Pay", kOurs, {{"Description", d}}), 2u},
    };
    for (const auto& c : cases) {
        // The entries go in the order of the journal's before list, the new name first.
        EXPECT_EQ(c.point, kel::ResumePoint(journal, {c.led, c.pay})) << c.what;
    }
}

// A removal resumes after its installer step whatever the installer left of the section, and not over a name made
// or edited again since.
TEST(ResumePoint, ARemovalFitsEachStepOrAStoreChangedSince) {
    // The plan has two steps, the installer's removal and the drop, so point 1 means that only the
    // drop is still to come.
    const kel::Journal journal =
        kel::PlanRemoval(kel::RemovalRequest{"Pay", kOurs, Listed("Pay", kOurs, kOld), kel::SameAsciiName}).journal;
    const struct {
        const char* what;
        StoredEntry pay;
        // With nothing left the expected point is still 1 and not 2: the drop comes once more. A
        // partly removed section fits as long as the keys left have their old values.
        std::optional<std::size_t> point;
    } cases[] = {
        {"nothing made yet", Listed("Pay", kOurs, kOld), 0u},
        {"unlisted, its section left whole", Unlisted("Pay", kOld), 1u},
        {"unlisted, part of its section left", Unlisted("Pay", {{"DBQ", "OLDDB"}}), 1u},
        {"nothing left", Unlisted("Pay"), 1u},
        {"made again since for another driver", Listed("Pay", kOther, {{"Description", "theirs"}}), std::nullopt},
        {"made again since as this driver's, with other values", Listed("Pay", kOurs, {{"Description", "again"}}),
         std::nullopt},
        {"its section edited since", Unlisted("Pay", {{"Description", "edited"}}), std::nullopt},
        {"a key no step knows written since", Unlisted("Pay", {{"Note", "x"}}), std::nullopt},
    };
    for (const auto& c : cases) {
        // A removal concerns one name, so the store's state is a single entry.
        EXPECT_EQ(c.point, kel::ResumePoint(journal, {c.pay})) << c.what;
    }
}

// Where the listing cannot be told, an entry made shows only by the installer's own key: the save may be before or
// after it, and both counts are told.
TEST(ResumePoint, ASaveWhoseEntryTheStoreCannotSeeFitsBeforeAndAfterTheEntry) {
    const std::string d(512, 'd');
    const std::optional<kel::ResumeFit> fit =
        kel::ResumeRange(Rename(), {OwnerNotKnown(Unlisted("Led", {{"Driver", "k.dll"}})),
                                    Listed("Pay", kOurs, {{"Description", d}})});
    // ASSERT keeps the lines below from reading through an empty optional.
    ASSERT_TRUE(fit.has_value());
    // Point 0 is before the Enter step and point 1 after it.
    EXPECT_EQ(0u, fit->first);
    EXPECT_EQ(1u, fit->last);
}

}  // namespace
