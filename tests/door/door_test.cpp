// Requests through Wine's own installer that the setup library refuses at its door, before it reads or changes
// anything: removals that name no data source or the installer's own sections, names past the installer's limit,
// values the record cannot hold, and another driver's data sources; and what a removal leaves, whole or killed.
#include <windows.h>

#include <odbcinst.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dsntool/posted_errors.h"
#include "recording_installer.h"
#include "testsupport/setuplib/setup_library.h"
#include "setup/logic/dsn_removal.h"
#include "setup/save_store.h"
#include "simengine/testing/simengine_fixture.h"

namespace {

namespace rec = kel::recinst;

constexpr char kDriver[] = "Kel ODBC Engine Interface (door test)";
constexpr char kOtherDriver[] = "Other Vendor Driver (door test)";
constexpr char kList[] = "ODBC Data Sources";

std::string List(const std::vector<std::string>& pairs) {
    std::string list;
    for (const auto& p : pairs) list += p + '\0';
    return list + '\0';
}

// The driver the name is listed with in either hive, or "(not listed)".
std::string ListedWith(const std::string& dsn) {
    for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        if (auto driver = rec::RegistryValue(hive, rec::SectionPath(rec::kOdbcIni, kList), dsn.c_str())) return *driver;
    }
    return "(not listed)";
}

// A key of the data source's section as the installer's profile reads give it back, or "(absent)".
std::string Stored(const std::string& dsn, const char* key) {
    char value[1100] = "";
    SQLGetPrivateProfileString(dsn.c_str(), key, "(absent)", value, sizeof value, "odbc.ini");
    return value;
}

std::string Posted(const std::vector<kelodbc::PostedError>& posted) {
    std::string text;
    for (const auto& p : posted) text += "[" + std::to_string(p.code) + "] " + p.message + "\n";
    return text.empty() ? "(nothing posted)" : text;
}

// One reason posted, with the code and every fragment.
void ExpectPosted(const std::vector<kelodbc::PostedError>& posted, DWORD code,
                  const std::vector<std::string>& fragments) {
    ASSERT_EQ(1u, posted.size()) << Posted(posted);
    EXPECT_EQ(code, posted[0].code) << posted[0].message;
    for (const std::string& fragment : fragments) {
        EXPECT_NE(std::string::npos, posted[0].message.find(fragment))
            << "expected \"" << fragment << "\" in: " << posted[0].message;
    }
}

class Door : public ::testing::Test {
 protected:
    static void SetUpTestSuite() { ASSERT_TRUE(kelodbc::RecordPostedErrors()) << "the installer could not be patched"; }

    void SetUp() override {
        kelsim::testing::InstallOptions options;
        options.registerKeys = true;
        options.demoName = "DEMODATA";
        engine_ = std::make_unique<kelsim::testing::SimulatedEngine>(options);
        ASSERT_TRUE(engine_->installed()) << kelsim::testing::SimulatedEngine::ToAnsi(engine_->error());
        // Driver is the simulated engine's driver library, which Wine 8 loads; Setup is the setup library.
        driver_ = std::make_unique<rec::ScopedDriver>(kDriver,
                                                      kelsim::testing::SimulatedEngine::ToAnsi(engine_->driverPath()),
                                                      kel::testing::SetupEntryPath());
        ASSERT_TRUE(driver_->ok());
        other_ = std::make_unique<rec::ScopedDriver>(kOtherDriver, "C:\\other\\other.dll", "C:\\other\\other.dll");
        ASSERT_TRUE(other_->ok());

        ASSERT_TRUE(SQLConfigDataSource(nullptr, ODBC_ADD_DSN, kDriver,
                                        List({"DSN=" + ours_.name(), "DBQ=DEMODATA", "Description=ours"}).c_str()))
            << Posted(kelodbc::TakePostedErrors());
        ASSERT_TRUE(SQLWriteDSNToIni(theirs_.name().c_str(), kOtherDriver));
        ASSERT_TRUE(SQLWritePrivateProfileString(theirs_.name().c_str(), "Description", "theirs", "odbc.ini"));
        kelodbc::ClearPostedErrors();
    }

    // Both data sources as SetUp made them.
    void ExpectBothAsTheyWere() {
        EXPECT_EQ(kDriver, ListedWith(ours_.name()));
        EXPECT_EQ("ours", Stored(ours_.name(), "Description"));
        EXPECT_EQ("DEMODATA", Stored(ours_.name(), "DBQ"));
        EXPECT_EQ(kOtherDriver, ListedWith(theirs_.name()));
        EXPECT_EQ("theirs", Stored(theirs_.name(), "Description"));
    }

