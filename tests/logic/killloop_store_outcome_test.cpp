// The kill loop's classification of what a killed save left, once the next request has run.
#include <gtest/gtest.h>

#include "testsupport/killloop/store_outcome.h"

namespace {

using kel::killloop::Classify;
using kel::killloop::Keys;
using kel::killloop::Outcome;
using kel::killloop::OutcomeName;
using kel::killloop::State;
using kel::killloop::Stored;
using Store = std::map<std::string, Stored>;

// The three sets share their keys but no value, so each value found in a store tells which save
// wrote it. The cases below build mixed states from them.
const Keys kOld = {{"Description", "old 3"}, {"OpenMode", "1"}, {"TranslationDLL", "old 3.dll"}};
const Keys kNew = {{"Description", "new 3"}, {"OpenMode", "-1"}, {"TranslationDLL", "new 3.dll"}};
const Keys kRemoved = {{"Description", "removed 3"}, {"OpenMode", "-4"}, {"TranslationDLL", "removed 3.dll"}};

// The keys are taken by value, so the shared constants stay unchanged. A key not yet there is
// added, which is how the stray "Vendor" key gets in.
Keys With(Keys keys, const std::string& key, const std::string& value) {
    keys[key] = value;
    return keys;
}

Keys Without(Keys keys, const std::string& key) {
    keys.erase(key);
    return keys;
}

TEST(KillLoopOutcome, ConfigureInPlace) {
    // A State gives, for each name, the keys it should have; std::nullopt means the name should
    // not be listed.
    const State old = {{"D", kOld}}, fresh = {{"D", kNew}};
    // Each Stored holds the spelling under which the name is listed, empty if it is not, and then
    // the keys found. Whole needs both to match: the new keys under "d" are torn, and unlisted
    // they count for neither state. A missing key is told apart from a mixed value, and an extra
    // key counts only if it has a value.
    const struct {
        const char* what;
        Store store;
        Outcome expected;
    } cases[] = {
        {"the old values", {{"D", {"D", kOld}}}, Outcome::WholeOld},
        {"the new values", {{"D", {"D", kNew}}}, Outcome::WholeNew},
        {"a key of each save", {{"D", {"D", With(kOld, "Description", "new 3")}}}, Outcome::Torn},
        {"a key gone", {{"D", {"D", Without(kNew, "OpenMode")}}}, Outcome::KeysMissing},
        {"a stray key", {{"D", {"D", With(kNew, "Vendor", "x")}}}, Outcome::Torn},
        {"an emptied key no state names", {{"D", {"D", With(kNew, "Vendor", "")}}}, Outcome::WholeNew},
        {"not listed", {{"D", {"", kNew}}}, Outcome::NeitherListed},
        {"listed in another spelling", {{"D", {"d", kNew}}}, Outcome::Torn},
    };
    for (const auto& c : cases) {
        // Comparing the names instead of the enum values makes a failure print readable words.
        EXPECT_STREQ(OutcomeName(c.expected), OutcomeName(Classify(c.store, old, fresh, std::nullopt))) << c.what;
    }
}

TEST(KillLoopOutcome, RenameAndLetterCase) {
    // During a rename each state lists one name and rules out the other. Keys found under an
    // unlisted name do not count against a whole result, as the first two cases show.
    const State old = {{"A", kOld}, {"B", std::nullopt}}, fresh = {{"A", std::nullopt}, {"B", kNew}};
    const struct {
        const char* what;
        Store store;
        Outcome expected;
    } cases[] = {
        {"only the old name", {{"A", {"A", kOld}}, {"B", {"", kOld}}}, Outcome::WholeOld},
        {"only the new name, keys left under the old", {{"A", {"", kOld}}, {"B", {"B", kNew}}}, Outcome::WholeNew},
        {"both names, both whole", {{"A", {"A", kOld}}, {"B", {"B", kNew}}}, Outcome::BothWhole},
        {"both names, the new one torn", {{"A", {"A", kOld}}, {"B", {"B", With(kNew, "OpenMode", "1")}}},
         Outcome::Torn},
        {"neither name", {{"A", {"", kOld}}, {"B", {"", kNew}}}, Outcome::NeitherListed},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(OutcomeName(c.expected), OutcomeName(Classify(c.store, old, fresh, std::nullopt))) << c.what;
    }
    // One entry in two spellings: the store answers both names with what the one entry holds.
    const State caseOld = {{"Kel", kOld}}, caseNew = {{"KEL", kNew}};
    // Both lookups report the spelling "KEL", so "Kel" counts as not listed and "KEL" holds the
    // new keys: whole new. If the spelling is still "Kel", the old name is listed with new values,
    // which matches neither state.
    EXPECT_STREQ("whole new", OutcomeName(Classify({{"Kel", {"KEL", kNew}}, {"KEL", {"KEL", kNew}}}, caseOld,
                                                   caseNew, std::nullopt)));
    EXPECT_STREQ("torn", OutcomeName(Classify({{"Kel", {"Kel", kNew}}, {"KEL", {"Kel", kNew}}}, caseOld, caseNew,
                                              std::nullopt)))
        << "the new values under the old spelling";
}

TEST(KillLoopOutcome, AddOverWhatARemovalLeft) {
    // The old state is a name that is not listed, so keys left by the earlier removal still count
    // as whole old.
    const State old = {{"D", std::nullopt}}, fresh = {{"D", kNew}};
    const struct {
        const char* what;
        Store store;
        Outcome expected;
    } cases[] = {
        {"not listed, the removed keys left", {{"D", {"", kRemoved}}}, Outcome::WholeOld},
        {"listed with the new keys", {{"D", {"D", kNew}}}, Outcome::WholeNew},
        {"listed with the removed keys only", {{"D", {"D", kRemoved}}}, Outcome::Stale},
        {"listed with removed and new keys", {{"D", {"D", With(kRemoved, "Description", "new 3")}}}, Outcome::Torn},
        {"listed with half the new keys", {{"D", {"D", Without(kNew, "TranslationDLL")}}}, Outcome::KeysMissing},
        {"not listed, where no section may be left, and one is", {{"D", {"", kRemoved, true}}}, Outcome::SectionLeft},
    };
    for (const auto& c : cases) {
        // Passing kRemoved lets the classifier know the values of the earlier removal. All three
        // of them under a listed name are stale; with Description changed to "new 3" the mix is
        // torn.
        EXPECT_STREQ(OutcomeName(c.expected), OutcomeName(Classify(c.store, old, fresh, kRemoved))) << c.what;
    }
}

// Whole, or wholly gone: a removal that leaves its section, even one emptied, has not removed the data source.
TEST(KillLoopOutcome, Removal) {
    const State old = {{"D", kOld}}, fresh = {{"D", std::nullopt}};
    // The third member of Stored tells whether a section remains, and it decides the unlisted
    // cases: with no keys at all, false gives whole new and true gives section left. A name still
    // listed is judged by its keys, so losing OpenMode counts as keys missing.
    const struct {
        const char* what;
        Store store;
        Outcome expected;
    } cases[] = {
        {"still listed with its keys", {{"D", {"D", kOld}}}, Outcome::WholeOld},
        {"nothing left", {{"D", {"", {}, false}}}, Outcome::WholeNew},
        {"not listed, its section whole", {{"D", {"", kOld, true}}}, Outcome::SectionLeft},
        {"not listed, its section emptied", {{"D", {"", {}, true}}}, Outcome::SectionLeft},
        {"listed with half its keys", {{"D", {"D", Without(kOld, "OpenMode")}}}, Outcome::KeysMissing},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(OutcomeName(c.expected), OutcomeName(Classify(c.store, old, fresh, std::nullopt))) << c.what;
    }
}

}  // namespace
