// The engine utility gate against the recording utility library: lazy load, forwarding, 8005, unload and reopen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/install_info.h"
#include "engine/utility_gate.h"
#include "tests/engine/engine_test_support.h"

namespace kel::test {
namespace {

// Checks the gate with a fake library that records the id and arguments of calls and returns a
// status chosen by a handler, while the recorded services log library opens, symbol lookups and
// closes. The gate's load count and the entry points in UtilityFunctionTable are process-wide, so
// the fixture unloads the gate and empties both recorders before a test. The tests then take the
// gate through loading, forwarding, refusal, stopping and reopening, often clearing a recorder
// midway so that the next checks see only the latest step.
constexpr std::uint32_t kPointer = 0x00123450;  // any address: the library only sees and reports it

// A gate whose library is found in the Client installation, unloaded before and after each test.
class UtilityGateTest : public ::testing::Test {
 protected:
    InstallKeySandbox keys;
    RecordedServices services;

    void SetUp() override {
        // Comes before services.Clear() so that closing a leftover library is not counted in the
        // test's own records.
        UnloadUtilityGate();
        keys.Set(KT_ROOT_LOCAL_MACHINE, kInstallClient, kInstallDirValue, FakeUtilityInstall());
        // With no handler set the fake library answers 0, which the plain start and stop tests
        // rely on.
        SetFakeUtilityHandler(nullptr);
        FakeUtilityCalls().clear();
        services.Clear();
    }
    void TearDown() override {
        // A test's handler may hold a reference to a local variable that is gone by now, so it is
        // dropped before anything else can call the library.
        SetFakeUtilityHandler(nullptr);
        UnloadUtilityGate();
    }

    // Goes through uintptr_t so that the 32-bit value is brought to pointer width before the cast.
    static void* Ptr(std::uint32_t value) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(value)); }

    // Keeps the lookups in the order they were made, so comparing the list checks order and
    // repeats as well as names.
    std::vector<std::wstring> SymbolsAsked() const {
        std::vector<std::wstring> out;
        for (const ServiceCall& c : services.Of("symbol")) out.push_back(c.text);
        return out;
    }
};

TEST_F(UtilityGateTest, FirstCallLoadsAndResolvesPlainNamesOnly) {
    EXPECT_FALSE(UtilityLibraryLoaded());
    EXPECT_EQ(0u, CallDBUStart(nullptr));
    EXPECT_TRUE(UtilityLibraryLoaded());
    EXPECT_EQ(1, UtilityLoadCount());
    const std::vector<std::wstring> plain = {L"DBUGetInfo", L"DBUSetInfo", L"DBUGetVersion", L"DBUConnect",
                                             L"DBUDisconnect", L"DBUStart", L"DBUStop", L"KxListDSNs"};
    EXPECT_EQ(plain, SymbolsAsked()) << "every entry resolved once, in table order, by its plain name";
    for (std::size_t i = 0; i < kUtilityFunctionCount; ++i)
        EXPECT_NE(nullptr, UtilityFunctionTable[i].entryPoint) << "entry " << i;
    // Exactly one recorded call shows that loading and resolving run no library function of their
    // own.
    ASSERT_EQ(1u, FakeUtilityCalls().size());
    EXPECT_EQ(static_cast<std::uint32_t>(kDBUStart), FakeUtilityCalls()[0].id);

    services.Clear();
    CallDBUGetVersion(-1, 1, 0, 20, nullptr);
    EXPECT_TRUE(services.Of("open").empty()) << "a loaded gate opens nothing";
    EXPECT_TRUE(SymbolsAsked().empty());
}

TEST_F(UtilityGateTest, TableCarriesDecoratedNamesAndEndsAtEight) {
    // The byte count is four per argument: DBUGetInfo takes seven, giving 28 and the decorated
    // name "_DBUGetInfo@28".
    const struct {
        const wchar_t* plain;
        int argumentBytes;
    } expected[] = {{L"DBUGetInfo", 28}, {L"DBUSetInfo", 20}, {L"DBUGetVersion", 20}, {L"DBUConnect", 16},
                    {L"DBUDisconnect", 4}, {L"DBUStart", 4}, {L"DBUStop", 4}, {L"KxListDSNs", 16}};
    // Counts across nine slots, yet the answer must be eight, because the ninth is the end entry.
    // This is an ASSERT since the loop below indexes by that size.
    ASSERT_EQ(8u, CountTableEntries(UtilityFunctionTable, kUtilityFunctionCount + 1));
    for (std::size_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(i, UtilityFunctionTable[i].id);
        EXPECT_STREQ(expected[i].plain, UtilityFunctionTable[i].plainName);
        const std::wstring decorated =
            L"_" + std::wstring(expected[i].plain) + L"@" + std::to_wstring(expected[i].argumentBytes);
        EXPECT_STREQ(decorated.c_str(), UtilityFunctionTable[i].decoratedName);
    }
    EXPECT_EQ(nullptr, UtilityFunctionTable[8].entryPoint);
}

