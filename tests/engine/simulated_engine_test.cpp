// The engine access against the simulated engine, found through its install information as a real one would be.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/database_info.h"
#include "engine/utility_gate.h"
#include "simengine/testing/simengine_fixture.h"
#include "tests/engine/engine_test_support.h"

namespace kel::test {
namespace {

// Runs the engine calls end to end against a simulated engine that publishes its own install
// information. The fixture sandboxes the install keys, lays out a server engine of version 9 and
// unloads the utility gate, so the first call in a test has to find and open the library anew. The
// gate's load state is shared by the whole process, which is why it is dropped both before and
// after a test. The tests then follow a request through version query, creation, listing,
// description, and stop with reopening.
constexpr std::uint16_t kServer = 1;
constexpr std::uint16_t kWorkstation = 5;

// Only the server kind runs here. Tests that need the workstation kind start from these settings
// and swap the two running flags.
kelsim::testing::InstallOptions ServerOfVersion(std::uint32_t version) {
    kelsim::testing::InstallOptions options;
    options.registerKeys = true;
    options.settings.serverRunning = true;
    options.settings.serverVersion = version;
    options.settings.workstationRunning = false;
    return options;
}

class SimulatedEngineTest : public ::testing::Test {
 protected:
    InstallKeySandbox keys;  // no other installation's keys get in the way
    // Declared after the key sandbox, so its keys are registered once the sandbox is in place and
    // it is destroyed before the sandbox puts the old keys back.
    kelsim::testing::SimulatedEngine engine{ServerOfVersion(9)};

    void SetUp() override {
        // A fatal failure in SetUp makes the framework skip the test body, so no test runs against
        // a half-made installation.
        ASSERT_TRUE(engine.installed()) << "simulated installation not laid out";
        UnloadUtilityGate();
    }
    void TearDown() override { UnloadUtilityGate(); }

    // Copies the four bytes at offset 4 of the 20-byte answer. The copy happens whatever the
    // status is, so *version is overwritten on failure too and callers must look at the status
    // first.
    static std::uint32_t Version(std::uint16_t kind, std::uint32_t* version) {
        std::uint8_t record[20] = {};
        const std::uint32_t status = CallDBUGetVersion(-1, kind, 0, sizeof record, record);
        std::memcpy(version, record + 4, sizeof *version);
        return status;
    }

