// The writer's save decisions: in place or as a new entry, the keys in their order, what an old entry carries,
// and how a failed save is put back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "setup/logic/dsn_save.h"

namespace {

using kel::KeyChange;
using kel::StoredSection;

// Checks the planning side of a save, where each step is plain data. PlanSave turns a SaveRequest
// into a SavePlan of flags and ordered KeyChange entries, UndoInPlace derives the changes that
// reverse the part already made, and RestoreChanges lists what rebuilds a whole entry. Describe
// flattens changes to "key=value" or "-key", so one comparison covers their order, kind and
// content.
std::vector<std::string> Describe(const std::vector<KeyChange>& changes) {
    std::vector<std::string> out;
    for (const KeyChange& c : changes) out.push_back(c.remove ? "-" + c.key : c.key + "=" + c.value);
    return out;
}

// The fields up to source and target are the request; those after them are the plan expected from
// it. The rows fill them by position, so reordering fields of the same type would silently change
// the meaning of a case.
struct PlanCase {
    const char* name;
    bool add, nameChanged, sameEntry, targetExists, targetIsOurs;
    // Pairs of attribute index and value; attributes not named stay absent from the record.
    std::vector<std::pair<int, std::string>> record;
    StoredSection source, target;
    bool inPlace, removeOld, removeFirst;
    std::vector<std::string> changes;
    // Keys that a new entry should have taken over but whose stored value is not text.
    std::vector<std::string> uncarried;
};

// Driver is the installer's own key, so it must not appear among the changes. VendorKey is no
// attribute of the record, and its 600 bytes exceed a record slot, which shows that carried values
// are not cut to 512.
const StoredSection kOld = {{"Driver", "C:\\kel.dll"}, {"Description", "old"}, {"DBQ", "OLDDB"},
                            {"VendorKey", std::string(600, 'v')}};

TEST(PlanSave, DecidesWhereAndWhatASaveWrites) {
    // In the rename with Description and KxTranslate given, the record's "new" beats the stored
    // "old", DBQ is filled in from the source, and VendorKey follows the known keys. In the add
    // over this driver's entry the two writes come before the removals of Description and
    // VendorKey, and Driver is left alone. The letter-case rename has an empty source, so its keys
    // are carried from the target.
    const PlanCase cases[] = {
        {"configure under the same name changes only the named keys, in place", false, false, false, true, false,
         {{kel::kDescription, "new"}}, kOld, kOld, true, false, false, {"Description=new"}, {}},
        {"a letter-case rename removes the old spelling first, then enters the new one with every key", false, true,
         true, true, false, {{kel::kDsn, "DEMO"}, {kel::kOpenMode, "1"}}, {}, kOld, false, false, true,
         {"Description=old", "DBQ=OLDDB", "OpenMode=1", "VendorKey=" + std::string(600, 'v')}, {}},
        {"a rename carries every stored key after the record's, without the installer's own", false, true, false,
         false, false, {{kel::kDescription, "new"}, {kel::kKxTranslate, "Auto"}}, kOld, {}, false, true, false,
         {"Description=new", "DBQ=OLDDB", "KxTranslate=Auto", "VendorKey=" + std::string(600, 'v')}, {}},
        {"a rename cannot carry a value that is not text", false, true, false, false, false, {},
         {{"DBQ", "OLDDB"}, {"Flags", "", false}}, {}, false, true, false, {"DBQ=OLDDB"}, {"Flags"}},
        {"a rename over another data source enters it anew", false, true, false, true, true, {}, {{"DBQ", "A"}},
         {{"DBQ", "B"}}, false, true, false, {"DBQ=A"}, {}},
        {"an add over this driver's data source writes in place, then drops the old keys", true, false, false, true,
         true, {{kel::kDbq, "NEW"}, {kel::kOpenMode, "0"}}, {}, kOld, true, false, false,
         {"DBQ=NEW", "OpenMode=0", "-Description", "-VendorKey"}, {}},
        {"an add over another driver's data source enters it anew", true, false, false, true, false,
         {{kel::kDbq, "NEW"}}, {}, kOld, false, false, false, {"DBQ=NEW"}, {}},
        {"a new data source gets the record's keys in their fixed order", true, false, false, false, false,
         {{kel::kKxTranslate, "Auto"}, {kel::kDbq, "D"}, {kel::kDescription, "d"}}, {}, {}, false, false, false,
         {"Description=d", "DBQ=D", "KxTranslate=Auto"}, {}},
        {"configure of a name that is not stored enters it", false, false, false, false, false,
         {{kel::kDbq, "D"}}, {}, {}, false, false, false, {"DBQ=D"}, {}},
    };
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(c.name);
        kel::SetupRecord record;
        // A zeroed record marks each attribute absent until StoreAttribute fills it.
        std::memset(&record, 0, sizeof record);
        for (const auto& v : c.record) kel::StoreAttribute(record[v.first], v.second.c_str(), kel::BuiltInCodePage(932));
        kel::SaveRequest request;
        request.add = c.add;
        request.nameChanged = c.nameChanged;
        request.sameEntry = c.sameEntry;
        request.targetExists = c.targetExists;
        request.targetIsOurs = c.targetIsOurs;
        // The request keeps a pointer, so the record must outlive the call to PlanSave.
        request.record = &record;
        request.source = c.source;
        request.target = c.target;
        const kel::SavePlan plan = kel::PlanSave(request);
        EXPECT_EQ(c.inPlace, plan.inPlace);
        EXPECT_EQ(c.removeOld, plan.removeOld);
        EXPECT_EQ(c.removeFirst, plan.removeFirst);
        EXPECT_EQ(c.changes, Describe(plan.changes));
        EXPECT_EQ(c.uncarried, plan.uncarried);
    }
}