    std::unique_ptr<kelsim::testing::SimulatedEngine> engine_;
    std::unique_ptr<rec::ScopedDriver> driver_;
    std::unique_ptr<rec::ScopedDriver> other_;
    rec::ScopedDataSource ours_{"KelDoorOurs"};
    rec::ScopedDataSource theirs_{"KelDoorTheirs"};
};

// The installer takes an empty name for every data source and a reserved one for its own list: both would go.
TEST_F(Door, RemovalsOfNoNameOrOfTheInstallersOwnSectionsAreRefusedAndEveryDataSourceStays) {
    struct Case {
        WORD request;
        std::vector<std::string> attributes;
        DWORD code;
        const char* reason;
    };
    const Case cases[] = {
        {ODBC_REMOVE_DSN, {"DSN="}, ODBC_ERROR_INVALID_KEYWORD_VALUE, "A data source name (DSN) is required."},
        {ODBC_REMOVE_SYS_DSN, {"DSN="}, ODBC_ERROR_INVALID_KEYWORD_VALUE, "A data source name (DSN) is required."},
        {ODBC_REMOVE_DSN, {"Description=x"}, ODBC_ERROR_INVALID_KEYWORD_VALUE, "A data source name (DSN) is required."},
        {ODBC_REMOVE_DSN, {"DSN=ODBC Data Sources"}, ODBC_ERROR_INVALID_NAME, "for its own settings"},
        {ODBC_REMOVE_SYS_DSN, {"DSN=odbc data SOURCES"}, ODBC_ERROR_INVALID_NAME, "for its own settings"},
        {ODBC_REMOVE_DSN, {"DSN=ODBC File DSN"}, ODBC_ERROR_INVALID_NAME, "for its own settings"},
        {ODBC_REMOVE_DSN, {"DSN=odbc"}, ODBC_ERROR_INVALID_NAME, "for its own settings"},
        {ODBC_REMOVE_DSN, {"DSN=Kel\\DoorOurs"}, ODBC_ERROR_INVALID_NAME, "a backslash"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes[0] + (c.request == ODBC_REMOVE_SYS_DSN ? " (system)" : " (user)"));
        EXPECT_FALSE(SQLConfigDataSource(nullptr, c.request, kDriver, List(c.attributes).c_str()));
        ExpectPosted(kelodbc::TakePostedErrors(), c.code, {c.reason});
        ExpectBothAsTheyWere();
    }
}

// A configure through this driver, under the same name or as a rename, changes nothing of another driver's data
// source; a silent add over it is an overwrite, as the installer's own request means.
TEST_F(Door, AnotherDriversDataSourceIsNotConfiguredThroughThisDriver) {
    EXPECT_FALSE(SQLConfigDataSource(nullptr, ODBC_CONFIG_DSN, kDriver,
                                     List({"DSN=" + theirs_.name(), "Description=ours"}).c_str()));
    ExpectPosted(kelodbc::TakePostedErrors(), ODBC_ERROR_REQUEST_FAILED,
                 {theirs_.name(), "listed for another driver", kOtherDriver});
    ExpectBothAsTheyWere();
    EXPECT_TRUE(SQLConfigDataSource(nullptr, ODBC_ADD_DSN, kDriver,
                                    List({"DSN=" + theirs_.name(), "DBQ=DEMODATA", "Description=ours now"}).c_str()))
        << Posted(kelodbc::TakePostedErrors());
    EXPECT_EQ(kDriver, ListedWith(theirs_.name()));
    EXPECT_EQ("ours now", Stored(theirs_.name(), "Description"));
}

TEST_F(Door, AnotherDriversDataSourceIsNotRemovedThroughThisDriver) {
    for (WORD request : {ODBC_REMOVE_DSN, ODBC_REMOVE_SYS_DSN}) {
        EXPECT_FALSE(SQLConfigDataSource(nullptr, request, kDriver, List({"DSN=" + theirs_.name()}).c_str()));
        ExpectPosted(kelodbc::TakePostedErrors(), ODBC_ERROR_REQUEST_FAILED,
                     {theirs_.name(), "listed for another driver", kOtherDriver});
        ExpectBothAsTheyWere();
    }
    // The driver's own data source is still removed through it.
    EXPECT_TRUE(SQLConfigDataSource(nullptr, ODBC_REMOVE_DSN, kDriver, List({"DSN=" + ours_.name()}).c_str()))
        << Posted(kelodbc::TakePostedErrors());
    EXPECT_EQ("(not listed)", ListedWith(ours_.name()));
    EXPECT_EQ(kOtherDriver, ListedWith(theirs_.name()));
}

