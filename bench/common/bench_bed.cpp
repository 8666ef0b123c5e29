// The request benchmarks' bed: the simulated engine, its databases and the two drivers' registrations.
#include "bench/common/bench_bed.h"

#include <odbcinst.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "bench/common/bench_support.h"
#include "simengine/logic/store_format.h"

namespace kelbench {

namespace {

// Asks the installer itself which of an entry's libraries it loads for ConfigDSN: with an entry whose Driver names
// no file, only an installer that loads Setup reaches the setup library and removes the data source.
bool InstallerLoadsSetup(const std::string& setupLibrary) {
    // The answer picks the registration for both drivers. A FALSE from the last call is a valid
    // answer, so it is returned, and only a probe that cannot be set up ends the run.
    constexpr const char* kProbe = "Kel Bench Installer Probe";
    const kel::recinst::ScopedDriver probe(kProbe, ProgramFolder() + "no-such-driver-library.dll", setupLibrary);
    const kel::recinst::ScopedDataSource dsn("KelBenchInstallerProbe");
    // The data source has to exist under the probe's driver before its removal is asked for.
    if (!probe.ok() || !SQLWriteDSNToIni(dsn.name().c_str(), kProbe)) Fail("the installer probe could not be set up");
    const std::string attributes = AttributeList({"DSN=" + dsn.name()});
    return SQLConfigDataSource(nullptr, ODBC_REMOVE_DSN, kProbe, attributes.c_str()) != FALSE;
}

}  // namespace

// The steps depend on each other: the engine is installed first because its driver path may go
// into both registrations, and the probe runs before them because it decides which path that is.
// Each failed check ends the run, so a constructed Bed is complete.
Bed::Bed(const std::string& setupPath) : setupPath_(setupPath) {
    if (GetFileAttributesA(setupPath_.c_str()) == INVALID_FILE_ATTRIBUTES) Fail("no setup library at " + setupPath_);
    kelsim::testing::InstallOptions options;
    options.registerKeys = true;
    options.demoName = kDemoDatabase;
    engine_ = std::make_unique<kelsim::testing::SimulatedEngine>(options);
    if (!engine_->installed()) Fail("the simulated engine could not be installed");
    const std::string floor = ProgramFolder() + "kelbench_floor_setup.dll";
    const bool loadsSetup = InstallerLoadsSetup(floor);
    const std::string engineDriver = kelsim::testing::SimulatedEngine::ToAnsi(engine_->driverPath());
    kel_ = std::make_unique<kel::recinst::ScopedDriver>(kKelDriver, loadsSetup ? engineDriver : setupPath_,
                                                        setupPath_);
    floor_ = std::make_unique<kel::recinst::ScopedDriver>(kFloorDriver, loadsSetup ? engineDriver : floor, floor);
    if (!kel_->ok() || !floor_->ok()) Fail("the drivers could not be registered");
    if (loadsSetup) {
        std::printf("installer: loads the entry's Setup; Driver names the engine's bin\\kelodbc.dll, Setup the setup "
                    "library\n");
    } else {
        std::printf("installer: loads the entry's Driver; Driver and Setup both name the setup library\n");
    }
}

// Each call writes the whole store anew, so seeding 50 names and then 500 leaves the 500, not 550.
// All entries share one dictionary folder.
void Bed::seed(const std::vector<std::string>& names) {
    std::vector<kelsim::DatabaseEntry> entries;
    const std::string dictionary = kelsim::testing::SimulatedEngine::ToAnsi(engine_->makeFolder(L"dictionaries"));
    for (const std::string& name : names) {
        kelsim::DatabaseEntry e;
        e.name = name;
        e.dictionary = dictionary;
        e.locations = dictionary;
        entries.push_back(e);
    }
    std::vector<std::uint8_t> image;
    // The image is built in memory before the file is opened, so a failed encoding leaves the
    // previous store untouched.
    if (!kelsim::EncodeStore(entries, image)) Fail("the store could not be encoded");
    // Binary mode keeps newline bytes in the image from being translated, and truncation drops the
    // tail of a longer earlier store.
    std::ofstream out(kelsim::testing::SimulatedEngine::ToAnsi(engine_->dataDir() + L"\\databases.kst"),
                      std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    // A failed open also leaves the stream in a failed state, so this one test covers both the
    // open and the write.
    if (!out) Fail("the store could not be written");
}

std::string SetupPathOption(const std::string& given) {
    return given.empty() ? ProgramFolder() + "kelsetup.dll" : given;
}

// {"DSN=A", "DBQ=B"} becomes DSN=A, NUL, DBQ=B, NUL, NUL. An empty pair would read as the end of
// the list, so callers pass none.
std::string AttributeList(const std::vector<std::string>& pairs) {
    std::string list;
    for (const std::string& p : pairs) {
        list += p;
        list.push_back('\0');
    }
    list.push_back('\0');
    return list;
}

std::vector<std::string> StoredKeys(const std::string& dsn) {
    std::vector<char> keys(8192, '\0');
    // A null key name asks for all key names of the section, each ended by a NUL, with one more
    // NUL after the last.
    SQLGetPrivateProfileString(dsn.c_str(), nullptr, "", keys.data(), static_cast<int>(keys.size()), "odbc.ini");
    std::vector<std::string> pairs;
    // Each step skips a name and its NUL: over "Driver" and "DBQ" the pointer moves 7 and then 4,
    // and stops on the closing NUL. With no keys the first character is already NUL and the result
    // is empty.
    for (const char* k = keys.data(); *k != '\0'; k += std::strlen(k) + 1) {
        char value[1024] = "";
        SQLGetPrivateProfileString(dsn.c_str(), k, "", value, sizeof value, "odbc.ini");
        pairs.push_back(std::string(k) + "=" + value);
    }
    return pairs;
}

}  // namespace kelbench
