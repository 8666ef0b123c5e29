// The setup library's entry when its implementation cannot be loaded: the request fails and says why, in a box
// with a window and in the installer's error queue without one.
#include <windows.h>

#include <odbcinst.h>

#include <gtest/gtest.h>

#include <string>

#include "recording_installer.h"
#include "testsupport/uiauto/uiauto.h"
#include "testsupport/uiauto/window_tools.h"

namespace {

namespace rec = kel::recinst;

using ConfigDsnFn = BOOL(WINAPI*)(HWND, WORD, LPCSTR, LPCSTR);

// The entry alone in a folder of its own, as a broken or half-removed installation leaves it.
class EntryWithoutImplementation : public ::testing::Test {
protected:
    // Chosen once for the suite, ahead of the first SetUp, which loads odbccp32.dll and then
    // checks that the recording one answered.
    static void SetUpTestSuite() { ASSERT_TRUE(rec::UseVariant(rec::kRecordingFolder)); }
    void SetUp() override {
        char folder[4096] = "";
        ASSERT_GT(GetEnvironmentVariableA("KEL_ENTRY_ONLY_BIN", folder, sizeof folder), 0u);
        folder_ = folder;
        // The tests look for this path inside the error message, which spells it with backslashes.
        for (char& c : folder_) {
            if (c == '/') c = '\\';
        }
        entry_ = LoadLibraryA((folder_ + "\\kelsetup.dll").c_str());
        ASSERT_NE(nullptr, entry_) << "the entry did not load, error " << GetLastError();
        configDsn_ = reinterpret_cast<ConfigDsnFn>(reinterpret_cast<void*>(GetProcAddress(entry_, "ConfigDSN")));
        ASSERT_NE(nullptr, configDsn_);
        // The recording installer must be the loaded one, as the installer that calls the entry would be.
        ASSERT_NE(nullptr, LoadLibraryW(L"odbccp32.dll"));
        ASSERT_TRUE(rec::IsRecording());
        // Drops calls recorded before this point, so each test counts only what its own request
        // posted.
        rec::Clear();
    }
    // GoogleTest also runs this after a failed SetUp, when entry_ may still be null.
    void TearDown() override {
        if (entry_) FreeLibrary(entry_);
    }

    std::string folder_;
    HMODULE entry_ = nullptr;
    ConfigDsnFn configDsn_ = nullptr;
};

// ConfigDSN takes a list of strings closed by an empty one: the written \0 ends the last pair and
// the literal's own terminator ends the list.
const char kAttributes[] = "DSN=KelEntryOnly\0DBQ=DEMODATA\0";

TEST_F(EntryWithoutImplementation, WithoutWindowPostsTheLoadFailure) {
    uiauto::Session ui;
    // The null window is what selects the error queue over a message box.
    EXPECT_EQ(FALSE, configDsn_(nullptr, ODBC_ADD_DSN, "Kel ODBC Engine Interface", kAttributes));
    ui.finish();
    EXPECT_TRUE(ui.seen().empty()) << "a request without a window showed a box";
    const auto calls = rec::Calls();
    ASSERT_EQ(1u, calls.size()) << rec::Describe(calls);
    EXPECT_EQ("SQLPostInstallerError", calls[0].function);
    EXPECT_EQ(std::to_string(ODBC_ERROR_LOAD_LIB_FAILED), calls[0].arg(0));
    // The full path shows that the entry looked for its implementation in its own folder.
    EXPECT_NE(std::string::npos, calls[0].arg(1).find(folder_ + "\\kelsetupimpl.dll")) << calls[0].arg(1);
    // 126 is ERROR_MOD_NOT_FOUND, so the file has to be missing, not merely unloadable for some
    // other reason.
    EXPECT_NE(std::string::npos, calls[0].arg(1).find("(error 126")) << calls[0].arg(1);
}

TEST_F(EntryWithoutImplementation, WithWindowShowsTheLoadFailure) {
    uiauto::ParentWindow parent;
    uiauto::Session ui;
    // The answer is arranged before the call, because a message box blocks ConfigDSN until it is
    // closed.
    ui.expectMessageBox().answer(IDOK);
    EXPECT_EQ(FALSE, configDsn_(parent.hwnd(), ODBC_ADD_DSN, "Kel ODBC Engine Interface", kAttributes));
    ASSERT_TRUE(ui.finish());
    ASSERT_EQ(1u, ui.seen().size());
    const uiauto::Seen& box = ui.seen()[0];
    EXPECT_EQ(uiauto::Icon::Error, box.icon);
    // The box must belong to the window passed in, so that it is modal to the caller's dialog.
    EXPECT_EQ(parent.hwnd(), box.owner);
    EXPECT_EQ(L"Kel 32-bit ODBC Engine DSN Setup", box.caption);
    EXPECT_NE(std::wstring::npos, box.text.find(L"kelsetupimpl.dll")) << uiauto::utf8(box.text);
    EXPECT_NE(std::wstring::npos, box.text.find(L"Reinstall")) << uiauto::utf8(box.text);
    // The failure is reported once: with a window, the box replaces the queue entry.
    EXPECT_TRUE(rec::Calls().empty()) << "a request with a window posted to the queue:\n" << rec::Describe(rec::Calls());
}

// The dialog procedures must stay exported and callable without the implementation, returning
// FALSE to say that the message was not handled.
TEST_F(EntryWithoutImplementation, DialogProceduresAnswerNothing) {
    for (const char* name : {"SetupDlgProc", "AdvancedDlgProc", "CreateDlgProc", "AddDlgProc", "HelpDlgProc"}) {
        using DialogProc = INT_PTR(CALLBACK*)(HWND, UINT, WPARAM, LPARAM);
        auto procedure = reinterpret_cast<DialogProc>(reinterpret_cast<void*>(GetProcAddress(entry_, name)));
        ASSERT_NE(nullptr, procedure) << name << " is not exported";
        EXPECT_EQ(FALSE, procedure(nullptr, WM_NULL, 0, 0)) << name;
    }
}

}  // namespace