// SQL_MAX_DSN_LENGTH: 32 bytes are kept, 33 refused for their length, whatever else the name breaks.
TEST_F(Door, NamesPastTheInstallersLimitAreRefusedForTheirLength) {
    const std::string longest = "KelDoor" + std::string(25, 'n');
    const std::string tooLong = longest + "n";
    rec::ScopedDataSource kept(longest);
    rec::ScopedDataSource refused(tooLong);
    EXPECT_TRUE(SQLConfigDataSource(nullptr, ODBC_ADD_DSN, kDriver, List({"DSN=" + longest, "DBQ=DEMODATA"}).c_str()))
        << Posted(kelodbc::TakePostedErrors());
    EXPECT_EQ(kDriver, ListedWith(longest));
    for (const std::string& name : {tooLong, tooLong + "(x)"}) {
        for (WORD request : {ODBC_ADD_DSN, ODBC_CONFIG_DSN, ODBC_REMOVE_DSN}) {
            SCOPED_TRACE(name + " request " + std::to_string(request));
            EXPECT_FALSE(SQLConfigDataSource(nullptr, request, kDriver, List({"DSN=" + name, "DBQ=DEMODATA"}).c_str()));
            ExpectPosted(kelodbc::TakePostedErrors(), ODBC_ERROR_INVALID_NAME, {name, "longer than 32 bytes"});
            EXPECT_EQ("(not listed)", ListedWith(name));
            EXPECT_EQ("(absent)", Stored(name, "DBQ"));
        }
    }
    EXPECT_EQ(kDriver, ListedWith(longest));
}

// The limit is in bytes of the process's code page: in 932 sixteen two-byte letters are kept and seventeen refused.
TEST_F(Door, NamesAreMeasuredInBytesOfTheCodePage) {
    if (GetACP() != 932) GTEST_SKIP() << "code page " << GetACP() << " has no two-byte letters";
    const std::string kyu = "\x8B\x8B";  // 給
    std::string sixteen;
    for (int i = 0; i < 16; ++i) sixteen += kyu;
    const std::string seventeen = sixteen + kyu;
    rec::ScopedDataSource kept(sixteen);
    rec::ScopedDataSource refused(seventeen);
    EXPECT_TRUE(SQLConfigDataSource(nullptr, ODBC_ADD_DSN, kDriver, List({"DSN=" + sixteen, "DBQ=DEMODATA"}).c_str()))
        << Posted(kelodbc::TakePostedErrors());
    EXPECT_EQ(kDriver, ListedWith(sixteen));
    EXPECT_FALSE(
        SQLConfigDataSource(nullptr, ODBC_ADD_DSN, kDriver, List({"DSN=" + seventeen, "DBQ=DEMODATA"}).c_str()));
    ExpectPosted(kelodbc::TakePostedErrors(), ODBC_ERROR_INVALID_NAME, {"longer than 32 bytes"});
    EXPECT_EQ("(not listed)", ListedWith(seventeen));
}

// A value longer than the record holds is refused whole, never cut: an add stores nothing, a configure changes
// nothing.
TEST_F(Door, ValuesLongerThan512BytesAreRefusedAndNothingIsStored) {
    rec::ScopedDataSource added("KelDoorLong");
    const std::string kept(512, 'd');
    const std::string cut(513, 'd');
    struct Case {
        WORD request;
        std::string dsn;
        std::string key;
    };
    const Case cases[] = {
        {ODBC_ADD_DSN, added.name(), "Description"},          {ODBC_ADD_DSN, added.name(), "kxtranslate"},
        {ODBC_CONFIG_DSN, ours_.name(), "Description"},       {ODBC_CONFIG_DSN, ours_.name(), "Driver"},
        {ODBC_REMOVE_DSN, ours_.name(), "TranslationOption"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dsn + " " + c.key);
        EXPECT_FALSE(SQLConfigDataSource(nullptr, c.request, kDriver,
                                         List({"DSN=" + c.dsn, "DBQ=DEMODATA", c.key + "=" + cut}).c_str()));
        ExpectPosted(kelodbc::TakePostedErrors(), ODBC_ERROR_INVALID_KEYWORD_VALUE, {c.key, "longer than 512 bytes"});
        EXPECT_EQ("(not listed)", ListedWith(added.name()));
        ExpectBothAsTheyWere();
    }
    // A key the library does not read is not its to refuse, and 512 bytes are kept whole.
    EXPECT_TRUE(SQLConfigDataSource(
        nullptr, ODBC_ADD_DSN, kDriver,
        List({"DSN=" + added.name(), "DBQ=DEMODATA", "Description=" + kept, "Colour=" + cut}).c_str()))
        << Posted(kelodbc::TakePostedErrors());
    EXPECT_EQ(kept, Stored(added.name(), "Description"));
}

