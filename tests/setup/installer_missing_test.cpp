// The installer binding when odbccp32.dll cannot be loaded at all: a box each time, nothing else touched.
#include <gtest/gtest.h>

#include <cstring>

#include "setup/installer.h"
#include "setup_test_support.h"
#include "testsupport/uiauto/uiauto.h"

namespace {

using setuptest::Attributes;

constexpr wchar_t kCaption[] = L"ODBC Installer Error";
constexpr wchar_t kMissing[] = L"The ODBC installer DLL (ODBCCP32.DLL) is not installed on this system.";

// Takes the caller's line because a failure in here would otherwise report only this helper's own
// lines; the trace adds the line of the test that called it.
void ExpectMissingBox(const uiauto::Seen& box, int line) {
    SCOPED_TRACE(::testing::Message() << "box checked at line " << line);
    EXPECT_EQ(kMissing, box.text);
    EXPECT_EQ(kCaption, box.caption);
    EXPECT_EQ(nullptr, box.owner) << "the binding knows no window";
    EXPECT_EQ(uiauto::Icon::Information, box.icon);
    EXPECT_EQ(std::vector<int>{IDOK}, box.buttons);
}

TEST(InstallerMissing, RemovalWithoutWindowStillTellsAndFails) {
    ASSERT_NE(nullptr, setuptest::ConfigDsn());
    uiauto::Session ui;
    ui.expectMessageBox().answer(IDOK);
    EXPECT_EQ(FALSE, setuptest::ConfigDsn()(nullptr, ODBC_REMOVE_DSN, "Kel", Attributes({"DSN=X"}).c_str()));
    ui.finish();
    // A fatal check, since the next line indexes the first box and must not run on an empty list.
    ASSERT_EQ(1u, ui.seen().size());
    ExpectMissingBox(ui.seen()[0], __LINE__);
}

// Queues three answers for three calls through different wrappers, so a load failure remembered
// after the first call would leave too few boxes and fail the count.
TEST(InstallerMissing, EveryCallTriesAgainAndTellsAgain) {
    uiauto::Session ui;
    for (int i = 0; i < 3; ++i) ui.expectMessageBox().answer(IDOK);
    char buffer[16];
    // The fill makes any write visible, even a lone terminating zero or a copy of "default".
    std::memset(buffer, 'Q', sizeof buffer);
    // The expected result is 0, not 7, the length of "default": without the DLL the default is not
    // handed out either.
    EXPECT_EQ(0, kel::InstallerGetProfileString("S", "K", "default", buffer, sizeof buffer, "odbc.ini"));
    EXPECT_EQ(FALSE, kel::InstallerWriteDsn("S", "Kel"));
    EXPECT_EQ(FALSE, kel::InstallerWriteProfileString("S", "K", "V", "odbc.ini"));
    ui.finish();
    ASSERT_EQ(3u, ui.seen().size());
    for (const auto& box : ui.seen()) ExpectMissingBox(box, __LINE__);
    for (char c : buffer) ASSERT_EQ('Q', c) << "the output buffer was touched";
}

TEST(InstallerMissing, PostingAnErrorNeverShowsABox) {
    uiauto::Session ui;
    // No box is expected here, and the return value alone carries the failure.
    EXPECT_EQ(FALSE, kel::InstallerPostError(11, "text"));
    ui.finish();
    EXPECT_TRUE(ui.seen().empty());
}

}  // namespace