TEST_F(UtilityGateTest, WrappersPassArgumentsUnchanged) {
    struct Case {
        const char* wrapper;
        std::function<std::uint32_t()> call;
        std::uint32_t id;
        // The recorder keeps raw 32-bit words, so a server handle of -1 is expected as 0xFFFFFFFF.
        // The neighbouring values 813 and 814, and kPointer and kPointer + 8, differ so that
        // swapped arguments are noticed.
        std::vector<std::uint32_t> args;
    } cases[] = {
        {"CallDBUGetInfo", [] { return CallDBUGetInfo(-1, 25, 4116, 813, Ptr(kPointer), 814, Ptr(kPointer + 8)); },
         kDBUGetInfo, {0xFFFFFFFF, 25, 4116, 813, kPointer, 814, kPointer + 8}},
        {"CallDBUSetInfo", [] { return CallDBUSetInfo(-1, 5, 4166, 37, Ptr(kPointer)); },
         kDBUSetInfo, {0xFFFFFFFF, 5, 4166, 37, kPointer}},
        {"CallDBUGetVersion", [] { return CallDBUGetVersion(-1, 1, 0, 20, Ptr(kPointer)); },
         kDBUGetVersion, {0xFFFFFFFF, 1, 0, 20, kPointer}},
        {"CallDBUStart", [] { return CallDBUStart(Ptr(kPointer)); }, kDBUStart, {kPointer}},
        {"CallDBUStart with 0", [] { return CallDBUStart(nullptr); }, kDBUStart, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wrapper);
        FakeUtilityCalls().clear();
        // A non-zero status that fits in 16 bits must come back from the wrapper as it is.
        SetFakeUtilityHandler([](std::uint32_t, const std::uint32_t*) { return 0x2303u; });
        EXPECT_EQ(0x2303u, c.call());
        ASSERT_EQ(1u, FakeUtilityCalls().size());
        EXPECT_EQ(c.id, FakeUtilityCalls()[0].id);
        EXPECT_EQ(c.args, FakeUtilityCalls()[0].args);
    }
}

TEST_F(UtilityGateTest, StatusIsWidenedWithoutSignExtension) {
    // Only the low 16 bits count and the upper half becomes zero: 0xABCD0000 gives 0, 0xFFFF8005
    // gives 0x8005, and 0x8001 must not turn into 0xFFFF8001.
    struct Case {
        std::uint32_t returned;  // what the library leaves in the result register
        std::uint32_t expected;
    } cases[] = {{0, 0}, {290, 290}, {0x8001, 0x8001}, {0xFFFF, 0xFFFF}, {0xABCD0000, 0}, {0xFFFF8005, 0x8005}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.returned));
        // Captures the loop's case by reference, so a new handler is set in each round.
        SetFakeUtilityHandler([&](std::uint32_t, const std::uint32_t*) { return c.returned; });
        EXPECT_EQ(c.expected, CallDBUGetInfo(-1, 1, 4115, 2, nullptr, 2, nullptr));
        EXPECT_EQ(c.expected, CallDBUGetVersion(-1, 1, 0, 20, nullptr));
        EXPECT_EQ(c.expected, CallDBUSetInfo(-1, 1, 4166, 0, nullptr));
        EXPECT_EQ(c.expected, CallDBUStart(nullptr));
    }
}

TEST_F(UtilityGateTest, MissingLibraryGives8005AndRetriesEveryCall) {
    // Refuses whatever path is tried, so no fallback location can supply the library.
    services.refuseOpen = [](const std::wstring&) { return true; };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("call " + std::to_string(i));
        // Empties the record for each round, so an open found below belongs to this call and not
        // to an earlier one.
        services.Clear();
        EXPECT_EQ(kEngineNotAvailable, CallDBUGetVersion(-1, 1, 0, 20, nullptr));
        EXPECT_FALSE(services.Of("open").empty()) << "each call tries to open the library";
        EXPECT_FALSE(UtilityLibraryLoaded());
        EXPECT_EQ(0, UtilityLoadCount());
        EXPECT_TRUE(SymbolsAsked().empty());
    }
    // The unary plus turns each lambda into a plain function pointer, giving the list a single
    // element type.
    for (auto call : {+[] { return CallDBUGetInfo(-1, 1, 4115, 2, nullptr, 2, nullptr); },
                      +[] { return CallDBUSetInfo(-1, 1, 4166, 0, nullptr); }, +[] { return CallDBUStart(nullptr); },
                      +[] { return CallDBUStop(nullptr); }}) {
        EXPECT_EQ(kEngineNotAvailable, call());
    }
    EXPECT_TRUE(FakeUtilityCalls().empty());
    EXPECT_EQ(0, UtilityLoadCount()) << "a stop without a library leaves the count alone";
}

