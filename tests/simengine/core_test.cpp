// kelcore.dll of the simulated engine: its decorated exports, the client tag check, operation 26 starting the
// workstation engine for the kind-5 version query, and operation 25 with the use query.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <memory>

#include "simengine/include/kelsim/client_tag.h"
#include "simengine/include/kelsim/status.h"
#include "simengine/logic/bytes.h"
#include "simengine/testing/simengine_fixture.h"
#include "tests/simengine/sim_client.h"

using kelsim::testing::InstallOptions;
using kelsim::testing::SimulatedEngine;

namespace {

// Drives kelcore.dll through its two exports and uses kelutil.dll as the independent witness of
// whether the workstation engine is up. A ClientId is a zeroed 32-byte record with the tag words
// at offsets 0 and 4, valid by default and spoiled on purpose in the refusal test. A test first
// calls Install with the engine settings it needs, then sends operation 26 to open a use and 25 to
// end one. Kind5Version shows the effect from outside the core, and ExpectUse reads the core's own
// count.
struct ClientId {
    std::uint8_t bytes[32] = {};
    ClientId(std::uint32_t tag0 = kelsim::kClientTagWord0, std::uint32_t tag1 = kelsim::kClientTagWord1) {
        kelsim::PutU32(bytes, tag0);
        kelsim::PutU32(bytes + 4, tag1);
    }
};

class CoreTest : public ::testing::Test {
 protected:
    // Called by the test body, not by SetUp, because the settings differ from test to test. The
    // server engine is off throughout, so the workstation engine is the one under test.
    void Install(bool startable, bool workstationRunning = false, std::uint32_t version = 9) {
        InstallOptions options;
        options.settings.serverRunning = false;
        options.settings.workstationRunning = workstationRunning;
        options.settings.workstationStartable = startable;
        options.settings.workstationVersion = version;
        // Has to come before both loads: the paths of kelutil.dll and kelcore.dll come from this
        // object.
        engine_ = std::make_unique<SimulatedEngine>(options);
        ASSERT_TRUE(engine_->installed()) << simtest::Narrow(engine_->error());
        ASSERT_TRUE(utility_.load(engine_->utilityPath()));
        core_.reset(::LoadLibraryW(engine_->corePath().c_str()));
        ASSERT_TRUE(core_.valid());
        // The number after @ is the stdcall argument size in bytes: ten arguments of 4 bytes give
        // 40 here, and five give 20 for the admin export.
        orbx_ = simtest::Resolve<simtest::OrbxIdFn>(core_.get(), "_orbxID@40");
        admin_ = simtest::Resolve<simtest::AdminFn>(core_.get(), "_OrbxidAdmin@20");
        ASSERT_TRUE(orbx_ && admin_) << "decorated exports of kelcore.dll";
    }

    // The modules go before the installation they were loaded from, because Windows does not
    // delete the file of a DLL that is still mapped. A test that has already reset core_ loses
    // nothing by the second reset.
    void TearDown() override {
        core_.reset();
        utility_.module.reset();
        engine_.reset();
    }

    // The call the setup library's readiness check makes.
    std::uint16_t Operation(std::uint32_t operation, void* clientId) {
        // The buffers are new for each call, so whatever carries over between two operations is
        // state inside the core. Callers vary just the operation and the client record.
        std::uint8_t block[128] = {};
        std::vector<std::uint8_t> data(57000, 0);
        std::uint32_t length = 75;
        std::uint32_t zero = 0;
        return orbx_(operation, block, data.data(), &length, 75, nullptr, &zero, 0, 0, clientId);
    }

    // The version is taken from offset 4 even when the status is bad; the record starts zeroed, so
    // read the status first.
    std::uint16_t Kind5Version(std::uint32_t& version) {
        std::uint8_t record[20] = {};
        const std::uint16_t status = utility_.getVersion(-1, 5, 0, 20, record);
        version = kelsim::GetU32(record + 4);
        return status;
    }

    // The caller passes its own line, since a failure in here would otherwise report a line of
    // this helper for every call.
    void ExpectUse(std::uint32_t uses, std::uint32_t running, int line) {
        SCOPED_TRACE(testing::Message() << "use query checked at line " << line);
        std::uint8_t answer[8] = {};
        std::uint32_t length = 8;
        // Request 2 fills two 32-bit words: open uses at offset 0, and at offset 4 whether this
        // core keeps the engine running.
        ASSERT_EQ(0, admin_(2, nullptr, 0, answer, &length));
        EXPECT_EQ(8u, length);
        EXPECT_EQ(uses, kelsim::GetU32(answer)) << "open uses";
        EXPECT_EQ(running, kelsim::GetU32(answer + 4)) << "workstation engine kept running";
    }