TEST(PlanSave, WithoutTheEntryFunctionNothingIsChangedInPlace) {
    kel::SetupRecord record;
    std::memset(&record, 0, sizeof record);
    kel::SaveRequest request;
    request.targetExists = true;
    // The first row above also configures a stored target, with entryOffered left at its default,
    // and is planned in place; turning it off rules that out.
    request.entryOffered = false;
    request.record = &record;
    EXPECT_FALSE(kel::PlanSave(request).inPlace);

    // A configure of the same entry then enters it anew, and must carry what it holds.
    request.sameEntry = true;
    // The source stays empty, so the carried DBQ and VendorKey can come from the target alone.
    request.target = kOld;
    kel::StoreAttribute(record[kel::kDescription], "new", kel::SingleByteCodePage(1252));
    const kel::SavePlan plan = kel::PlanSave(request);
    EXPECT_FALSE(plan.inPlace);
    EXPECT_EQ((std::vector<std::string>{"Description=new", "DBQ=OLDDB", "VendorKey=" + std::string(600, 'v')}),
              Describe(plan.changes));
}

TEST(UndoInPlace, PutsBackWhatWasMadeNewestFirst) {
    kel::SavePlan plan;
    plan.inPlace = true;
    // Against the stored section below, these are an overwrite, a new key, an overwrite of a value
    // that is not text, and a removal.
    plan.changes = {{"Description", "new"}, {"OpenMode", "1"}, {"Flags", "x"}, {"VendorKey", "", true}};
    const StoredSection stored = {{"Description", "old"}, {"Flags", "", false}, {"VendorKey", "v"}};
    // With all four changes made, the undo runs backwards: VendorKey returns as "v", Flags is
    // passed over, OpenMode was not stored and is removed, and Description returns to "old".
    EXPECT_EQ((std::vector<std::string>{"VendorKey=v", "-OpenMode", "Description=old"}),
              Describe(kel::UndoInPlace(plan, 4, stored)))
        << "a value that was not text cannot be put back and is left";
    // The count says how many changes were made before the failure; with 1, just the Description
    // write is reversed.
    EXPECT_EQ((std::vector<std::string>{"Description=old"}), Describe(kel::UndoInPlace(plan, 1, stored)));
    EXPECT_TRUE(kel::UndoInPlace(plan, 0, stored).empty());
    // A count beyond the plan is held to its four changes.
    EXPECT_EQ(4u, kel::UndoInPlace(plan, 99, {}).size());
}

TEST(RestoreChanges, PutsBackEveryReadableKeyButTheInstallersOwn) {
    // The keys come back in their stored order, without Driver and with the long value uncut.
    EXPECT_EQ((std::vector<std::string>{"Description=old", "DBQ=OLDDB", "VendorKey=" + std::string(600, 'v')}),
              Describe(kel::RestoreChanges(kOld)));
    EXPECT_TRUE(kel::RestoreChanges({}).empty());
    EXPECT_TRUE(kel::SameKeyName("dbq", "DBQ"));
    // Letter case is ignored, but a longer name is a different key.
    EXPECT_FALSE(kel::SameKeyName("DBQ", "DBQ2"));
}

}  // namespace
