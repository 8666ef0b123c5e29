// The engine core call gate against incomplete core libraries: one without the admin query, one whose exports
// carry only plain names. KEL_FAKE_CORE_VARIANT names the library this program runs against.
#include <gtest/gtest.h>

#include <windows.h>

#include "engine/core_gate.h"
#include "tests/coregate/core_test_support.h"
#include "tests/eventlog/log_test_support.h"

namespace kel::test {
namespace {

// Each build of this program holds one of the two tests, chosen by KEL_FAKE_CORE_WITHOUT_ADMIN,
// and runs it against the matching fake library. Both make calls through the gate and check the
// status, the call count and the recorded calls. The fixture has no step that closes the library,
// since it stays loaded in both cases.
std::uint16_t Call(std::uint32_t operation) {
    return CallOrbxID(operation, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0, 0, nullptr);
}

class CoreVariantTest : public testing::Test {
protected:
    void SetUp() override {
        installs_.Set(0, L"InstallDir", FakeCoreInstall(KEL_FAKE_CORE_VARIANT));
        SetCoreHandler(nullptr);
        ClearCoreCalls();
    }

    InstallInfoSandbox installs_;
    TempFolder logs_{L"corevariant"};
    LogDirectoryOverride logDirectory_{logs_.path()};
};

#ifdef KEL_FAKE_CORE_WITHOUT_ADMIN
// Repeating operation 25 shows that a missing query neither changes its status nor leaves a call
// counted.
TEST_F(CoreVariantTest, WithoutTheAdminQueryTheLibraryIsNeverUnloaded) {
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(0, Call(kCoreOperationEndUse)) << "the status 0 of operation 25 comes back";
        EXPECT_TRUE(CoreLibraryLoaded());
        EXPECT_TRUE(CoreModuleMapped());
        EXPECT_EQ(0, CoreCallCount());
    }
    EXPECT_EQ(0, Call(26)) << "calls keep working";
    // Three rounds of operation 25 and one operation 26.
    EXPECT_EQ(4u, CountCoreCalls(kFakeOrbx));
    EXPECT_EQ(0u, CountCoreCalls(kFakeDetach));
}
#else
TEST_F(CoreVariantTest, PlainNamesOnlyMeansOrbxIdIsMissing) {
    // Operation 25 sits between two ordinary calls to show that it neither closes the library nor
    // changes the next result.
    for (std::uint32_t operation : {26u, kCoreOperationEndUse, 26u}) {
        EXPECT_EQ(kCoreNotAvailable, Call(operation));
        EXPECT_EQ(0, CoreCallCount()) << "a call that found no orbxID is no longer counted";
    }
    EXPECT_TRUE(CoreLibraryLoaded()) << "the library itself was opened";
    EXPECT_TRUE(CoreCalls().empty()) << "the plain-name exports must not be used";
    EXPECT_FALSE(FileExists(logs_.path() + L"\\kel.log")) << "a missing orbxID is not logged";
}
#endif

}  // namespace
}  // namespace kel::test
