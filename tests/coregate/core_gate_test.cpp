// The engine core call gate against the fake core library: loading, forwarding, the unload rule and its threads,
// the load failure report, and the client identifier record.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "engine/core_gate.h"
#include "engine/logic/client_tag.h"
#include "testsupport/uiauto/uiauto.h"
#include "tests/coregate/core_test_support.h"
#include "tests/eventlog/log_test_support.h"

namespace kel::test {
namespace {

// These tests make calls through the gate with CallOrbxID, answer them from inside this program
// through a core handler, and then compare the recorded calls with what the gate reports about its
// library and its call count. The fixture points the gate at the complete fake library and closes
// it again after each test, so a test starts with nothing loaded and an empty record. Pointers are
// compared as 32-bit words because the fake library records its arguments that way. The tests of
// the box request and of InitClientId use no library and run without the fixture.
std::uint32_t Word(const void* p) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p)); }

// Null pointers are enough here, as the fake library only records its arguments; the status
// depends on the handler.
std::uint16_t Call(std::uint32_t operation) {
    return CallOrbxID(operation, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, 0, nullptr);
}

// Closes the gate's library if it is loaded, through a successful operation 25 that the admin query allows.
void UnloadGate() {
    // Without this check the call below would itself load the library just to close it.
    if (!CoreLibraryLoaded()) return;
    // The default answers are status 0 and a zero first word, which the unload needs. A handler
    // left by the test may also refer to locals that no longer exist.
    SetCoreHandler(nullptr);
    Call(kCoreOperationEndUse);
}

// SetUp clears the record because the unload in the previous TearDown adds calls of its own, the
// detach among them.
class CoreGateTest : public testing::Test {
protected:
    void SetUp() override {
        installs_.Set(0, L"InstallDir", FakeCoreInstall(L"full"));
        SetCoreHandler(nullptr);
        ClearCoreCalls();
    }
    void TearDown() override {
        UnloadGate();
        // UnloadGate returns early when nothing is loaded and then leaves the test's handler in
        // place, so it is dropped here in either case.
        SetCoreHandler(nullptr);
    }

    // The order of the members matters: logDirectory_ is built from the path of logs_ and must go
    // before the folder does.
    InstallInfoSandbox installs_;
    TempFolder logs_{L"coregate"};
    LogDirectoryOverride logDirectory_{logs_.path()};
};

TEST_F(CoreGateTest, ForwardsTheTenArgumentsToTheDecoratedExport) {
    char block[128] = {};
    char data[16] = {};
    std::uint32_t length = 75, keyNumber = 0;
    ClientId client;
    InitClientId(&client, nullptr);
    // The low half of 0xBEEF0123 is the status 0x0123; the upper half stands for garbage in the
    // 32-bit result.
    SetCoreHandler([](std::uint32_t id, const std::uint32_t*) { return id == kFakeOrbx ? 0xBEEF0123u : 0u; });

    const std::uint16_t status = CallOrbxID(26, block, data, &length, 75, nullptr, &keyNumber, -3, 0x7FFF0001, &client);
    EXPECT_EQ(0x0123, status) << "the 16-bit status, without what the library left above it";

    const std::vector<CoreCall> calls = CoreCalls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(kFakeOrbx, calls[0].id) << "orbxID must be resolved by its decorated name";
    // Null becomes the word 0 and -3 becomes 0xFFFFFFFD, the same conversions the fake library
    // applies before recording.
    const std::vector<std::uint32_t> expected = {26, Word(block), Word(data), Word(&length), 75, 0, Word(&keyNumber),
                                                 static_cast<std::uint32_t>(-3), 0x7FFF0001u, Word(&client)};
    EXPECT_EQ(expected, calls[0].args);
    EXPECT_TRUE(CoreLibraryLoaded());
    EXPECT_EQ(0, CoreCallCount());
}

TEST_F(CoreGateTest, OtherStatusesComeBackUnchangedAndKeepTheLibrary) {
    // 8020 is also what the gate gives for a library it can't load, but coming from the library it
    // is an ordinary status. 0xFFFF is the largest value that fits in 16 bits.
    for (std::uint32_t status : {1u, 3012u, 8020u, 0xFFFFu}) {
        SetCoreHandler([status](std::uint32_t, const std::uint32_t*) { return status; });
        EXPECT_EQ(status, Call(7));
    }
    EXPECT_EQ(0u, CountCoreCalls(kFakeAdmin));
    EXPECT_TRUE(CoreModuleMapped());
}

