// What the request benchmarks run against: a simulated engine with a demo database and the registered drivers.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "recording_installer.h"
#include "simengine/testing/simengine_fixture.h"

namespace kelbench {

constexpr const char* kKelDriver = "Kel ODBC Engine Interface";
constexpr const char* kFloorDriver = "Kel Bench Floor Setup";
constexpr const char* kDemoDatabase = "DEMODATA";

// Both drivers are registered so that the installer reaches each setup library itself, never through the simulated
// engine's relay: where the installer loads the entry's Setup (Windows, Wine from 10 on), Driver names the engine's
// driver library as a real registration does and Setup the setup library; where it loads Driver (Wine 8), both name
// the setup library.
class Bed {
public:
    // `setupPath` is the setup library under test; the floor setup library sits beside this program.
    explicit Bed(const std::string& setupPath);
    const std::string& setupPath() const { return setupPath_; }
    kelsim::testing::SimulatedEngine& engine() { return *engine_; }

    // Replaces the engine's databases (besides its system database) with these names.
    void seed(const std::vector<std::string>& names);

private:
    std::string setupPath_;
    std::unique_ptr<kelsim::testing::SimulatedEngine> engine_;
    std::unique_ptr<kel::recinst::ScopedDriver> kel_;
    std::unique_ptr<kel::recinst::ScopedDriver> floor_;
};

// The setup library named by --setup, or kelsetup.dll beside this program.
std::string SetupPathOption(const std::string& given);

// "KEY=value" strings as a double-NUL-terminated attribute list.
std::string AttributeList(const std::vector<std::string>& pairs);

// The keys and values of a data source's section as the installer reads them back, as "KEY=value" strings.
std::vector<std::string> StoredKeys(const std::string& dsn);

}  // namespace kelbench
