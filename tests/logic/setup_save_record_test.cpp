// The recovery record's layout: what a save writes is what the next request reads back, and only a record
// written whole is in force.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "setup/logic/dsn_name.h"
#include "setup/logic/save_record.h"

namespace {

using Store = std::map<std::string, std::string>;

std::function<bool(const std::string&, std::string&)> Reader(const Store& store) {
    return [&store](const std::string& key, std::string& value) {
        const auto it = store.find(key);
        if (it == store.end()) return false;
        value = it->second;
        return true;
    };
}

Store Written(const kel::SaveRecord& record) {
    Store store;
    for (const auto& entry : kel::RecordEntries(record)) store[entry.first] = entry.second;
    return store;
}

kel::SaveRecord Rename() {
    kel::SaveRecord record;
    record.name = "KELPAY";
    record.replaces = "KelPay";
    record.driver = "Kel ODBC Engine Interface";
    record.order = kel::SaveOrder::RemoveThenEnter;
    record.changes = {{"Description", "new"}, {"VendorKey", std::string(3000, 'v')}, {"Flags", "", true},
                      {"TranslationDLL", ""}};
    return record;
}

TEST(SaveRecord, ReadsBackWhatTheSaveWrote) {
    for (kel::SaveOrder order : {kel::SaveOrder::InPlace, kel::SaveOrder::EnterThenRemove, kel::SaveOrder::RemoveThenEnter}) {
        kel::SaveRecord record = Rename();
        record.order = order;
        const Store store = Written(record);
        bool whole = false;
        const auto read = kel::ParseRecord(Reader(store), whole);
        ASSERT_TRUE(read.has_value());
        EXPECT_TRUE(whole);
        EXPECT_EQ(record.name, read->name);
        EXPECT_EQ(record.replaces, read->replaces);
        EXPECT_EQ(record.driver, read->driver);
        EXPECT_EQ(order, read->order);
        ASSERT_EQ(record.changes.size(), read->changes.size());
        for (std::size_t i = 0; i < record.changes.size(); ++i) {
            EXPECT_EQ(record.changes[i].key, read->changes[i].key) << i;
            EXPECT_EQ(record.changes[i].value, read->changes[i].value) << i;
            EXPECT_EQ(record.changes[i].remove, read->changes[i].remove) << i;
        }
    }
}

TEST(SaveRecord, TheStateIsWrittenLastAndPutsTheRecordInForce) {
    const auto entries = kel::RecordEntries(Rename());
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(kel::kSaveRecordStateKey, entries.back().first);
    // Ended at any write before the state, the record is not in force; a state emptied by an installer that
    // cannot delete a value is not either.
    for (std::size_t written = 0; written < entries.size(); ++written) {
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

TEST(SaveRecord, KeysOfAnEarlierLongerRecordAreNotRead) {
    kel::SaveRecord longer = Rename();
    longer.changes.push_back({"Extra", "earlier"});
    Store store = Written(longer);
    for (const auto& entry : kel::RecordEntries(Rename())) store[entry.first] = entry.second;
    bool whole = false;
    const auto read = kel::ParseRecord(Reader(store), whole);
    ASSERT_TRUE(read.has_value());
    EXPECT_TRUE(whole);
    EXPECT_EQ(Rename().changes.size(), read->changes.size());
}

TEST(SaveRecord, ARecordInForceWithAMissingPartIsNotWhole) {
    const Store written = Written(Rename());
    for (const char* lost : {"Name", "Order", "Keys", "Key2", "Change3", "Value4"}) {
        Store store = written;
        store.erase(lost);
        bool whole = true;
        EXPECT_TRUE(kel::ParseRecord(Reader(store), whole).has_value()) << lost;
        EXPECT_FALSE(whole) << lost;
    }
    Store garbled = written;
    garbled["Keys"] = "4x";
    bool whole = true;
    kel::ParseRecord(Reader(garbled), whole);
    EXPECT_FALSE(whole) << "a count that is not a number";
}

TEST(SaveRecord, TheSectionCanNeverNameADataSource) {
    // Even a letter test that takes every character for a letter leaves the forbidden parentheses.
    const auto anyLetter = [](const char*, std::size_t) { return true; };
    EXPECT_FALSE(kel::IsAcceptableDsnName(kel::kSaveRecordSection, "[]{}()?*=!@,;", kel::SingleByteCodePage(1252),
                                          anyLetter));
    EXPECT_FALSE(kel::IsAcceptableDsnName(kel::kSaveRecordSection, "", kel::SingleByteCodePage(1252), kel::IsLocaleLetter))
        << "its first character is no letter";
}

TEST(KeptByChanges, TheInstallerKeyAndNamedKeysInAnyLetterCase) {
    const std::vector<kel::KeyChange> changes = {{"Description", "x"}, {"OpenMode", "", true}};
    EXPECT_TRUE(kel::KeptByChanges(changes, "DRIVER"));
    EXPECT_TRUE(kel::KeptByChanges(changes, "description"));
    EXPECT_TRUE(kel::KeptByChanges(changes, "OpenMode"));
    EXPECT_FALSE(kel::KeptByChanges(changes, "KxTranslate"));
}

}  // namespace
