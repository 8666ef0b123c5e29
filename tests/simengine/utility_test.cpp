// kelutil.dll of the simulated engine in a private installation: create statuses, the information requests,
// version answers per setting, bounds of the caller's buffers, and the store shared by processes.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "simengine/include/kelsim/status.h"
#include "simengine/logic/bytes.h"
#include "simengine/logic/records.h"
#include "simengine/testing/simengine_fixture.h"
#include "tests/simengine/sim_client.h"

using kelsim::testing::InstallOptions;
using kelsim::testing::SimulatedEngine;

namespace {

// Drives the utility library through its exported functions and checks the status, the record
// bytes and the resulting database list. The fixture gives each test a fresh installation with the
// library loaded from it, so tests share no databases. Most requests go through simtest::Utility;
// the tests of buffer bounds call the function pointers directly, because the helper picks its own
// lengths. Those buffers are filled with 0xCD, so that a stray write shows. Tests that concern
// several processes start kelsim_probe.exe against the same installation and read its exit code.
bool FileExists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A fatal failure in SetUp makes GoogleTest skip the test body but still run TearDown, so TearDown
// has to cope with pointers that were never set; reset() on an empty unique_ptr does nothing.
class UtilityTest : public ::testing::Test {
 protected:
    void SetUp() override { Install(InstallOptions()); }

    // The old library is released before the old installation, since Windows does not delete the
    // file of a DLL that is still loaded. The old installation in turn is gone before the new one
    // is made, so two never exist side by side.
    void Install(const InstallOptions& options) {
        utility_.reset();
        engine_.reset();
        engine_ = std::make_unique<SimulatedEngine>(options);
        ASSERT_TRUE(engine_->installed()) << simtest::Narrow(engine_->error());
        utility_ = std::make_unique<simtest::Utility>();
        ASSERT_TRUE(utility_->load(engine_->utilityPath())) << "kelutil.dll from the installation did not load";
    }

    // Requests carry narrow strings, hence the conversion. Asking again for a folder that exists
    // is fine: the create table names the same folder in several steps.
    std::string Folder(const wchar_t* name) { return SimulatedEngine::ToAnsi(engine_->makeFolder(name)); }

    // A failed request is recorded but does not stop the test; the caller then goes on with the
    // count the helper gave back.
    std::uint16_t Count() {
        std::uint16_t n = 0;
        EXPECT_EQ(0, utility_->count(n));
        return n;
    }

    void TearDown() override {
        utility_.reset();
        engine_.reset();
    }