bool SectionInEitherHive(const std::string& dsn) {
    for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        if (rec::RegistryKeyExists(hive, rec::SectionPath(rec::kOdbcIni, dsn))) return true;
    }
    return false;
}

// A removal leaves nothing of the data source: Wine 8's own removal takes the list entry and leaves the keys its
// profile writes put in the user's hive, which no list then names. A section that no list names goes the same way.
TEST_F(Door, ARemovalLeavesNoSectionBehind) {
    ASSERT_TRUE(SectionInEitherHive(ours_.name()));
    EXPECT_TRUE(SQLConfigDataSource(nullptr, ODBC_REMOVE_DSN, kDriver, List({"DSN=" + ours_.name()}).c_str()))
        << Posted(kelodbc::TakePostedErrors());
    EXPECT_EQ("(not listed)", ListedWith(ours_.name()));
    EXPECT_FALSE(SectionInEitherHive(ours_.name())) << "the removed data source's section is still there";

    rec::ScopedDataSource orphan("KelDoorOrphan");
    ASSERT_TRUE(rec::SetRegistryValue(HKEY_CURRENT_USER, rec::SectionPath(rec::kOdbcIni, orphan.name()), "DBQ", "X"));
    EXPECT_TRUE(SQLConfigDataSource(nullptr, ODBC_REMOVE_DSN, kDriver, List({"DSN=" + orphan.name()}).c_str()))
        << Posted(kelodbc::TakePostedErrors());
    EXPECT_FALSE(SectionInEitherHive(orphan.name())) << "the section no list names is still there";
    EXPECT_EQ(kOtherDriver, ListedWith(theirs_.name()));
    EXPECT_EQ("theirs", Stored(theirs_.name(), "Description"));

    // A system data source: Wine 8 lists it in HKLM and its profile writes put its keys in HKCU.
    rec::ScopedDataSource system("KelDoorSystem");
    ASSERT_TRUE(SQLConfigDataSource(nullptr, ODBC_ADD_SYS_DSN, kDriver,
                                    List({"DSN=" + system.name(), "DBQ=DEMODATA"}).c_str()))
        << Posted(kelodbc::TakePostedErrors());
    ASSERT_TRUE(SectionInEitherHive(system.name()));
    EXPECT_TRUE(SQLConfigDataSource(nullptr, ODBC_REMOVE_SYS_DSN, kDriver, List({"DSN=" + system.name()}).c_str()))
        << Posted(kelodbc::TakePostedErrors());
    EXPECT_EQ("(not listed)", ListedWith(system.name()));
    EXPECT_FALSE(SectionInEitherHive(system.name())) << "the removed system data source's section is still there";
}

// A removal killed inside the installer's own removal, between its list entry and its section, is finished by the
// next request of any kind: nothing of the name is left in either hive, wherever the installer kept the section
// (Wine 8 beside its list in HKLM and the keys in HKCU, Wine 10 in HKCU).
TEST_F(Door, ARemovalKilledInsideTheInstallersRemovalIsFinishedByTheNextRequest) {
    const std::string name = ours_.name();
    const std::string list = rec::SectionPath(rec::kOdbcIni, kList);
    const bool inUserList = rec::RegistryValue(HKEY_CURRENT_USER, list, name.c_str()).has_value();
    ASSERT_TRUE(inUserList || rec::RegistryValue(HKEY_LOCAL_MACHINE, list, name.c_str()));
    // The journal the removal wrote before its first step, from what it read: the listing, and the section in the
    // user's hive.
    kel::StoredEntry found{name, true, name, kDriver, {}};
    const std::string section = rec::SectionPath(rec::kOdbcIni, name);
    for (const std::string& key : rec::RegistryNames(HKEY_CURRENT_USER, section, rec::RegistryNameKind::Values)) {
        found.keys.push_back({key, rec::RegistryValue(HKEY_CURRENT_USER, section, key.c_str()).value_or(""), true});
    }
    if (!inUserList) found.alsoKeptIn = "machine";
    const std::string journal = kel::EncodeJournal(
        kel::PlanRemoval(kel::RemovalRequest{name, kDriver, found, kel::SameAsciiName}).journal);
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, kel::kJournalKeyPath, 0, nullptr, 0, KEY_SET_VALUE,
                                             nullptr, &key, nullptr));
    const LONG written = RegSetValueExW(key, kel::kJournalValueName, 0, REG_BINARY,
                                        reinterpret_cast<const BYTE*>(journal.data()),
                                        static_cast<DWORD>(journal.size()));
    RegCloseKey(key);
    ASSERT_EQ(ERROR_SUCCESS, written);
    // The kill: the list entry gone, every section left.
    for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) rec::DeleteRegistryValue(hive, list, name.c_str());
    ASSERT_TRUE(SectionInEitherHive(name));

    EXPECT_TRUE(SQLConfigDataSource(nullptr, ODBC_REMOVE_DSN, kDriver, List({"DSN=KelDoorNobody"}).c_str()))
        << Posted(kelodbc::TakePostedErrors());
    EXPECT_FALSE(SectionInEitherHive(name)) << "the killed removal's section is still there";
    EXPECT_EQ("(not listed)", ListedWith(name));
    HKEY left = nullptr;
    EXPECT_NE(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, kel::kJournalKeyPath, 0, KEY_READ, &left))
        << "the journal stays";
    if (left != nullptr) RegCloseKey(left);
    EXPECT_EQ(kOtherDriver, ListedWith(theirs_.name()));
    EXPECT_EQ("theirs", Stored(theirs_.name(), "Description"));
}

