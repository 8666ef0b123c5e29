// The recovery record's layout: what a save writes is what the next request reads back, and only a record
// written whole is in force.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <vector>
#include <string>

#include "setup/logic/dsn_name.h"
#include "setup/logic/save_record.h"

namespace {

using Store = std::map<std::string, std::string>;

// The returned function keeps a reference to the store, so the store must live at least as long as
// the reader. A missing key answers false and leaves the value alone, which keeps it apart from a
// key stored with empty text.
std::function<bool(const std::string&, std::string&)> Reader(const Store& store) {
    return [&store](const std::string& key, std::string& value) {
        const auto it = store.find(key);
        if (it == store.end()) return false;
        value = it->second;
        return true;
    };
}

// Entries are replayed in their written order, so a key listed twice would keep its last value.
// The map forgets that order, so the test of write order goes to RecordEntries directly.
Store Written(const kel::SaveRecord& record) {
    Store store;
    for (const auto& entry : kel::RecordEntries(record)) store[entry.first] = entry.second;
    return store;
}

void ExpectSameChanges(const kel::SaveRecord& written, const kel::SaveRecord& read) {
    // A fatal assertion in a helper leaves the helper and not the test. Here it guards the
    // indexing below when the counts differ.
    ASSERT_EQ(written.changes.size(), read.changes.size());
    for (std::size_t i = 0; i < written.changes.size(); ++i) {
        EXPECT_EQ(written.changes[i].key, read.changes[i].key) << i;
        EXPECT_EQ(written.changes[i].value, read.changes[i].value) << i;
        EXPECT_EQ(written.changes[i].remove, read.changes[i].remove) << i;
    }
}

kel::SaveRecord Rename() {
    kel::SaveRecord record;
    record.name = "KELPAY";
    record.replaces = "KelPay";
    record.driver = "Kel ODBC Engine Interface";
    record.order = kel::SaveOrder::RemoveThenEnter;
    // The changes cover a plain value, a long one, a removal and a key set to empty text. The last
    // two both carry no text, so they stay apart only by the remove flag.
    record.changes = {{"Description", "new"}, {"VendorKey", std::string(3000, 'v')}, {"Flags", "", true},
                      {"TranslationDLL", ""}};
    return record;
}

TEST(SaveRecord, ReadsBackWhatTheSaveWrote) {
    for (kel::SaveOrder order : {kel::SaveOrder::InPlace, kel::SaveOrder::EnterThenRemove, kel::SaveOrder::RemoveThenEnter}) {
        kel::SaveRecord record = Rename();
        record.order = order;
        const Store store = Written(record);
        // Starts false, so a true result must come from the parser.
        bool whole = false;
        const auto read = kel::ParseRecord(Reader(store), whole);
        ASSERT_TRUE(read.has_value());
        EXPECT_TRUE(whole);
        EXPECT_EQ(record.name, read->name);
        EXPECT_EQ(record.replaces, read->replaces);
        EXPECT_EQ(record.driver, read->driver);
        EXPECT_EQ(order, read->order);
        ExpectSameChanges(record, *read);
    }
}

TEST(SaveRecord, TheStateIsWrittenLastAndPutsTheRecordInForce) {
    const auto entries = kel::RecordEntries(Rename());
    // Guards the call to back() below, which is undefined on an empty list.
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(kel::kSaveRecordStateKey, entries.back().first);
    // Ended at any write before the state, the record is not in force; a state emptied by an installer that
    // cannot delete a value is not either.
    for (std::size_t written = 0; written < entries.size(); ++written) {
        // A fresh store receives the first entries alone, from none at all up to everything except
        // the state.
        Store store;
        for (std::size_t i = 0; i < written; ++i) store[entries[i].first] = entries[i].second;
        bool whole = false;
        EXPECT_FALSE(kel::ParseRecord(Reader(store), whole).has_value()) << written << " of " << entries.size();
    }
    Store emptied = Written(Rename());
    emptied[kel::kSaveRecordStateKey] = "";
    bool whole = false;
    EXPECT_FALSE(kel::ParseRecord(Reader(emptied), whole).has_value());
}

TEST(SaveRecord, ValuesHoldingTheLayoutsOwnCharactersComeBackAsWritten) {
    // Lengths, colons and digits inside values, and code page 932 characters whose second byte is a backslash:
    // nothing of a value is read as the layout's.
    kel::SaveRecord record = Rename();
    record.name = "\x83\x5c\x83\x74\x83\x67";
    // "3:abc" looks like a field of the layout, a length, a colon and that many bytes. It comes
    // back intact only if the parser skips by the outer length and never searches the value for a
    // colon.
    record.changes = {{"Description", "3:abc"}, {"Server", ":"}, {"Port", "12"}, {"Path", "C:\\\x83\x5c\\"},
                      {"Empty", ""}, {"Old", "", true}};
    bool whole = false;
    // The temporary store lives until the end of this full expression, long enough for the reader
    // that refers to it.
    const auto read = kel::ParseRecord(Reader(Written(record)), whole);
    ASSERT_TRUE(read.has_value());
    ASSERT_TRUE(whole);
    EXPECT_EQ(record.name, read->name);
    ExpectSameChanges(record, *read);
}

TEST(SaveRecord, ARecordInForceThatIsMissingCutOrGarbledIsNotWhole) {
    const Store written = Written(Rename());
    const std::string text = written.at("Record");
    // The literals spell each field as length, colon, bytes. In "6:KELPAY0:0:8:in place1:0" the
    // name has six bytes, two fields are empty, the order is "in place" and the count is "0". A
    // change adds its key, "set" or another action, and its value, so "1:A3:set1:x" sets A to x.
    std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"absent", std::nullopt},
        {"empty", std::string()},
        {"a length longer than the value", "99" + text},
        {"no length", ":" + text},
        {"no name", "0:0:0:8:in place1:0"},
        {"an order it does not know", "6:KELPAY0:0:7:sideway1:0"},
        {"a count that is not a number", "6:KELPAY0:0:8:in place2:1x"},
        {"a change that is neither set nor remove", "6:KELPAY0:0:8:in place1:11:A4:keep1:x"},
        {"fewer changes than counted", "6:KELPAY0:0:8:in place1:21:A3:set1:x"},
        {"bytes after the last field", text + "0:"},
    };
    // Cut anywhere, even on a field's end, the record holds fewer changes than it counts.
    for (std::size_t cut = 1; cut < text.size(); cut += 97) {
        // Cuts start at 1 because empty text is a case of its own. The 3000-byte value makes the
        // text long enough for more than thirty cuts.
        cases.emplace_back("cut at " + std::to_string(cut), text.substr(0, cut));
    }
    for (const auto& c : cases) {
        // Each case changes a fresh copy and leaves the state entry in place, so the record stays
        // in force and the damage shows in the whole flag alone.
        Store store = written;
        if (c.second) {
            store["Record"] = *c.second;
        } else {
            store.erase("Record");
        }
        // Starts true, so the parser must clear it.
        bool whole = true;
        EXPECT_TRUE(kel::ParseRecord(Reader(store), whole).has_value()) << c.first;
        EXPECT_FALSE(whole) << c.first;
    }
}