TEST_F(CoreGateTest, SuccessfulOperation25UnloadsWhenTheAdminQuerySaysSo) {
    ASSERT_EQ(0, Call(26));
    ASSERT_TRUE(CoreModuleMapped());
    // Dropping the record of operation 26 makes the indexes below start at operation 25.
    ClearCoreCalls();

    EXPECT_EQ(0, Call(kCoreOperationEndUse));
    const std::vector<CoreCall> calls = CoreCalls();
    ASSERT_EQ(3u, calls.size()) << "orbxID, the admin query, then the unmapping";
    EXPECT_EQ(kFakeOrbx, calls[0].id);
    EXPECT_EQ(kFakeAdmin, calls[1].id) << "the admin query by its decorated name";
    ASSERT_EQ(5u, calls[1].args.size());
    EXPECT_EQ(2u, calls[1].args[0]);
    EXPECT_EQ(0u, calls[1].args[1]);
    EXPECT_EQ(0u, calls[1].args[2]);
    EXPECT_NE(0u, calls[1].args[3]) << "an answer buffer";
    // The detach is reported from the library's DllMain while it is being unmapped, so it is on
    // record before the call returns.
    EXPECT_EQ(kFakeDetach, calls[2].id);
    EXPECT_FALSE(CoreLibraryLoaded());
    EXPECT_FALSE(CoreModuleMapped());

    ClearCoreCalls();
    EXPECT_EQ(0, Call(26)) << "the next call opens the library again";
    EXPECT_EQ(1u, CountCoreCalls(kFakeOrbx));
    EXPECT_TRUE(CoreModuleMapped());
}

TEST_F(CoreGateTest, AdminQueryGetsAnEightByteAnswerBufferAndItsLength) {
    std::uint32_t seenLength = 0;
    SetCoreHandler([&seenLength](std::uint32_t id, const std::uint32_t* args) -> std::uint32_t {
        // The id must be tested before args is read: the detach that follows the query comes with
        // null args.
        if (id != kFakeAdmin) return 0;
        seenLength = *reinterpret_cast<std::uint32_t*>(static_cast<std::uintptr_t>(args[4]));
        auto* answer = reinterpret_cast<std::uint8_t*>(static_cast<std::uintptr_t>(args[3]));
        // Zeroing also sets the first word to 0, which together with status 0 lets the unload go
        // ahead.
        std::memset(answer, 0, 8);  // the whole buffer must be writable
        return 0;
    });
    EXPECT_EQ(0, Call(kCoreOperationEndUse));
    EXPECT_EQ(8u, seenLength);
    EXPECT_FALSE(CoreLibraryLoaded());
}

// An unload needs three things: operation 25 returns 0, the query returns 0, and the first word of
// its answer is 0. Each case breaks one of them. With status 5 the query isn't even made, so
// adminCalls is 0; the other two cases get as far as the query.
TEST_F(CoreGateTest, LibraryStaysWhenOperation25FailsOrTheQueryForbids) {
    struct Case {
        const char* what;
        std::uint32_t orbxStatus, adminStatus, firstWord;
        std::size_t adminCalls;
    };
    const Case cases[] = {
        {"operation 25 failed", 5, 0, 0, 0},
        {"admin query failed", 0, 1, 0, 1},
        {"library still in use", 0, 0, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearCoreCalls();
        SetCoreHandler([&c](std::uint32_t id, const std::uint32_t* args) -> std::uint32_t {
            // Everything else is taken for the admin query. That holds only while no case unloads,
            // as a detach would arrive here with null args.
            if (id == kFakeOrbx) return c.orbxStatus;
            *reinterpret_cast<std::uint32_t*>(static_cast<std::uintptr_t>(args[3])) = c.firstWord;
            return c.adminStatus;
        });
        EXPECT_EQ(c.orbxStatus, Call(kCoreOperationEndUse));
        EXPECT_EQ(c.adminCalls, CountCoreCalls(kFakeAdmin));
        EXPECT_TRUE(CoreLibraryLoaded());
        EXPECT_TRUE(CoreModuleMapped());
        EXPECT_EQ(0, CoreCallCount());
    }
}

TEST_F(CoreGateTest, OtherOperationsNeverQueryOrUnload) {
    // 24 and 26 are the neighbours of operation 25. All three return 0, so success alone must not
    // start the query.
    for (std::uint32_t operation : {24u, 26u, 0u}) EXPECT_EQ(0, Call(operation));
    EXPECT_EQ(0u, CountCoreCalls(kFakeAdmin));
    EXPECT_TRUE(CoreModuleMapped());
}

// The second thread is held inside operation 26 while this thread runs operation 25, which makes
// the overlap certain instead of a matter of timing.
TEST_F(CoreGateTest, Operation25WhileAnotherCallIsInFlightKeepsTheLibrary) {
    HANDLE inside = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetCoreHandler([&](std::uint32_t id, const std::uint32_t* args) -> std::uint32_t {
        // Only operation 26 blocks; operation 25 and its query go on to the default answer. The
        // 30-second limit keeps a failed test from hanging for good.
        if (id == kFakeOrbx && args[0] == 26) {
            SetEvent(inside);
            WaitForSingleObject(release, 30000);
        }
        return DefaultCoreAnswer(id, args);
    });
    // A start value other than 0 shows that the thread really stored its status.
    std::uint16_t otherStatus = 0xFFFF;
    std::thread other([&] { otherStatus = Call(26); });
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(inside, 30000));
    EXPECT_EQ(1, CoreCallCount()) << "the blocked call is in flight";

    EXPECT_EQ(0, Call(kCoreOperationEndUse));
    EXPECT_EQ(1u, CountCoreCalls(kFakeAdmin)) << "the query is made, but the count keeps the library";
    EXPECT_TRUE(CoreLibraryLoaded());
    EXPECT_TRUE(CoreModuleMapped());

    SetEvent(release);
    other.join();
    EXPECT_EQ(0, otherStatus);
    EXPECT_TRUE(CoreLibraryLoaded()) << "only operation 25 unloads";
    EXPECT_EQ(0, CoreCallCount());
    // The earlier operation 25 isn't remembered when the blocked call ends, so a new one on the
    // idle gate has to do the unload.
    EXPECT_EQ(0, Call(kCoreOperationEndUse));
    EXPECT_FALSE(CoreModuleMapped());
    CloseHandle(inside);
    CloseHandle(release);
}