    // Members are destroyed in reverse order, so the library declared after the installation is
    // released before it even without TearDown.
    std::unique_ptr<SimulatedEngine> engine_;
    std::unique_ptr<simtest::Utility> utility_;
};

// The decorated forms are the 32-bit stdcall names, whose suffix is the size of the arguments in
// bytes: DBUGetInfo takes seven arguments of 4 bytes each on the stack, hence @28. Clients look
// the functions up by plain name, so that spelling must resolve and the other must not.
TEST_F(UtilityTest, ExportsTheEightFunctionsByPlainNameOnly) {
    const struct {
        const char* plain;
        const char* decorated;
    } exports[] = {
        {"DBUGetInfo", "_DBUGetInfo@28"}, {"DBUSetInfo", "_DBUSetInfo@20"},   {"DBUGetVersion", "_DBUGetVersion@20"},
        {"DBUConnect", "_DBUConnect@16"}, {"DBUDisconnect", "_DBUDisconnect@4"}, {"DBUStart", "_DBUStart@4"},
        {"DBUStop", "_DBUStop@4"},        {"KxListDSNs", "_KxListDSNs@16"},
    };
    for (const auto& e : exports) {
        EXPECT_NE(nullptr, ::GetProcAddress(utility_->module.get(), e.plain)) << e.plain;
        EXPECT_EQ(nullptr, ::GetProcAddress(utility_->module.get(), e.decorated)) << e.decorated;
    }
    using StartFn = std::uint16_t(WINAPI*)(void*);
    for (const char* name : {"DBUStart", "DBUStop"}) {
        const auto call = simtest::Resolve<StartFn>(utility_->module.get(), name);
        // Fatal, because the next line calls through the pointer.
        ASSERT_NE(nullptr, call);
        EXPECT_EQ(0, call(nullptr)) << name;
    }
}

// One create request and the status it must get, in order on one installation.
struct CreateStep {
    const char* what;
    const char* name;
    const wchar_t* folder;  // dictionary folder below the scratch root; null for one that does not exist
    bool bound;
    bool createFiles;
    // Selects which set of dictionary files is meant: the KX-prefixed ones when true, the plain
    // ones when false.
    bool longMetadata;
    // 0 stands for success; any other value is the exact refusal status.
    std::uint16_t expected;
};

// The steps build on each other, so their order matters. "Orders" has to exist before its name in
// capitals is a duplicate and before its folder counts as used, and "Short" has to write its files
// before "Short2" can collide with them. "Long" then succeeds in that same folder because long
// metadata uses other file names. When adding a step, check what the earlier ones left behind in
// its folder.
TEST_F(UtilityTest, CreateStatusesFollowTheNameDictionaryAndSharingRules) {
    const CreateStep steps[] = {
        {"plain unbound database", "Orders", L"orders", false, false, false, 0},
        {"same name in other letter case", "ORDERS", L"other", false, false, false, kelsim::kStatusDuplicateName},
        {"system database name", "QuorvantaSysDb", L"other", false, false, false, kelsim::kStatusDuplicateName},
        {"dictionary folder missing", "Missing", nullptr, false, false, false, kelsim::kStatusDictionaryPathMissing},
        {"empty name", "", L"other", false, false, false, kelsim::kStatusInvalidName},
        {"21-character name", "ABCDEFGHIJKLMNOPQRSTU", L"other", false, false, false, kelsim::kStatusInvalidName},
        {"name with a backslash", "a\\b", L"other", false, false, false, kelsim::kStatusInvalidName},
        {"20-character name", "ABCDEFGHIJKLMNOPQRST", L"twenty", false, false, false, 0},
        {"unbound sharing an unbound dictionary", "Orders2", L"orders", false, false, false, 0},
        {"bound on a dictionary used by another", "BoundOrders", L"orders", true, true, true,
         kelsim::kStatusDictionaryShared},
        {"bound with its own dictionary", "Sales", L"sales", true, true, true, 0},
        {"unbound on a bound database's dictionary", "SalesCopy", L"sales", false, false, true,
         kelsim::kStatusDictionaryShared},
        {"short metadata files in a new folder", "Short", L"short", false, true, false, 0},
        {"files asked where they already exist", "Short2", L"short", false, true, false,
         kelsim::kStatusDictionaryExists},
        {"long metadata beside short files", "Long", L"short", false, true, true, 0},
    };
    // Folders are made once; the missing one never is.
    for (const auto& step : steps) {
        if (step.folder) engine_->makeFolder(step.folder);
    }
    // Lies below the data folder and is never created, so only the missing folder can cause the
    // refusal.
    const std::string missing = SimulatedEngine::ToAnsi(engine_->dataDir() + L"\\no such folder");
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        const std::string dictionary = step.folder ? Folder(step.folder) : missing;
        // Taken anew for each step, so one wrong step does not upset the count check of those
        // after it.
        const std::uint16_t before = Count();
        EXPECT_EQ(step.expected, utility_->create(step.name, dictionary, step.bound, step.createFiles,
                                                  step.longMetadata))
            << "create " << step.name << " in " << dictionary;
        // A fresh installation counts 1 for the system database. Six of the steps succeed, so the
        // table ends at 7.
        EXPECT_EQ(before + (step.expected == 0 ? 1 : 0), Count()) << "the count after the request";
    }
    // A refused create leaves no database behind, whatever it was refused for.
    kelsim::DatabaseEntry found;
    EXPECT_EQ(kelsim::kStatusDatabaseNotFound, utility_->info("Short2", found));
    EXPECT_EQ(kelsim::kStatusDatabaseNotFound, utility_->info("BoundOrders", found));
}

