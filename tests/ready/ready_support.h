// Shared pieces of the readiness and request-count tests: the setup library linked in statically, and a record
// of every engine library load and every engine call the setup core makes, taken at the engine services table.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "recording_installer.h"
#include "simengine/testing/simengine_fixture.h"

namespace readytest {

constexpr char kDemoDatabase[] = "DEMODATA";
// The text every failed readiness check posts to the installer, whatever the user's language.
constexpr char kNoEngineEnglish[] =
    "Cannot connect to Kel Server or Kel Workstation Engine. Make sure either the Kel Server is started or Kel "
    "Workstation Engine is installed.";

// What DllMain would do for the linked-in setup library, the recording installer picked, and
// NODX_DISP_LOAD_ERRS cleared so that a core load failure never shows its own box. Idempotent.
void PrepareProcess();

// The driver description the requests name: registered in odbcinst.ini by DriverRegistration, unique to the
// program so that programs running side by side do not meet.
const char* DriverName();

// Registers DriverName() for its lifetime, as the installer needs before it stores a data source of it.
class DriverRegistration {
public:
    DriverRegistration();
    DriverRegistration(const DriverRegistration&) = delete;
    DriverRegistration& operator=(const DriverRegistration&) = delete;
    bool ok() const { return driver_.ok(); }

private:
    kel::recinst::ScopedDriver driver_;
};

// A double-NUL-terminated attribute list.
std::string Attributes(const std::vector<std::string>& pairs);

// A string of the program's own string table (the setup library's, linked in) in the user's language.
std::wstring SetupText(UINT id);

// One thing the setup core did with an engine library.
struct EngineEvent {
    std::string what;     // "load", "miss", "close", "DBUStart", "DBUStop", "DBUGetVersion", "orbxID"
    std::string library;  // file name, lower case, for load/miss/close
    std::uint32_t arg = 0;     // DBUGetVersion: engine kind; orbxID: operation
    std::uint32_t status = 0;  // the call's status; load/miss: the open's status

    // "DBUGetVersion(5)", "orbxID(26)", "load kelutil.dll", "DBUStart".
    std::string name() const;
};

// What orbxID was handed on its last call, read while the call was made.
struct CoreArguments {
    std::uint32_t operation = 0;
    bool blockZero = false;        // the 128-byte block is all zero
    bool dataZero = false;         // the first 75 bytes of the data buffer are zero
    std::int32_t dataLength = -1;  // the value the length pointer points at
    std::int32_t length = 0;
    bool keyNull = false;
    std::int32_t keyNumber = -1;   // the value the key number pointer points at
    std::int32_t arg8 = -1, arg9 = -1;
    std::uint32_t tag[2] = {};
    bool valueZero = false;        // the identifier's 16-byte value is all zero
};

// Replaces the engine services table for its lifetime. It forwards every service to the real one, notes each
// library load and close, and hands the gates recording stand-ins for DBUStart, DBUStop, DBUGetVersion and
// orbxID that forward to the library's own functions. One at a time.
class EngineRecorder {
public:
    EngineRecorder();
    ~EngineRecorder();
    EngineRecorder(const EngineRecorder&) = delete;
    EngineRecorder& operator=(const EngineRecorder&) = delete;

    const std::vector<EngineEvent>& events() const;
    void clear();

    // The names of the events whose `what` is one of `kinds` (all when empty), in order.
    std::vector<std::string> names(const std::vector<std::string>& kinds = {}) const;
    int count(const std::string& name) const;
    // Every event, one a line, for failure messages.
    std::string describe() const;

    const CoreArguments& lastCoreCall() const;

    // While set, operation 26 answers 0 without reaching the engine core: a core that reports the start of a
    // workstation engine that then does not answer.
    void setStartReportsSuccessOnly(bool on);
};

// A simulated installation registered under the Client install-information key, with the demo database.
kelsim::testing::InstallOptions Installation(const kelsim::EngineSettings& settings, bool withCore);

kelsim::EngineSettings Settings(bool serverRunning, std::uint32_t serverVersion, bool workstationRunning,
                                std::uint32_t workstationVersion, bool workstationStartable);

// True when no install information leads to the utility or the core library (nothing to find by bare name
// either), so that a test of "no engine" really has none.
bool NoEngineReachable();

}  // namespace readytest