// Half of the 1200 calls are operation 25, so unloads compete with running calls and with new
// loads. The handler counts the calls inside it, and a detach that finds this count above zero
// means that the library went too early.
TEST_F(CoreGateTest, ManyThreadsNeverLoseTheLibraryUnderARunningCall) {
    std::atomic<int> inFlight{0};
    std::atomic<int> unmappedInUse{0};
    std::atomic<int> wrongStatus{0};
    SetCoreHandler([&](std::uint32_t id, const std::uint32_t* args) -> std::uint32_t {
        if (id == kFakeDetach) {
            if (inFlight.load() != 0) ++unmappedInUse;
            return 0;
        }
        if (id != kFakeOrbx) return DefaultCoreAnswer(id, args);
        ++inFlight;
        if (!CoreLibraryLoaded()) ++unmappedInUse;
        // Operations 0, 3 and 6 stay inside for about a millisecond, which widens the overlap; the
        // others only yield.
        Sleep(args[0] % 3 == 0 ? 1 : 0);
        --inFlight;
        return args[0] == kCoreOperationEndUse ? 0 : args[0] + 100;
    });
    constexpr int kThreads = 8, kCalls = 150;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kCalls; ++i) {
                // Neighbouring threads alternate in opposite phase. With t = 1 and i = 2 the sum
                // is odd, so operation 2 runs and must return 102; at i = 3 the same thread runs
                // operation 25 and must return 0.
                const std::uint32_t operation = (i + t) % 2 == 0 ? kCoreOperationEndUse : static_cast<std::uint32_t>(i % 7);
                const std::uint16_t expected = operation == kCoreOperationEndUse ? 0 : operation + 100;
                if (Call(operation) != expected) ++wrongStatus;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(0, unmappedInUse.load()) << "the library went while a call was running";
    EXPECT_EQ(0, wrongStatus.load());
    EXPECT_EQ(0, CoreCallCount());
    // Whether some operation 25 found the gate idle during the run depends on the scheduler; once the threads
    // are done, one must.
    EXPECT_EQ(0, Call(kCoreOperationEndUse));
    // The record isn't cleared after the threads, so unloads during the run count here too.
    EXPECT_GT(CountCoreCalls(kFakeDetach), 0u) << "an operation 25 on an idle gate left the library loaded";
    EXPECT_FALSE(CoreLibraryLoaded());
}

TEST_F(CoreGateTest, MissingLibraryGives8020AndLogsOneLinePerCall) {
    installs_.Set(0, L"InstallDir", FakeCoreInstall(L"none"));
    uiauto::Session boxes;  // no box is expected
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(kCoreNotLoadable, Call(26));
        EXPECT_EQ(static_cast<std::size_t>(i), CountLoadFailureLines(logs_.path() + L"\\kel.log")) << "after call " << i;
    }
    EXPECT_FALSE(CoreLibraryLoaded());
    // A failed open must give its count back, or no later operation 25 could find the gate idle.
    EXPECT_EQ(0, CoreCallCount());
    EXPECT_TRUE(boxes.finish());
    EXPECT_TRUE(boxes.seen().empty()) << "no box without NODX_DISP_LOAD_ERRS";

    installs_.Set(0, L"InstallDir", FakeCoreInstall(L"full"));
    EXPECT_EQ(0, Call(26)) << "each call tries the open again";
}