// Each folder is checked for both sets of names, so writing both sets, or the wrong one, fails as
// well as writing none.
TEST_F(UtilityTest, DictionaryFilesMatchTheMetadataOption) {
    const std::wstring shortFolder = engine_->makeFolder(L"v1");
    const std::wstring longFolder = engine_->makeFolder(L"v2");
    ASSERT_EQ(0, utility_->create("V1", SimulatedEngine::ToAnsi(shortFolder), true, true, false));
    ASSERT_EQ(0, utility_->create("V2", SimulatedEngine::ToAnsi(longFolder), true, true, true));
    for (const wchar_t* file : {L"FILE.DDF", L"FIELD.DDF", L"INDEX.DDF"}) {
        EXPECT_TRUE(FileExists(shortFolder + L"\\" + file)) << simtest::Narrow(file) << " in the v1 folder";
        EXPECT_FALSE(FileExists(longFolder + L"\\" + file)) << simtest::Narrow(file) << " in the v2 folder";
    }
    for (const wchar_t* file : {L"KXFILE.DDF", L"KXFIELD.DDF", L"KXINDEX.DDF"}) {
        EXPECT_TRUE(FileExists(longFolder + L"\\" + file)) << simtest::Narrow(file) << " in the v2 folder";
        EXPECT_FALSE(FileExists(shortFolder + L"\\" + file)) << simtest::Narrow(file) << " in the v1 folder";
    }
    // Without the option nothing is written into the folder.
    const std::wstring plain = engine_->makeFolder(L"plain");
    ASSERT_EQ(0, utility_->create("Plain", SimulatedEngine::ToAnsi(plain), false, false, true));
    // "Plain" was created with long metadata, so this is the name a wrongly written file would
    // have.
    EXPECT_FALSE(FileExists(plain + L"\\KXFILE.DDF"));
}

TEST_F(UtilityTest, SystemDatabaseAlwaysExistsAndIsListedFirst) {
    EXPECT_EQ(1, Count());
    ASSERT_EQ(0, utility_->create("Alpha", Folder(L"a"), false, false, false));
    ASSERT_EQ(0, utility_->create("Beta", Folder(L"b"), false, false, false));
    std::vector<std::string> names;
    std::size_t returned = 0;
    // Three fields of 20 bytes fill the 60 exactly, so the list is complete and the status is 0.
    // The returned number counts bytes, not names.
    ASSERT_EQ(0, utility_->names(60, names, returned));
    EXPECT_EQ(60u, returned);
    EXPECT_EQ((std::vector<std::string>{"quorvantasysdb", "Alpha", "Beta"}), names);
    kelsim::DatabaseEntry system;
    // Asked in capitals to show that the system database is also found in any letter case and
    // answered in its own spelling.
    ASSERT_EQ(0, utility_->info("QUORVANTASYSDB", system));
    EXPECT_EQ("quorvantasysdb", system.name);
    EXPECT_EQ(SimulatedEngine::ToAnsi(engine_->dataDir() + L"\\quorvantasysdb"), system.dictionary);
}

// The lookup ignores letter case but compares whole names: "mIXEDcASE" finds the database, while
// the prefix "Mixed" does not. Locations and dictionary come back equal because the create helper
// sends one path for both.
TEST_F(UtilityTest, InfoEchoesTheEngineSpellingAndStoredLocations) {
    const std::string dictionary = Folder(L"mixed");
    ASSERT_EQ(0, utility_->create("MixedCase", dictionary, true, true, true));
    kelsim::DatabaseEntry found;
    ASSERT_EQ(0, utility_->info("mIXEDcASE", found));
    EXPECT_EQ("MixedCase", found.name) << "the name as the engine spells it";
    EXPECT_EQ(dictionary, found.dictionary);
    EXPECT_EQ(dictionary, found.locations);
    EXPECT_EQ(simtest::CreateOptions(true, true, true), found.options);
    EXPECT_EQ(kelsim::kStatusDatabaseNotFound, utility_->info("Mixed", found));
}

