// End to end through Wine's own installer and the simulated engine: SQLConfigDataSource adds through
// kelsetup.dll, and the kelodbc tool does the same from its command line.
#include <windows.h>

#include <odbcinst.h>

#include <gtest/gtest.h>

#include <string>

#include "recording_installer.h"
#include "simengine/testing/simengine_fixture.h"
#include "testsupport/uiauto/uiauto.h"

namespace {

namespace rec = kel::recinst;

constexpr char kDriver[] = "Kel ODBC Engine Interface";

struct ToolRun {
    DWORD exitCode = 0;
    std::string output;  // standard output and error together
};

std::string ProgramFolder() {
    char path[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string p(path);
    return p.substr(0, p.find_last_of("\\/") + 1);
}

// Runs kelodbc.exe from this program's folder with the given arguments and collects what it prints.
ToolRun Kelodbc(const std::string& arguments) {
    ToolRun run;
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
        ADD_FAILURE() << "CreatePipe failed: " << GetLastError();
        return run;
    }
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process = {};
    std::string command = "\"" + ProgramFolder() + "kelodbc.exe\" " + arguments;
    const BOOL started = CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                                        &process);
    CloseHandle(writeEnd);
    if (!started) {
        ADD_FAILURE() << "cannot start " << command << ": " << GetLastError();
        CloseHandle(readEnd);
        return run;
    }
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(readEnd, chunk, sizeof chunk, &got, nullptr) && got > 0) run.output.append(chunk, got);
    CloseHandle(readEnd);
    WaitForSingleObject(process.hProcess, 60000);
    GetExitCodeProcess(process.hProcess, &run.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return run;
}

bool Listed(const std::string& dsn) {
    for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        if (rec::RegistryValue(hive, rec::SectionPath(rec::kOdbcIni, "ODBC Data Sources"), dsn.c_str())) return true;
    }
    return false;
}

// Wine keeps the keys of a data source in HKCU.
std::string StoredKey(const std::string& dsn, const char* key) {
    return rec::RegistryValue(HKEY_CURRENT_USER, rec::SectionPath(rec::kOdbcIni, dsn), key).value_or("(absent)");
}

class HostTool : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        kelsim::testing::InstallOptions options;
        options.registerKeys = true;
        options.demoName = "DEMODATA";
        engine_ = new kelsim::testing::SimulatedEngine(options);
        ASSERT_TRUE(engine_->installed()) << uiauto::utf8(engine_->error());
        const ToolRun registered = Kelodbc("register");
        ASSERT_EQ(0u, registered.exitCode) << registered.output;
    }
    static void TearDownTestSuite() {
        const ToolRun unregistered = Kelodbc("unregister");
        EXPECT_EQ(0u, unregistered.exitCode) << unregistered.output;
        delete engine_;
        engine_ = nullptr;
    }
    static kelsim::testing::SimulatedEngine* engine_;
};

kelsim::testing::SimulatedEngine* HostTool::engine_ = nullptr;

TEST_F(HostTool, RegistrationNamesTheSetupLibraryWhereItIs) {
    const auto setup = rec::RegistryValue(HKEY_LOCAL_MACHINE, rec::SectionPath(rec::kOdbcInstIni, kDriver), "Setup");
    ASSERT_TRUE(setup.has_value());
    EXPECT_EQ(ProgramFolder() + "kelsetup.dll", *setup);
}

TEST_F(HostTool, ConfigDataSourceAddsWithTheEngineSpelling) {
    rec::ScopedDataSource dsn("KelHostAdd");
    const std::string attributes = std::string("DSN=") + dsn.name() + '\0' + "DBQ=demodata" + '\0' +
                                   "Description=Payroll" + '\0' + '\0';
    ASSERT_TRUE(SQLConfigDataSource(nullptr, ODBC_ADD_DSN, kDriver, attributes.c_str()));
    EXPECT_TRUE(Listed(dsn.name()));
    EXPECT_EQ("DEMODATA", StoredKey(dsn.name(), "DBQ"));
    EXPECT_EQ("Payroll", StoredKey(dsn.name(), "Description"));
    EXPECT_EQ("0", StoredKey(dsn.name(), "OpenMode"));
}

TEST_F(HostTool, ConfigDataSourceRefusesAnUnknownDatabaseAndStoresNothing) {
    rec::ScopedDataSource dsn("KelHostUnknown");
    const std::string attributes = std::string("DSN=") + dsn.name() + '\0' + "DBQ=NOSUCHDB" + '\0' + '\0';
    EXPECT_FALSE(SQLConfigDataSource(nullptr, ODBC_ADD_DSN, kDriver, attributes.c_str()));
    EXPECT_FALSE(Listed(dsn.name()));
    EXPECT_FALSE(rec::RegistryKeyExists(HKEY_CURRENT_USER, rec::SectionPath(rec::kOdbcIni, dsn.name())));
}

TEST_F(HostTool, CommandLineAddShowAndRefusal) {
    rec::ScopedDataSource dsn("KelHostTool");
    const ToolRun added = Kelodbc("add \"DSN=KelHostTool;DBQ=demodata;Description=From the tool\"");
    EXPECT_EQ(0u, added.exitCode) << added.output;
    const ToolRun shown = Kelodbc("show KelHostTool");
    EXPECT_EQ(0u, shown.exitCode) << shown.output;
    EXPECT_NE(std::string::npos, shown.output.find("[KelHostTool]")) << shown.output;
    EXPECT_NE(std::string::npos, shown.output.find("DBQ=DEMODATA")) << shown.output;
    EXPECT_NE(std::string::npos, shown.output.find("Description=From the tool")) << shown.output;

    rec::ScopedDataSource ghost("KelHostGhost");
    const ToolRun refused = Kelodbc("add DSN=KelHostGhost DBQ=NOSUCHDB");
    EXPECT_EQ(1u, refused.exitCode) << refused.output;
    EXPECT_NE(std::string::npos, refused.output.find("installer error")) << refused.output;
    EXPECT_FALSE(Listed(ghost.name()));

    const ToolRun removed = Kelodbc("remove DSN=KelHostTool");
    EXPECT_EQ(0u, removed.exitCode) << removed.output;
    EXPECT_FALSE(Listed(dsn.name()));
}

TEST_F(HostTool, UsageErrorsExitWithTwo) {
    const ToolRun none = Kelodbc("");
    EXPECT_EQ(2u, none.exitCode);
    EXPECT_NE(std::string::npos, none.output.find("Usage: kelodbc")) << none.output;
    const ToolRun unknown = Kelodbc("frobnicate");
    EXPECT_EQ(2u, unknown.exitCode);
    const ToolRun help = Kelodbc("--help");
    EXPECT_EQ(0u, help.exitCode);
}

}  // namespace