TEST_F(CoreGateTest, MissingLibraryShowsTheMessageWhenTheVariableIsDefined) {
    installs_.Set(0, L"InstallDir", FakeCoreInstall(L"none"));
    // An empty string defines the variable with no content; only a null pointer removes it.
    for (const char* value : {"1", ""}) {
        SCOPED_TRACE(testing::Message() << "NODX_DISP_LOAD_ERRS=\"" << value << "\"");
        ASSERT_TRUE(SetEnvironmentVariableA("NODX_DISP_LOAD_ERRS", value));
        uiauto::Session boxes;
        // One expectation per call, set beforehand, because a message box holds its caller until
        // it is answered.
        boxes.expectMessageBox().caption(std::string("ZUL")).answer(IDOK);
        boxes.expectMessageBox().caption(std::string("ZUL")).answer(IDOK);
        EXPECT_EQ(kCoreNotLoadable, Call(26));
        EXPECT_EQ(kCoreNotLoadable, Call(26));
        EXPECT_TRUE(boxes.finish());
        ASSERT_EQ(2u, boxes.seen().size());
        for (const uiauto::Seen& box : boxes.seen()) {
            EXPECT_EQ(L"ORBXIfc: Returning Status: 8020", box.text);
            EXPECT_EQ(uiauto::Icon::None, box.icon);
            EXPECT_EQ(std::vector<int>{IDOK}, box.buttons);
            EXPECT_EQ(nullptr, box.owner);
        }
    }
    // The environment belongs to the whole process, so a variable left behind would bring up boxes
    // in later tests.
    SetEnvironmentVariableA("NODX_DISP_LOAD_ERRS", nullptr);
    // Two values with two calls each: showing the box doesn't replace the log line.
    EXPECT_EQ(4u, CountLoadFailureLines(logs_.path() + L"\\kel.log"));
}

// GetEnvironmentVariable returns 0 for an empty variable as well as for an undefined one, and only
// the last error tells them apart. Each case therefore runs with both earlier errors, so that a
// stale one can't decide the result.
TEST(LoadErrorsBox, DefinedVariableOfAnyValueAsksForTheBoxWhateverTheLastError) {
    struct Case {
        const char* value;  // null: not defined
        bool requested;
    };
    const Case cases[] = {{nullptr, false}, {"1", true}, {"", true}, {"no", true}};
    for (const Case& c : cases) {
        for (DWORD earlier : {static_cast<DWORD>(ERROR_SUCCESS), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND)}) {
            SCOPED_TRACE(testing::Message() << "NODX_DISP_LOAD_ERRS=" << (c.value ? c.value : "(undefined)")
                                            << ", last error before " << earlier);
            ASSERT_TRUE(SetEnvironmentVariableA("NODX_DISP_LOAD_ERRS", c.value) || c.value == nullptr);
            // This comes after the variable is set, since that call can change the last error
            // itself.
            SetLastError(earlier);
            EXPECT_EQ(c.requested, LoadErrorsBoxRequested());
        }
    }
    SetEnvironmentVariableA("NODX_DISP_LOAD_ERRS", nullptr);
}

TEST(InitClientId, FillsTheTagZerosAndTheValue) {
    ClientId record;
    // The 0xCC filling exposes any byte that InitClientId leaves unwritten.
    std::memset(&record, 0xCC, sizeof record);
    std::uint8_t value[16];
    // The values 1 to 16 all differ, so a shifted or reordered copy shows up.
    for (int i = 0; i < 16; ++i) value[i] = static_cast<std::uint8_t>(i + 1);
    EXPECT_EQ(0, InitClientId(&record, value));
    std::uint8_t expected[32] = {};
    std::memcpy(expected, &kel::kClientTagWord0, 4);
    std::memcpy(expected + 4, &kel::kClientTagWord1, 4);
    std::memcpy(expected + 16, value, 16);
    EXPECT_EQ(0, std::memcmp(expected, &record, 32)) << "tag, eight zero bytes, then the value";

    std::memset(&record, 0xCC, sizeof record);
    EXPECT_EQ(0, InitClientId(&record, nullptr));
    std::memset(expected + 16, 0, 16);
    EXPECT_EQ(0, std::memcmp(expected, &record, 32)) << "a null value leaves the last 16 bytes zero";
}

TEST(InitClientId, NullRecordGivesOne) { EXPECT_EQ(1, InitClientId(nullptr, nullptr)); }

}  // namespace
}  // namespace kel::test