TEST_F(UtilityTest, InfoAnswerStaysInsideTheCallersBuffers) {
    const std::string dictionary = Folder(L"bounds");
    ASSERT_EQ(0, utility_->create("Bounds", dictionary, false, false, false));
    // The answer needs 23 + 6 + 2 * length bytes; a request buffer one byte short of that must stay untouched,
    // and so must the guard bytes behind the length the engine was given.
    const std::size_t needed = kelsim::kInfoFixedBytes + 6 + 2 * dictionary.size();
    auto request = kelsim::BuildInfoRecord("Bounds", kelsim::OptionsBlock{}, "", 513, "", 256);
    // The request has a buffer of its own here, so it stays intact for the calls that follow, and
    // each changed byte in this one comes from the engine.
    std::vector<std::uint8_t> answer(needed + 16, 0xCD);
    EXPECT_EQ(kelsim::kStatusBufferTooShort,
              utility_->getInfo(-1, 25, 4116, static_cast<std::uint32_t>(request.size()), request.data(),
                                static_cast<std::uint32_t>(needed - 1), answer.data()));
    EXPECT_TRUE(std::all_of(answer.begin(), answer.end(), [](std::uint8_t b) { return b == 0xCD; }))
        << "a refused answer wrote into the buffer";
    // The exact length must be accepted; together with the refusal at one byte less this pins the
    // limit from both sides.
    ASSERT_EQ(0, utility_->getInfo(-1, 25, 4116, static_cast<std::uint32_t>(request.size()), request.data(),
                                   static_cast<std::uint32_t>(needed), answer.data()));
    EXPECT_TRUE(std::all_of(answer.begin() + needed, answer.end(), [](std::uint8_t b) { return b == 0xCD; }))
        << "the answer ran past the length given";
    EXPECT_EQ(dictionary.size(), kelsim::GetU16(answer.data()));

    // A stored text longer than the field the request gave for it is refused too.
    auto narrow = kelsim::BuildInfoRecord("Bounds", kelsim::OptionsBlock{}, "", 513, "", 3);
    EXPECT_EQ(kelsim::kStatusBufferTooShort,
              utility_->getInfo(-1, 25, 4116, static_cast<std::uint32_t>(narrow.size()), narrow.data(),
                                static_cast<std::uint32_t>(narrow.size()), narrow.data()));

    // A record whose section lengths disagree is not read at all.
    request[14] = 200;
    EXPECT_EQ(kelsim::kStatusInvalidRecord,
              utility_->getInfo(-1, 25, 4116, static_cast<std::uint32_t>(request.size()), request.data(),
                                static_cast<std::uint32_t>(request.size()), request.data()));
}

TEST_F(UtilityTest, NameListWithATooSmallBufferReturnsTheFieldsThatFit) {
    ASSERT_EQ(0, utility_->create("First", Folder(L"f"), false, false, false));
    ASSERT_EQ(0, utility_->create("Second", Folder(L"s"), false, false, false));
    std::vector<std::string> names;
    std::size_t returned = 0;
    EXPECT_EQ(kelsim::kStatusListIncomplete, utility_->names(20, names, returned));
    EXPECT_EQ(20u, returned);
    EXPECT_EQ(std::vector<std::string>{"quorvantasysdb"}, names);
    // Only whole fields are returned: 59 bytes hold two names of 20, which gives 40, and the
    // remaining 19 stay unused.
    EXPECT_EQ(kelsim::kStatusListIncomplete, utility_->names(59, names, returned));
    EXPECT_EQ(40u, returned);

    // The answer length given to the engine bounds it even when K claims more.
    std::vector<std::uint8_t> block(64, 0xCD);
    kelsim::PutU16(block.data(), 60);
    // The request length is 2 because K is the whole input. Of the 30 answer bytes two go to the
    // count, and the other 28 hold one field, so the count is 20 although K asks for 60.
    EXPECT_EQ(kelsim::kStatusListIncomplete, utility_->getInfo(-1, 25, 4117, 2, block.data(), 30, block.data()));
    EXPECT_EQ(20, kelsim::GetU16(block.data()));
    EXPECT_TRUE(std::all_of(block.begin() + 30, block.end(), [](std::uint8_t b) { return b == 0xCD; }))
        << "the name list ran past the length given";
    // One byte cannot hold even the two-byte count, so this is a plain refusal and not an
    // incomplete list.
    std::uint8_t tiny[1] = {0xCD};
    EXPECT_EQ(kelsim::kStatusBufferTooShort, utility_->getInfo(-1, 25, 4117, 1, tiny, 1, tiny));
    EXPECT_EQ(0xCD, tiny[0]);
}

TEST_F(UtilityTest, CountAndUnknownRequests) {
    std::uint8_t one[1] = {0xCD};
    EXPECT_EQ(kelsim::kStatusBufferTooShort, utility_->getInfo(-1, 25, 4115, 1, one, 1, one));
    EXPECT_EQ(0xCD, one[0]);
    std::uint8_t buffer[32] = {};
    // The request codes are swapped on purpose: 4166 belongs to DBUSetInfo and 4116 to DBUGetInfo,
    // and each function must refuse the code of the other.
    EXPECT_EQ(kelsim::kStatusInvalidOperation, utility_->getInfo(-1, 25, 4166, 32, buffer, 32, buffer));
    EXPECT_EQ(kelsim::kStatusInvalidOperation, utility_->setInfo(-1, 25, 4116, 32, buffer));
}