// The Driver value a Driver Manager loads a data source's driver through, in the section of the hive that lists the
// data source; "(absent)" when there is none.
std::string DriverValue(const std::string& dsn) {
    for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        if (!rec::RegistryValue(hive, rec::SectionPath(rec::kOdbcIni, kList), dsn.c_str())) continue;
        return rec::RegistryValue(hive, rec::SectionPath(rec::kOdbcIni, dsn), "Driver").value_or("(absent)");
    }
    return "(not listed)";
}

// A name listed without a section (a removal killed half-way, another tool) is stored whole, the installer's Driver
// value included: Wine 10 enters such a name without one.
TEST_F(Door, ASaveLeavesTheDriverValueOfTheDataSource) {
    const std::string library = kelsim::testing::SimulatedEngine::ToAnsi(engine_->driverPath());
    EXPECT_EQ(library, DriverValue(ours_.name())) << "a plain add";
    rec::ScopedDataSource bare("KelDoorBare");
    ASSERT_TRUE(SQLWriteDSNToIni(bare.name().c_str(), kDriver));
    for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        RegDeleteTreeA(hive, rec::SectionPath(rec::kOdbcIni, bare.name()).c_str());
    }
    ASSERT_EQ(kDriver, ListedWith(bare.name()));
    ASSERT_EQ("(absent)", DriverValue(bare.name()));
    EXPECT_TRUE(SQLConfigDataSource(nullptr, ODBC_ADD_DSN, kDriver,
                                    List({"DSN=" + bare.name(), "DBQ=DEMODATA", "Description=bare"}).c_str()))
        << Posted(kelodbc::TakePostedErrors());
    EXPECT_EQ("bare", Stored(bare.name(), "Description"));
    EXPECT_EQ(library, DriverValue(bare.name()));
}

// An add over a section no list names (another program's removal left its keys, as Wine 8's does in the user's hive)
// stores the request's keys and none of the section's: its keys are read from the registry key the installer reads.
TEST_F(Door, AnAddOverASectionNoListNamesStoresTheRequestsKeysAlone) {
    rec::ScopedDataSource left("KelDoorLeftBehind");
    const std::string section = rec::SectionPath(rec::kOdbcIni, left.name());
    ASSERT_TRUE(rec::SetRegistryValue(HKEY_CURRENT_USER, section, "Description", "left behind"));
    ASSERT_TRUE(rec::SetRegistryValue(HKEY_CURRENT_USER, section, "DBQ", "OLDDATA"));
    ASSERT_TRUE(rec::SetRegistryValue(HKEY_CURRENT_USER, section, "Vendor", "theirs"));
    ASSERT_EQ("(not listed)", ListedWith(left.name()));
    EXPECT_TRUE(SQLConfigDataSource(nullptr, ODBC_ADD_DSN, kDriver,
                                    List({"DSN=" + left.name(), "DBQ=DEMODATA"}).c_str()))
        << Posted(kelodbc::TakePostedErrors());
    EXPECT_EQ(kDriver, ListedWith(left.name()));
    EXPECT_EQ("DEMODATA", Stored(left.name(), "DBQ"));
    EXPECT_EQ(kDriver, Stored(left.name(), "Description"));
    // Wine 8 leaves a cleared key empty.
    const std::string vendor = Stored(left.name(), "Vendor");
    EXPECT_TRUE(vendor == "(absent)" || vendor.empty()) << "the section's own key stayed: " << vendor;
}

}  // namespace