TEST_F(UtilityGateTest, LibraryWithoutSetInfo) {
    // Replaces the folder from SetUp, which works because the gate has not loaded anything yet.
    keys.Set(KT_ROOT_LOCAL_MACHINE, kInstallClient, kInstallDirValue, FakeUtilityInstallWithoutSetInfo());
    EXPECT_EQ(kEngineNotAvailable, CallDBUSetInfo(-1, 1, 4166, 37, nullptr));
    EXPECT_TRUE(UtilityLibraryLoaded()) << "the library itself loaded";
    EXPECT_TRUE(FakeUtilityCalls().empty());
    EXPECT_EQ(nullptr, UtilityFunctionTable[kDBUSetInfo].entryPoint);
    SetFakeUtilityHandler([](std::uint32_t, const std::uint32_t*) { return 0u; });
    // One unresolved entry must not disable the others.
    EXPECT_EQ(0u, CallDBUGetInfo(-1, 1, 4115, 2, nullptr, 2, nullptr));
    ASSERT_EQ(1u, FakeUtilityCalls().size());
    EXPECT_EQ(static_cast<std::uint32_t>(kDBUGetInfo), FakeUtilityCalls()[0].id);
}

TEST_F(UtilityGateTest, SuccessfulStopUnloadsAndTheNextCallReopens) {
    EXPECT_EQ(0u, CallDBUStart(nullptr));
    services.Clear();
    EXPECT_EQ(0u, CallDBUStop(nullptr));
    EXPECT_FALSE(UtilityLibraryLoaded());
    EXPECT_EQ(0, UtilityLoadCount());
    EXPECT_EQ(1u, services.Of("close").size());
    // Walks the whole table, end entry included, since a pointer kept here would lead into a
    // closed library.
    for (const EngineFunctionEntry& entry : UtilityFunctionTable) EXPECT_EQ(nullptr, entry.entryPoint);

    services.Clear();
    // Answers 0 for kDBUGetInfo alone, so a result of 0 proves the reopened table leads to the
    // right function.
    SetFakeUtilityHandler([](std::uint32_t id, const std::uint32_t*) { return id == kDBUGetInfo ? 0u : 1u; });
    EXPECT_EQ(0u, CallDBUGetInfo(-1, 1, 4115, 2, nullptr, 2, nullptr));
    EXPECT_TRUE(UtilityLibraryLoaded());
    EXPECT_EQ(1, UtilityLoadCount());
    EXPECT_FALSE(services.Of("open").empty());
    EXPECT_EQ(8u, SymbolsAsked().size()) << "every entry resolved again";
}

TEST_F(UtilityGateTest, ReopenAfterStopFailsWith8005) {
    EXPECT_EQ(0u, CallDBUStart(nullptr));
    EXPECT_EQ(0u, CallDBUStop(nullptr));
    // Set only after the stop, so the first load succeeds and just the reopening is refused.
    services.refuseOpen = [](const std::wstring&) { return true; };
    EXPECT_EQ(kEngineNotAvailable, CallDBUGetInfo(-1, 1, 4115, 2, nullptr, 2, nullptr));
    EXPECT_FALSE(UtilityLibraryLoaded());
}

TEST_F(UtilityGateTest, FailedStopKeepsTheLibraryLoaded) {
    EXPECT_EQ(0u, CallDBUStart(nullptr));
    services.Clear();
    // Any non-zero status from the stop must leave the library, the load count and the entry
    // points as they were.
    SetFakeUtilityHandler([](std::uint32_t, const std::uint32_t*) { return 7u; });
    EXPECT_EQ(7u, CallDBUStop(nullptr));
    EXPECT_TRUE(UtilityLibraryLoaded());
    EXPECT_EQ(1, UtilityLoadCount());
    EXPECT_TRUE(services.Of("close").empty());
    EXPECT_NE(nullptr, UtilityFunctionTable[kDBUGetInfo].entryPoint);

    // Back to the default answer of 0. The services were last cleared before the failed stop, so
    // the single close counted below comes from this second one.
    SetFakeUtilityHandler(nullptr);
    EXPECT_EQ(0u, CallDBUStop(nullptr));
    EXPECT_FALSE(UtilityLibraryLoaded());
    EXPECT_EQ(1u, services.Of("close").size());
}

TEST_F(UtilityGateTest, StopOnAnUnloadedGateLoadsStopsAndUnloads) {
    EXPECT_EQ(0u, CallDBUStop(nullptr));
    EXPECT_FALSE(UtilityLibraryLoaded());
    EXPECT_EQ(0, UtilityLoadCount());
    // The stop is the only call recorded: the gate loads the library for it but puts no start in
    // front.
    ASSERT_EQ(1u, FakeUtilityCalls().size());
    EXPECT_EQ(static_cast<std::uint32_t>(kDBUStop), FakeUtilityCalls()[0].id);
    EXPECT_EQ(1u, services.Of("close").size());
}

}  // namespace
}  // namespace kel::test