// Settings of the installation and the version query they must give.
struct VersionCase {
    const char* what;
    bool serverRunning;
    std::uint32_t serverVersion;
    bool workstationRunning;
    // In the cases that expect an answer, the stopped engine is given the other version number, so
    // a reply taken from the wrong engine shows up as 13 instead of 9 or the reverse.
    std::uint32_t workstationVersion;
    std::uint16_t kind;
    std::uint16_t expectedStatus;
    // Compared only when the expected status is 0; the refusal cases leave it at 0.
    std::uint32_t expectedVersion;
};

// Kind 1 asks the server engine and kind 5 the workstation engine, and neither stands in for the
// other. Kind 25 is refused even with both running, although the database requests accept it.
TEST_F(UtilityTest, VersionQueryAnswersForTheKindsThatRun) {
    const VersionCase cases[] = {
        {"server 9 asked as kind 1", true, 9, false, 13, 1, 0, 9},
        {"server 13 asked as kind 1", true, 13, false, 9, 1, 0, 13},
        {"server running, kind 5 asked", true, 13, false, 9, 5, kelsim::kStatusEngineInactive, 0},
        {"workstation 9 asked as kind 5", false, 13, true, 9, 5, 0, 9},
        {"workstation 13 asked as kind 5", false, 9, true, 13, 5, 0, 13},
        {"workstation running, kind 1 asked", false, 13, true, 13, 1, kelsim::kStatusEngineInactive, 0},
        {"nothing running, kind 1", false, 13, false, 13, 1, kelsim::kStatusEngineInactive, 0},
        {"nothing running, kind 5", false, 13, false, 13, 5, kelsim::kStatusEngineInactive, 0},
        {"kind 25 is no version query", true, 13, true, 13, 25, kelsim::kStatusEngineInactive, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kelsim::EngineSettings settings;
        settings.serverRunning = c.serverRunning;
        settings.serverVersion = c.serverVersion;
        settings.workstationRunning = c.workstationRunning;
        settings.workstationVersion = c.workstationVersion;
        // The library stays loaded through all cases, so new settings must take effect without
        // loading it again.
        ASSERT_TRUE(engine_->applySettings(settings));
        std::uint8_t record[20];
        std::memset(record, 0xCD, sizeof record);
        // Fatal, so the first wrong status ends the whole table and later cases do not run.
        ASSERT_EQ(c.expectedStatus, utility_->getVersion(-1, c.kind, 0, 20, record));
        if (c.expectedStatus == 0) {
            EXPECT_EQ(c.expectedVersion, kelsim::GetU32(record + 4)) << "version field at offset 4";
            EXPECT_EQ(c.kind, kelsim::GetU32(record)) << "kind that answered";
        }
    }
}

// Relies on the workstation engine being off in default EngineSettings: with the server stopped
// too, kind 25 finds nothing to answer it. Once the server runs, kind 1 works while kinds 5 and 7
// are still refused.
TEST_F(UtilityTest, RequestsNeedAnEngineOfTheirKind) {
    kelsim::EngineSettings settings;
    settings.serverRunning = false;
    ASSERT_TRUE(engine_->applySettings(settings));
    std::uint16_t n = 0;
    EXPECT_EQ(kelsim::kStatusEngineInactive, utility_->count(n, 1));
    EXPECT_EQ(kelsim::kStatusEngineInactive, utility_->count(n, 25));
    EXPECT_EQ(kelsim::kStatusEngineInactive, utility_->create("Nope", Folder(L"n"), false, false, false, 25));
    settings.serverRunning = true;
    ASSERT_TRUE(engine_->applySettings(settings));
    EXPECT_EQ(0, utility_->count(n, 1));
    EXPECT_EQ(kelsim::kStatusEngineInactive, utility_->count(n, 5)) << "the workstation engine is not running";
    EXPECT_EQ(kelsim::kStatusEngineInactive, utility_->count(n, 7)) << "no such engine kind";
}

TEST_F(UtilityTest, VersionRecordShorterThan20BytesIsNotWritten) {
    std::uint8_t record[24];
    std::memset(record, 0xCD, sizeof record);
    // One byte less than the 20 that the version query accepts. The buffer itself is larger, so a
    // write past the stated length would be seen as well.
    EXPECT_EQ(kelsim::kStatusBufferTooShort, utility_->getVersion(-1, 1, 0, 19, record));
    EXPECT_TRUE(std::all_of(record, record + sizeof record, [](std::uint8_t b) { return b == 0xCD; }));
}

TEST_F(UtilityTest, DamagedStoreIsReportedNotRead) {
    ASSERT_EQ(0, utility_->create("Kept", Folder(L"k"), false, false, false));
    const std::wstring store = engine_->dataDir() + L"\\databases.kst";
    {
        // Opened without sharing, which works only if no other handle to the store is open; the
        // loaded library must therefore not keep the file open between requests. The block closes
        // this handle before the engine needs the file again.
        kel::UniqueHandle file(::CreateFileW(store.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(file.valid());
        ASSERT_NE(INVALID_SET_FILE_POINTER, ::SetFilePointer(file.get(), 24, nullptr, FILE_BEGIN));
        const char junk = 'X';
        DWORD written = 0;
        ASSERT_TRUE(::WriteFile(file.get(), &junk, 1, &written, nullptr));
    }
    std::uint16_t n = 0;
    EXPECT_EQ(kelsim::kStatusStoreDamaged, utility_->count(n));
    // A create has to be refused too, so that a damaged store is not extended.
    EXPECT_EQ(kelsim::kStatusStoreDamaged, utility_->create("More", Folder(L"m"), false, false, false));
}

// The quotes keep paths with spaces together as single arguments of the probe. Its "has" command
// exits with 0 for a known name and 100 for an unknown one, and "create" numbers its databases
// from 0 after the prefix, so one "Child" is "Child0".
TEST_F(UtilityTest, StoreSurvivesAProcessRestart) {
    ASSERT_EQ(0, utility_->create("Persisted", Folder(L"p"), false, false, false));
    const std::wstring dll = L"\"" + engine_->utilityPath() + L"\"";
    EXPECT_EQ(0, simtest::RunProgram(L"kelsim_probe.exe", dll + L" has PERSISTED"))
        << "a new process must find the database";
    EXPECT_EQ(100, simtest::RunProgram(L"kelsim_probe.exe", dll + L" has Unknown"));
    const std::wstring folder = L"\"" + engine_->makeFolder(L"child") + L"\"";
    ASSERT_EQ(0, simtest::RunProgram(L"kelsim_probe.exe", dll + L" create Child 1 " + folder));
    kelsim::DatabaseEntry found;
    EXPECT_EQ(0, utility_->info("Child0", found)) << "this process must see what the other one created";
}

TEST_F(UtilityTest, TwoProcessesCreatingAtOnceLoseNothing) {
    constexpr int kEach = 25;
    const std::wstring dll = L"\"" + engine_->utilityPath() + L"\"";
    const std::wstring folder = L"\"" + engine_->makeFolder(L"shared") + L"\"";
    const std::wstring eventName = L"kelsim-go-" + std::to_wstring(::GetCurrentProcessId());
    kel::UniqueHandle go(::CreateEventW(nullptr, TRUE, FALSE, eventName.c_str()));
    ASSERT_TRUE(go.valid());
    const kel::UniqueHandle ready(::CreateSemaphoreW(nullptr, 0, 2, (eventName + L"-ready").c_str()));
    ASSERT_TRUE(ready.valid());
    const std::wstring each = L" " + std::to_wstring(kEach) + L" " + folder + L" " + eventName;
    kel::UniqueHandle a = simtest::StartProgram(L"kelsim_probe.exe", dll + L" create A" + each);
    kel::UniqueHandle b = simtest::StartProgram(L"kelsim_probe.exe", dll + L" create B" + each);
    ASSERT_TRUE(a.valid() && b.valid());
    // Both waiting for the event, however long their processes took to start: they create at once.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(ready.get(), 30000)) << "a create within 30 s of its start";
    }
    ::SetEvent(go.get());
    for (HANDLE process : {a.get(), b.get()}) {
        ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(process, 120000));
        DWORD code = 1;
        ASSERT_TRUE(::GetExitCodeProcess(process, &code));
        EXPECT_EQ(0u, code) << "status of a create in a child process";
    }
    EXPECT_EQ(1 + 2 * kEach, Count());
    std::vector<std::string> names;
    std::size_t returned = 0;
    ASSERT_EQ(0, utility_->names(20 * 100, names, returned));
    for (const char* prefix : {"A", "B"}) {
        for (int i = 0; i < kEach; ++i) {
            const std::string name = prefix + std::to_string(i);
            EXPECT_NE(names.end(), std::find(names.begin(), names.end(), name)) << name << " was lost";
        }
    }
}

}  // namespace