    std::unique_ptr<SimulatedEngine> engine_;
    simtest::Utility utility_;
    kel::UniqueHModule core_;
    simtest::OrbxIdFn orbx_ = nullptr;
    simtest::AdminFn admin_ = nullptr;
};

TEST_F(CoreTest, ExportsOnlyTheDecoratedNames) {
    Install(true);
    EXPECT_EQ(nullptr, ::GetProcAddress(core_.get(), "orbxID"));
    EXPECT_EQ(nullptr, ::GetProcAddress(core_.get(), "OrbxidAdmin"));
}

// A single flipped bit, a zero word and swapped words are refused alike, as is a null record. The
// installation may start the engine here, so an inactive engine afterwards shows that the refusal
// came before any start.
TEST_F(CoreTest, RecordWithoutTheAgreedTagIsRefused) {
    Install(true);
    struct Case {
        const char* what;
        std::uint32_t tag0, tag1;
    } cases[] = {
        {"first word wrong", kelsim::kClientTagWord0 ^ 1, kelsim::kClientTagWord1},
        {"second word wrong", kelsim::kClientTagWord0, 0},
        {"words swapped", kelsim::kClientTagWord1, kelsim::kClientTagWord0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ClientId id(c.tag0, c.tag1);
        EXPECT_EQ(kelsim::kStatusClientRefused, Operation(26, id.bytes));
    }
    EXPECT_EQ(kelsim::kStatusClientRefused, Operation(26, nullptr));
    std::uint32_t version = 0;
    EXPECT_EQ(kelsim::kStatusEngineInactive, Kind5Version(version)) << "a refused call started the engine";
    ExpectUse(0, 0, __LINE__);
}

// Uses go 0, 1, 2, 1, 0. The second 26 adds a use without a second engine, the first 25 leaves
// version 9 readable, and the last 25 stops the engine. One more 25 finds no use to end and gets
// kStatusNotAttached.
TEST_F(CoreTest, Operation26StartsTheWorkstationEngineUntilTheLastUseEnds) {
    Install(true, false, 9);
    ClientId id;
    std::uint32_t version = 0;
    ASSERT_EQ(kelsim::kStatusEngineInactive, Kind5Version(version));
    ASSERT_EQ(0, Operation(26, id.bytes));
    ASSERT_EQ(0, Kind5Version(version)) << "kind 5 after operation 26";
    EXPECT_EQ(9u, version);
    ExpectUse(1, 1, __LINE__);
    ASSERT_EQ(0, Operation(26, id.bytes));
    ExpectUse(2, 1, __LINE__);
    ASSERT_EQ(0, Operation(25, id.bytes));
    ExpectUse(1, 1, __LINE__);
    EXPECT_EQ(0, Kind5Version(version)) << "one use still open";
    ASSERT_EQ(0, Operation(25, id.bytes));
    ExpectUse(0, 0, __LINE__);
    EXPECT_EQ(kelsim::kStatusEngineInactive, Kind5Version(version)) << "the last use ended";
    EXPECT_EQ(kelsim::kStatusNotAttached, Operation(25, id.bytes));
}

// A failed start must not leave a use behind, so the count is still 0.
TEST_F(CoreTest, Operation26FailsWhenTheInstallationMayNotStartIt) {
    Install(false);
    ClientId id;
    EXPECT_EQ(kelsim::kStatusWorkstationUnavailable, Operation(26, id.bytes));
    std::uint32_t version = 0;
    EXPECT_EQ(kelsim::kStatusEngineInactive, Kind5Version(version));
    ExpectUse(0, 0, __LINE__);
}

// Joining needs no permission to start. The use counts as 1, but the running word stays 0 because
// this core did not start the engine; version 13 is that of the engine already there.
TEST_F(CoreTest, Operation26JoinsAWorkstationEngineThatRunsAlready) {
    Install(false, true, 13);
    ClientId id;
    EXPECT_EQ(0, Operation(26, id.bytes));
    ExpectUse(1, 0, __LINE__);
    std::uint32_t version = 0;
    EXPECT_EQ(0, Kind5Version(version));
    EXPECT_EQ(13u, version);
}

// No operation 25 is sent: the open use has to end with the module. orbx_ and admin_ point into
// unloaded code after the reset and must not be called.
TEST_F(CoreTest, UnloadingTheCoreStopsTheEngineItStarted) {
    Install(true);
    ClientId id;
    ASSERT_EQ(0, Operation(26, id.bytes));
    core_.reset();
    std::uint32_t version = 0;
    EXPECT_EQ(kelsim::kStatusEngineInactive, Kind5Version(version));
}

// A length of 7 is one byte short of the answer. The 0xCD fill shows that nothing was written, and
// the length comes back unchanged.
TEST_F(CoreTest, AdminQueryChecksItsArguments) {
    Install(true);
    std::uint8_t answer[8];
    std::memset(answer, 0xCD, sizeof answer);
    std::uint32_t length = 7;
    EXPECT_EQ(kelsim::kStatusBufferTooShort, admin_(2, nullptr, 0, answer, &length));
    EXPECT_EQ(7u, length);
    EXPECT_EQ(0xCD, answer[0]);
    length = 8;
    // The length is now sufficient, so the request number 3 is the one thing left to refuse.
    EXPECT_EQ(kelsim::kStatusInvalidOperation, admin_(3, nullptr, 0, answer, &length));
    EXPECT_EQ(kelsim::kStatusBufferTooShort, admin_(2, nullptr, 0, answer, nullptr));
    ClientId id;
    EXPECT_EQ(kelsim::kStatusInvalidOperation, Operation(7, id.bytes));
}

}  // namespace