    // Asks for the count first, then for that many fixed-width name fields. With a count of 2 the
    // buffer holds 2 * kNameFieldSize bytes, and the loop cuts it at offsets 0 and kNameFieldSize.
    // Names shorter than the field end at their null, while a full-width one is bounded by
    // strnlen.
    std::vector<std::string> Names() {
        std::uint32_t count = 0;
        EXPECT_EQ(0u, GetDatabaseCount(-1, kServer, &count));
        std::vector<char> buffer(count * kNameFieldSize + 1, 0);
        // Goes in as the room available and comes back as the bytes filled.
        std::uint32_t length = count * kNameFieldSize;
        EXPECT_EQ(0u, GetDatabaseNames(-1, kServer, &length, buffer.data()));
        EXPECT_EQ(count * kNameFieldSize, length);
        std::vector<std::string> names;
        for (std::uint32_t at = 0; at + kNameFieldSize <= length; at += kNameFieldSize)
            names.emplace_back(buffer.data() + at, strnlen(buffer.data() + at, kNameFieldSize));
        return names;
    }
};

const std::uint8_t kNoOptions[10] = {};

TEST_F(SimulatedEngineTest, VersionQueriesAnswerForTheRunningKind) {
    std::uint32_t version = 0;
    EXPECT_EQ(0u, Version(kServer, &version));
    EXPECT_EQ(9u, version);
    EXPECT_NE(0u, Version(kWorkstation, &version)) << "no workstation engine runs";

    // These are fresh settings, so the data directory of the engine already laid out has to be
    // carried over. The one version field, 13, is reported by whichever kind is running.
    kelsim::EngineSettings settings = ServerOfVersion(13).settings;
    settings.dataDirectory = kelsim::testing::SimulatedEngine::ToAnsi(engine.dataDir());
    settings.serverRunning = false;
    settings.workstationRunning = true;
    ASSERT_TRUE(engine.applySettings(settings));
    EXPECT_NE(0u, Version(kServer, &version));
    EXPECT_EQ(0u, Version(kWorkstation, &version));
    EXPECT_EQ(13u, version);
}

TEST_F(SimulatedEngineTest, CreateListAndDescribeADatabase) {
    const std::string dictionary = kelsim::testing::SimulatedEngine::ToAnsi(engine.makeFolder(L"orders_dict"));
    // The same folder twice gives a location list of 2n + 1 characters against n for the
    // dictionary, so swapped lengths would show.
    const std::string locations = dictionary + ";" + dictionary;
    ASSERT_EQ(0u, CreateDatabase(-1, kServer, "Orders", kNoOptions, static_cast<std::uint32_t>(dictionary.size()),
                                 dictionary.c_str(), static_cast<std::uint32_t>(locations.size()), locations.c_str()));

    const std::vector<std::string> names = Names();
    EXPECT_NE(names.end(), std::find(names.begin(), names.end(), "Orders"));
    EXPECT_NE(names.end(), std::find(names.begin(), names.end(), "quorvantasysdb"));

    // The name is both input and output, so it needs a writable buffer.
    char name[513] = "ORDERS";
    std::uint8_t options[10] = {};
    char dictionaryOut[256] = {};
    char locationsOut[513] = {};
    // Both lengths enter as buffer sizes, 256 and 513, and return as text lengths without the
    // terminator.
    std::uint32_t dictionaryLength = sizeof dictionaryOut;
    std::uint32_t locationsLength = sizeof locationsOut;
    ASSERT_EQ(0u, GetDatabaseInfo(-1, kServer, name, options, &dictionaryLength, dictionaryOut, &locationsLength,
                                  locationsOut));
    EXPECT_STREQ("Orders", name) << "the engine's spelling comes back";
    EXPECT_EQ(dictionary, dictionaryOut);
    EXPECT_EQ(locations, locationsOut);
    EXPECT_EQ(dictionary.size(), dictionaryLength);
    EXPECT_EQ(locations.size(), locationsLength);

    char missing[513] = "NoSuchDatabase";
    // The successful call above replaced both lengths, so they are set back before checking that a
    // failure leaves them alone.
    dictionaryLength = sizeof dictionaryOut;
    locationsLength = sizeof locationsOut;
    EXPECT_NE(0u, GetDatabaseInfo(-1, kServer, missing, options, &dictionaryLength, dictionaryOut, &locationsLength,
                                  locationsOut));
    EXPECT_EQ(sizeof dictionaryOut, dictionaryLength) << "a failed request changes nothing";
}

TEST_F(SimulatedEngineTest, CreateStatusesComeFromTheEngine) {
    const std::string dictionary = kelsim::testing::SimulatedEngine::ToAnsi(engine.makeFolder(L"first_dict"));
    const std::string other = kelsim::testing::SimulatedEngine::ToAnsi(engine.makeFolder(L"second_dict"));
    // One folder serves as both dictionary and only location, leaving name and path as the two
    // things that vary.
    const auto create = [](const char* name, const std::string& dict) {
        return CreateDatabase(-1, kServer, name, kNoOptions, static_cast<std::uint32_t>(dict.size()), dict.c_str(),
                              static_cast<std::uint32_t>(dict.size()), dict.c_str());
    };
    ASSERT_EQ(0u, create("Sales", dictionary));
    // A second existing folder is used, so the name clash is the only ground for refusal.
    EXPECT_EQ(2303u, create("SALES", other)) << "names are unique ignoring letter case";
    EXPECT_EQ(2305u, create("Stock", dictionary + "\\no\\such\\folder")) << "the dictionary path must exist";
}

TEST_F(SimulatedEngineTest, StopUnloadsAndTheNextRequestReopens) {
    EXPECT_EQ(0u, CallDBUStart(nullptr));
    EXPECT_TRUE(UtilityLibraryLoaded());
    EXPECT_EQ(0u, CallDBUStop(nullptr));
    EXPECT_FALSE(UtilityLibraryLoaded());
    std::uint32_t count = 0;
    // No start call is needed: the request itself goes through the gate, which opens the library
    // again.
    EXPECT_EQ(0u, GetDatabaseCount(-1, kServer, &count));
    EXPECT_GE(count, 1u) << "the system database is always there";
    EXPECT_TRUE(UtilityLibraryLoaded());
}

}  // namespace
}  // namespace kel::test