TEST(SaveRecord, TheSectionCanNeverNameADataSource) {
    // Even a letter test that takes every character for a letter leaves the forbidden parentheses.
    const auto anyLetter = [](const char*, std::size_t) { return true; };
    // The letter test accepts everything here, so the refusal has to come from the list of
    // forbidden characters.
    EXPECT_FALSE(kel::IsAcceptableDsnName(kel::kSaveRecordSection, "[]{}()?*=!@,;", kel::SingleByteCodePage(1252),
                                          anyLetter));
    // Now the forbidden list is empty and the letter test alone must refuse.
    EXPECT_FALSE(kel::IsAcceptableDsnName(kel::kSaveRecordSection, "", kel::SingleByteCodePage(1252), kel::IsLocaleLetter))
        << "its first character is no letter";
}

TEST(KeptByChanges, TheInstallerKeyAndNamedKeysInAnyLetterCase) {
    const std::vector<kel::KeyChange> changes = {{"Description", "x"}, {"OpenMode", "", true}};
    // No change names this key, yet it is reported as kept.
    EXPECT_TRUE(kel::KeptByChanges(changes, "DRIVER"));
    EXPECT_TRUE(kel::KeptByChanges(changes, "description"));
    // A change that removes its key counts as naming it, just like one that sets it.
    EXPECT_TRUE(kel::KeptByChanges(changes, "OpenMode"));
    EXPECT_FALSE(kel::KeptByChanges(changes, "KxTranslate"));
}

}  // namespace
