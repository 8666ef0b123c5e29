// The rename journal: what the next command does with one a killed kelodbc left, for every state the lists can be
// in, and its text read back byte for byte.
#include <gtest/gtest.h>

#include "dsntool/logic/rename_journal.h"

namespace {

using kelodbc::ListedName;
using kelodbc::RenameJournal;
using kelodbc::RenameVerdict;

// Folds only a to z, so bytes outside ASCII must match exactly and the locale plays no part.
// JudgeRename is given this as its way to tell whether two names are the same entry.
bool SameAscii(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

// The step is the one under way when the program was killed, so the lists may show it made or not.
// The keys are the same for each journal made here, and a refused text below relies on "pay" being
// the last value.
RenameJournal Journal(std::vector<std::string> names, std::size_t step) {
    RenameJournal journal;
    journal.names = std::move(names);
    journal.keys = {{"DBQ", "DEMODATA"}, {"Description", "pay"}};
    journal.step = step;
    return journal;
}

// Stands for a name that the lists do not have.
const ListedName kNone{};
// The flag says whether the listed entry still has the keys the journal recorded. Whole and
// Changed differ in it alone.
ListedName Whole(const std::string& spelling) { return {spelling, true}; }
ListedName Changed(const std::string& spelling) { return {spelling, false}; }

// found runs parallel to names: found[i] is what looking up names[i] gave. from is the step to go
// on with and has a meaning for Forward only.
struct Case {
    const char* what;
    std::vector<std::string> names;
    std::size_t step;
    std::vector<ListedName> found;
    RenameVerdict verdict;
    std::size_t from;
};

TEST(KelodbcRenameJournal, NextCommandGoesForwardOnlyOverWhatItsStepsLeft) {
    const std::vector<std::string> move = {"Pay", "Wages"};
    // A letter-case rename: the old and the new name are one entry, which each of them finds in its listed spelling.
    const std::vector<std::string> letterCase = {"Pay", "Pay~rename", "PAY"};
    // The same lists can mean different things at different steps. Wages alone is Finished at step
    // 1, where removing Pay was under way, but Changed at step 0, where Pay should still be there.
    // In a letter-case rename the listed spelling decides: at step 2, "PAY" means the add was
    // made, so it goes on with step 3, while "Pay" is a spelling that step 1 had already removed,
    // so nothing more may be done.
    const Case cases[] = {
        {"killed before its add was made", move, 0, {Whole("Pay"), kNone}, RenameVerdict::NothingMade, 0},
        {"killed once its add was made", move, 0, {Whole("Pay"), Whole("Wages")}, RenameVerdict::Forward, 1},
        {"killed before its removal was made", move, 1, {Whole("Pay"), Whole("Wages")}, RenameVerdict::Forward, 1},
        {"killed once its removal was made", move, 1, {kNone, Whole("Wages")}, RenameVerdict::Finished, 2},
        {"the old one removed by another program", move, 0, {kNone, Whole("Wages")}, RenameVerdict::Changed, 0},
        {"the new one removed by another program", move, 1, {Whole("Pay"), kNone}, RenameVerdict::Changed, 0},
        {"both removed by another program", move, 1, {kNone, kNone}, RenameVerdict::Changed, 0},
        {"the new name added by another program", move, 0, {Whole("Pay"), Changed("Wages")}, RenameVerdict::Changed,
         0},
        {"the old one's keys changed since", move, 1, {Changed("Pay"), Whole("Wages")}, RenameVerdict::Changed, 0},
        {"the new one's keys changed since", move, 1, {kNone, Changed("Wages")}, RenameVerdict::Changed, 0},
        {"the new one listed in another spelling", move, 1, {kNone, Whole("WAGES")}, RenameVerdict::Changed, 0},
        {"letter case: before its first add", letterCase, 0, {Whole("Pay"), kNone, Whole("Pay")},
         RenameVerdict::NothingMade, 0},
        {"letter case: the name between added", letterCase, 0, {Whole("Pay"), Whole("Pay~rename"), Whole("Pay")},
         RenameVerdict::Forward, 1},
        {"letter case: the old spelling removed", letterCase, 1, {kNone, Whole("Pay~rename"), kNone},
         RenameVerdict::Forward, 2},
        {"letter case: before the new spelling is added", letterCase, 2, {kNone, Whole("Pay~rename"), kNone},
         RenameVerdict::Forward, 2},
        {"letter case: the new spelling added", letterCase, 2, {Whole("PAY"), Whole("Pay~rename"), Whole("PAY")},
         RenameVerdict::Forward, 3},
        {"letter case: every step made", letterCase, 3, {Whole("PAY"), kNone, Whole("PAY")},
         RenameVerdict::Finished, 4},
        {"letter case: the old spelling back while the new one is added", letterCase, 2,
         {Whole("Pay"), Whole("Pay~rename"), Whole("Pay")}, RenameVerdict::Changed, 0},
        {"letter case: listed in a spelling of neither", letterCase, 3, {Whole("pay"), kNone, Whole("pay")},
         RenameVerdict::Changed, 0},
        {"letter case: the name between gone too early", letterCase, 1, {kNone, kNone, kNone},
         RenameVerdict::Changed, 0},
        {"a name of the journal not looked up", move, 0, {Whole("Pay")}, RenameVerdict::Changed, 0},
    };
    for (const Case& c : cases) {
        const auto decision = kelodbc::JudgeRename(Journal(c.names, c.step), c.found, SameAscii);
        EXPECT_EQ(c.verdict, decision.verdict) << c.what;
        // The numbers in the rows with another verdict are not compared.
        if (c.verdict == RenameVerdict::Forward) {
            EXPECT_EQ(c.from, decision.from) << c.what;
        }
    }
}

// Even steps add name step / 2 + 1 and odd steps remove name step / 2, so three names take four
// steps. As each add comes before the removal of the name before it, at least one name is listed
// at every moment between steps, and a kill never leaves the data source without an entry.
TEST(KelodbcRenameJournal, StepsAddTheNextNameThenRemoveTheOneBefore) {
    const RenameJournal letterCase = Journal({"Pay", "Pay~rename", "PAY"}, 0);
    ASSERT_EQ(4u, kelodbc::RenameStepCount(letterCase));
    const std::pair<kelodbc::RenameStepKind, std::size_t> expected[] = {{kelodbc::RenameStepKind::Add, 1},
                                                                        {kelodbc::RenameStepKind::Remove, 0},
                                                                        {kelodbc::RenameStepKind::Add, 2},
                                                                        {kelodbc::RenameStepKind::Remove, 1}};
    for (std::size_t step = 0; step < 4; ++step) {
        EXPECT_EQ(expected[step].first, kelodbc::RenameStepAt(step).kind) << step;
        EXPECT_EQ(expected[step].second, kelodbc::RenameStepAt(step).name) << step;
    }
}

TEST(KelodbcRenameJournal, TextReadsBackByteForByteAndNothingElseReads) {
    // Three names have steps 0 to 3, so this is the last step the reader may accept. The third
    // name is not ASCII and must come back as the same bytes.
    RenameJournal journal = Journal({"Pay", "Pay~rename", "\xE7\xB5\xA6\xE4\xB8\x8E"}, 3);
    journal.system = true;
    // The value holds a line break, a NUL and "12:", which looks like the length in front of an
    // item. It reads back only if the reader counts bytes and does not search for separators. The
    // 17 keeps the NUL and the 'y' after it in the string, and the empty value tests a length of
    // zero.
    journal.keys = {{"Description", std::string("two\nlines: 12:x\0y", 17)}, {"OpenMode", ""}};
    const std::string text = kelodbc::EncodeRenameJournal(journal);
    RenameJournal read;
    ASSERT_TRUE(kelodbc::DecodeRenameJournal(text, read));
    EXPECT_TRUE(read.system);
    EXPECT_EQ(journal.names, read.names);
    EXPECT_EQ(journal.keys, read.keys);
    EXPECT_EQ(3u, read.step);

    const std::string simple = kelodbc::EncodeRenameJournal(Journal({"Pay", "Wages"}, 1));
    // The encoder writes whatever journal it is given, so the rows with a wrong step or wrong
    // names test the reader's own checks. Two names have only steps 0 and 1, hence the refusal of
    // 2. The overlong length claims 9 bytes where "pay" and a line break are left. "4:both" has a
    // correct length, so it is the word that must be refused.
    const struct {
        const char* what;
        std::string text;
    } refused[] = {
        {"empty", ""},
        {"cut short", text.substr(0, text.size() - 3)},
        {"with more after it", text + "1:x\n"},
        {"another header", "kelodbc rename journal 2" + text.substr(text.find('\n'))},
        {"a step past the last", kelodbc::EncodeRenameJournal(Journal({"Pay", "Wages"}, 2))},
        {"one name", kelodbc::EncodeRenameJournal(Journal({"Pay"}, 0))},
        {"four names", kelodbc::EncodeRenameJournal(Journal({"A", "B", "C", "D"}, 0))},
        {"an empty name", kelodbc::EncodeRenameJournal(Journal({"Pay", ""}, 0))},
        {"a length longer than the text", simple.substr(0, simple.rfind("3:pay")) + "9:pay\n"},
        {"another scope", "kelodbc rename journal 1\n4:both" + simple.substr(simple.find("\n1:"))},
    };
    for (const auto& r : refused) {
        // Starts as a filled journal, so that a reader that stored other names before it found the
        // fault would show up. The caller's journal has to survive a refused text.
        RenameJournal untouched = journal;
        EXPECT_FALSE(kelodbc::DecodeRenameJournal(r.text, untouched)) << r.what;
        EXPECT_EQ(journal.names, untouched.names) << r.what;
    }
}

}  // namespace
