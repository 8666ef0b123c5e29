// The installed setup library used by a host that lives in another folder, through Wine's own installer: the
// loader must find everything the library needs from the library's folder, not the host's.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "recording_installer.h"
#include "simengine/testing/simengine_fixture.h"
#include "testsupport/process/run_program.h"
#include "testsupport/setuplib/setup_library.h"

namespace {

namespace rec = kel::recinst;

// Drives the setup library from a separate host process, so that library lookup starts from a
// foreign folder. Each test gets its own simulated engine with registered keys, registers a driver
// that points at a chosen setup library, and runs the host with a command line. Results are read
// from the host's exit code and from the registry. The first test checks the premise of the
// others: the host cannot find the libraries by itself.
constexpr char kDriver[] = "Kel ODBC Engine Interface (host folder test)";

std::string Env(const char* name) {
    char value[4096] = "";
    DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    // An unset variable gives 0, and one that does not fit gives the needed size, which is at
    // least sizeof value; both become an empty string, which SetUp reports.
    std::string text = n > 0 && n < sizeof value ? std::string(value, n) : std::string();
    for (char& c : text) {
        if (c == '/') c = '\\';
    }
    return text;
}

using Outcome = kel::testing::ProgramRun;

// Runs the host program from its own folder, with that folder as the current one.
Outcome RunHost(const std::string& arguments) {
    // Env has already turned slashes into backslashes, so cutting at the last one leaves the
    // host's folder.
    const std::string host = Env("KEL_HOST");
    return kel::testing::RunProgram("\"" + host + "\" " + arguments, host.substr(0, host.find_last_of('\\')));
}

// Keeps text with spaces together as one argument. Nothing is escaped, so the text must not
// contain quotes itself.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

class HostFolder : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(Env("KEL_HOST").empty()) << "KEL_HOST names no host program";
        ASSERT_FALSE(Env("KEL_STAGE_BIN").empty()) << "KEL_STAGE_BIN names no installed tree";
        kelsim::testing::InstallOptions options;
        // The host is another process and cannot be handed paths from this object; the registered
        // keys let the engine's folders be found from there.
        options.registerKeys = true;
        options.demoName = "DEMODATA";
        engine_ = std::make_unique<kelsim::testing::SimulatedEngine>(options);
        ASSERT_TRUE(engine_->installed()) << kelsim::testing::SimulatedEngine::ToAnsi(engine_->error());
    }

    std::string DriverPath() const { return kelsim::testing::SimulatedEngine::ToAnsi(engine_->driverPath()); }

    // GoogleTest makes a new fixture for each test, so the installation and its keys go away
    // between tests.
    std::unique_ptr<kelsim::testing::SimulatedEngine> engine_;
};

TEST_F(HostFolder, HostCannotReachTheLibrariesByName) {
    // Otherwise the test below would pass for the wrong reason.
    for (const char* name : {"kelsetupimpl.dll", "ktobj.dll", "ktsys.dll", "ktmsg.dll", "libstdc++-6.dll"}) {
        // Compares with exactly 1, so a host that ends with some other code does not pass as "not
        // reachable".
        EXPECT_EQ(1u, RunHost(std::string("reachable ") + name).exitCode)
            << name << " is on the host's search path; expected it only in the installed folder";
    }
}

TEST_F(HostFolder, AddConfigureRemoveThroughTheInstalledTree) {
    // The setup library comes from the installed tree, while the driver library comes from the
    // simulated engine.
    const std::string setup = Env("KEL_STAGE_BIN") + "\\kelsetup.dll";
    rec::ScopedDriver driver(kDriver, DriverPath(), setup);
    ASSERT_TRUE(driver.ok());
    // Declared after the driver and therefore destroyed before it. The name must match the DSN=
    // text in the commands below.
    rec::ScopedDataSource dsn("KelHostX");
    const std::string section = rec::SectionPath(rec::kOdbcIni, dsn.name());

    Outcome added = RunHost("add " + Quoted(kDriver) + " DSN=KelHostX DBQ=DEMODATA");
    // A fatal check, since configuring and removing make sense only once the data source exists.
    ASSERT_EQ(0u, added.exitCode) << "add from another folder failed:\n" << added.output;
    // An absent value turns into "(missing)", so the failure message tells it apart from a wrong
    // one.
    EXPECT_EQ("DEMODATA", rec::RegistryValue(HKEY_CURRENT_USER, section, "DBQ").value_or("(missing)"));

    // The quotes enclose the whole pair, because the description contains spaces and has to arrive
    // as one argument.
    Outcome configured = RunHost("configure " + Quoted(kDriver) + " DSN=KelHostX DBQ=DEMODATA " +
                                 Quoted("Description=Set from C:\\hostx"));
    ASSERT_EQ(0u, configured.exitCode) << "configure from another folder failed:\n" << configured.output;
    EXPECT_EQ("Set from C:\\hostx",
              rec::RegistryValue(HKEY_CURRENT_USER, section, "Description").value_or("(missing)"));

    Outcome removed = RunHost("remove " + Quoted(kDriver) + " DSN=KelHostX");
    ASSERT_EQ(0u, removed.exitCode) << "remove from another folder failed:\n" << removed.output;
    EXPECT_FALSE(rec::RegistryValue(HKEY_LOCAL_MACHINE, rec::SectionPath(rec::kOdbcIni, "ODBC Data Sources"),
                                    dsn.name().c_str()))
        << "the data source is still listed after its removal";
}

TEST_F(HostFolder, EntryWithoutItsImplementationFailsAndStoresNothing) {
    const std::string setup = Env("KEL_ENTRY_ONLY_BIN") + "\\kelsetup.dll";
    rec::ScopedDriver driver(kDriver, DriverPath(), setup);
    ASSERT_TRUE(driver.ok());
    rec::ScopedDataSource dsn("KelHostBroken");
    Outcome added = RunHost("add " + Quoted(kDriver) + " DSN=KelHostBroken DBQ=DEMODATA");
    // Not fatal, so the registry is still checked when the exit code is wrong: a failed add must
    // leave no section behind.
    EXPECT_EQ(1u, added.exitCode) << added.output;
    EXPECT_FALSE(rec::RegistryKeyExists(HKEY_CURRENT_USER, rec::SectionPath(rec::kOdbcIni, dsn.name())));
}

}  // namespace
