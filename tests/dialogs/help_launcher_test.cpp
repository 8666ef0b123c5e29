// The help launcher starts keyhh with the expected command line and working folder, and HelpDlgProc's rules.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dialogs/centring.h"
#include "dialogs/dialog_procs.h"
#include "dialogs/help_launcher.h"
#include "test_support.h"

namespace {

// Each launcher test points the install directory at a scratch folder for its scope, starts help
// through LaunchAndRecord, and compares the fields of the record that the viewer writes with the
// expected command line and folder. The ScopedInstallDir must be in place before the launch, and
// the bin folder must exist wherever the viewer is expected to start there. The dialog tests
// instead build a bare window from a template in memory, drive HelpDlgProc with messages and check
// the window's rectangle or its existence.
const char* const kInstallKeys[] = {"SOFTWARE\\Morvex\\Kel\\InstallInfo\\Client",
                                    "SOFTWARE\\Morvex\\Kel\\InstallInfo\\Workgroup",
                                    "SOFTWARE\\Morvex\\Kel\\InstallInfo\\Server"};

// The install directory every lookup finds for the scope: given to the Client key, or no installation at all.
class ScopedInstallDir {
 public:
  // All six values, three keys in two hives, are taken over, so that an installation already on
  // the machine cannot answer a lookup. With a directory given, one of them holds it and the other
  // five are absent; with nullopt all six are absent.
  explicit ScopedInstallDir(std::optional<std::string> dir) {
    for (const char* key : kInstallKeys) {
      for (HKEY hive : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        // Comparing pointers is enough here, because key is copied from the same array that
        // kInstallKeys[0] names.
        const bool give = dir && hive == HKEY_LOCAL_MACHINE && key == kInstallKeys[0];
        values_.push_back(std::make_unique<dlgtest::ScopedRegistryValue>(
            hive, key, "InstallDir", give ? dir : std::nullopt));
      }
    }
  }

 private:
  std::vector<std::unique_ptr<dlgtest::ScopedRegistryValue>> values_;
};

// A child process started without a working folder of its own inherits this one, which is what the
// test of unusable directories expects. The buffer starts zeroed, so a call that writes nothing
// gives an empty string.
std::string CurrentFolder() {
  char dir[MAX_PATH] = {};
  GetCurrentDirectoryA(MAX_PATH, dir);
  return dir;
}

// Launches help for the id with the viewer told to record into a fresh file; returns the record, if any came.
std::optional<std::string> LaunchAndRecord(int32_t helpId, const dlgtest::ScopedFolder& scratch, DWORD waitMs = 15000) {
  // The counter runs on across the tests of the process, giving record1.txt, record2.txt and so
  // on, so a record that arrives late from one launch is not taken for that of the next.
  static int serial = 0;
  const std::string record = scratch.path() + "\\record" + std::to_string(++serial) + ".txt";
  // The viewer gets its copy of the environment when it is created, so the variable has to be set
  // before LaunchHelp and can be removed as soon as that returns.
  SetEnvironmentVariableA("KEYHH_RECORD", record.c_str());
  kel::LaunchHelp(helpId);
  SetEnvironmentVariableA("KEYHH_RECORD", nullptr);
  return dlgtest::WaitForFile(record, waitMs);
}

// Expects dir without a trailing backslash, since it adds the separator itself.
std::string ExpectedHelpFile(const std::string& dir) { return dir + "\\Docs\\nodxdocs.chm"; }

TEST(HelpLauncher, StartsTheViewerInTheBinFolderForEachHelpId) {
  dlgtest::ScopedFolder scratch("kel_dlg_help_ids");
  // The space in the folder name makes the quotes in the expected command line matter: without
  // them the path would split into two arguments.
  const std::string install = scratch.make("Kel Install");
  scratch.make("Kel Install\\bin");
  ScopedInstallDir dir(install);

  for (int32_t id : {300000, 300001, 300002}) {
    SCOPED_TRACE(id);
    const std::optional<std::string> record = LaunchAndRecord(id, scratch);
    ASSERT_TRUE(record) << "keyhh did not start for help id " << id;
    // The quotes enclose the help file, the '>' and the window name together; the viewer has to
    // split them again, which the file and window fields check below.
    EXPECT_EQ("keyhh -nodx -#mapid " + std::to_string(id) + " \"" + install +
                  "\\Docs\\nodxdocs.chm>$global_kxhelp\"",
              dlgtest::RecordField(*record, "command").value_or("(none)"));
    EXPECT_EQ(install + "\\bin", dlgtest::RecordField(*record, "directory").value_or("(none)"));
    // What the viewer understood of its command line.
    EXPECT_EQ("1", dlgtest::RecordField(*record, "nodx").value_or("(none)"));
    EXPECT_EQ(std::to_string(id), dlgtest::RecordField(*record, "mapid").value_or("(none)"));
    EXPECT_EQ(ExpectedHelpFile(install), dlgtest::RecordField(*record, "file").value_or("(none)"));
    EXPECT_EQ("$global_kxhelp", dlgtest::RecordField(*record, "window").value_or("(none)"));
  }
}

TEST(HelpLauncher, TrailingBackslashOfTheInstallDirIsNotDoubled) {
  dlgtest::ScopedFolder scratch("kel_dlg_help_slash");
  const std::string install = scratch.make("inst");
  scratch.make("inst\\bin");
  // Only the registry value ends in a backslash. The expectations are built from install without
  // it, so a doubled separator would show in the command or in the directory.
  ScopedInstallDir dir(install + "\\");

  const std::optional<std::string> record = LaunchAndRecord(300000, scratch);
  ASSERT_TRUE(record) << "keyhh did not start";
  EXPECT_EQ("keyhh -nodx -#mapid 300000 \"" + install + "\\Docs\\nodxdocs.chm>$global_kxhelp\"",
            dlgtest::RecordField(*record, "command").value_or("(none)"));
  EXPECT_EQ(install + "\\bin", dlgtest::RecordField(*record, "directory").value_or("(none)"));
}

TEST(HelpLauncher, UnusableInstallDirStartsTheViewerWithoutHelpFileOrFolder) {
  dlgtest::ScopedFolder scratch("kel_dlg_help_none");
  struct Case {
    const char* what;
    std::optional<std::string> dir;
  };
  // The last directory has 3 + 222 = 225 characters, one more than the 224 that
  // LongestUsableInstallDirIsPassedWhole expects to work. A double quote inside the directory
  // would end the quoted argument early.
  const Case cases[] = {
      {"no installation", std::nullopt},
      {"double quote in the directory", scratch.path() + "\\a\" -evil \"b"},
      {"directory too long for the help-file argument", "C:\\" + std::string(222, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Constructed inside the loop, so each case has its own directory in force only for its own
    // launch.
    ScopedInstallDir dir(c.dir);
    const std::optional<std::string> record = LaunchAndRecord(300001, scratch);
    ASSERT_TRUE(record) << "keyhh did not start";
    EXPECT_EQ("keyhh -nodx -#mapid 300001", dlgtest::RecordField(*record, "command").value_or("(none)"));
    // With no usable directory there is no bin folder to start in either, so the viewer runs in
    // the folder of the test process.
    EXPECT_EQ(CurrentFolder(), dlgtest::RecordField(*record, "directory").value_or("(none)"));
    EXPECT_EQ("", dlgtest::RecordField(*record, "file").value_or("(none)"));
  }
}

TEST(HelpLauncher, LongestUsableInstallDirIsPassedWhole) {
  dlgtest::ScopedFolder scratch("kel_dlg_help_long");
  // 224 characters in all; the folder need not exist for the command line, but then the start fails,
  // so it is created.
  const std::string base = scratch.path() + "\\";
  // The padding fills the path up to 224: a base of 40 characters gets 184 of them. The base must
  // be shorter than 224, because the unsigned subtraction would otherwise wrap round. With \bin
  // added the path has 228 characters, still within the 248 that CreateDirectoryA accepts.
  const std::string install = base + std::string(224 - base.size(), 'L');
  ASSERT_TRUE(CreateDirectoryA(install.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA((install + "\\bin").c_str(), nullptr));
  ScopedInstallDir dir(install);

  const std::optional<std::string> record = LaunchAndRecord(300002, scratch);
  ASSERT_TRUE(record) << "keyhh did not start";
  EXPECT_EQ(ExpectedHelpFile(install), dlgtest::RecordField(*record, "file").value_or("(none)"));
  EXPECT_EQ(install + "\\bin", dlgtest::RecordField(*record, "directory").value_or("(none)"));
}

TEST(HelpLauncher, MissingBinFolderIsReportedOnStandardOutputOnly) {
  dlgtest::ScopedFolder scratch("kel_dlg_help_nobin");
  // The bin folder is left out on purpose; it is the only thing missing for a normal start.
  const std::string install = scratch.make("nobin");
  ScopedInstallDir dir(install);

  // The capture has to begin before the launch, because the failure is printed while LaunchHelp
  // runs.
  dlgtest::CapturedStdout out;
  // No record is expected, so a passing run waits the whole time; 1.5 seconds replace the usual
  // 15.
  const std::optional<std::string> record = LaunchAndRecord(300000, scratch, 1500);
  const std::string text = out.text();
  EXPECT_FALSE(record) << "the viewer started in a folder that does not exist";
  const std::string prefix = "CreateProcess failed (";
  // Must be fatal: once the 22-character prefix is known to be there, the substr below cannot
  // start before the beginning of the text.
  ASSERT_EQ(0u, text.compare(0, prefix.size(), prefix)) << "standard output held: " << text;
  EXPECT_EQ(").\n", text.substr(text.size() - 3)) << "standard output held: " << text;
  EXPECT_NE(prefix + "0).\n", text) << "the system error code is reported";
}

TEST(HelpLauncher, LeavesNoHandleOpen) {
  dlgtest::ScopedFolder scratch("kel_dlg_help_handles");
  const std::string install = scratch.make("h");
  scratch.make("h\\bin");
  ScopedInstallDir dir(install);
  // One launch first, so that whatever the system sets up once is in place.
  ASSERT_TRUE(LaunchAndRecord(300000, scratch));
  // Both counts are taken after a viewer has recorded. A launcher that kept the process and thread
  // handles CreateProcess returns would leave ten behind after five launches.
  const long before = dlgtest::OpenHandleCount();
  // Without this check, two failed readings with the same result would compare equal and the test
  // would pass.
  ASSERT_GT(before, 0) << "the handle table could not be read";
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(LaunchAndRecord(300000, scratch));
  const long after = dlgtest::OpenHandleCount();
  EXPECT_EQ(before, after) << "five launches left " << after - before << " handles behind";
}

// A one-button dialog template in memory, for the help dialog that no resource of the library uses.
struct HelpTemplate {
  DLGTEMPLATE header;
  // A dialog template continues with its menu, window class and title; a zero word for each means
  // no menu, the standard dialog class and an empty title. No font data follows, as the style
  // lacks DS_SETFONT.
  WORD menu, windowClass, title;
};

// Returns a hidden, modeless dialog of the given size in pixels, or null when creation fails. The
// template has no WS_VISIBLE, so nothing appears on screen. The caller destroys the window.
HWND CreateHelpDialog(HWND parent, int width, int height) {
  static HelpTemplate t;
  t = {};
  t.header.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME;
  t.header.cx = 10;
  t.header.cy = 10;
  HWND dialog = CreateDialogIndirectParamA(GetModuleHandleA(nullptr), &t.header, parent, HelpDlgProc, 0);
  if (dialog) {
    // Template units depend on the font; the placement is tested in pixels, so resize and centre again.
    SetWindowPos(dialog, nullptr, 0, 0, width, height, SWP_NOZORDER | SWP_NOMOVE);
    // Creation has already sent this message once, but for the size derived from the template; the
    // second one makes HelpDlgProc place the dialog by its final size.
    SendMessageA(dialog, WM_INITDIALOG, 0, 0);
  }
  return dialog;
}

// A popup without a frame, so the position is in screen coordinates and the size is that of the
// whole window. It owns the dialogs created over it and would take them along when destroyed, so
// the tests destroy the dialog first.
HWND CreateParentAt(int x, int y, int width, int height) {
  return CreateWindowExA(0, "STATIC", "parent", WS_POPUP, x, y, width, height, nullptr, nullptr, nullptr, nullptr);
}

TEST(HelpDialog, OpensCentredAndKeptOnTheDesktop) {
  RECT desktop = {};
  GetWindowRect(GetDesktopWindow(), &desktop);
  struct Case {
    const char* what;
    int parentX, parentY;
    int expectedX, expectedY;
  };
  // The first case gives 100 + 100 = 200 on both axes. In the second, centring alone would give x
  // = -1000 + 100 = -900, which moves to the desktop's left edge. In the third, it would give y =
  // bottom + 200, and the 100-pixel-high dialog moves up to bottom - 100.
  const Case cases[] = {
      {"centred over the parent", 100, 100, 100 + (400 - 200) / 2, 100 + (300 - 100) / 2},
      {"parent far left: left edge at the desktop", -1000, 100, desktop.left, 200},
      {"parent far down: bottom edge at the desktop", 100, desktop.bottom + 100, 200, desktop.bottom - 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HWND parent = CreateParentAt(c.parentX, c.parentY, 400, 300);
    ASSERT_TRUE(parent);
    HWND dialog = CreateHelpDialog(parent, 200, 100);
    ASSERT_TRUE(dialog);
    RECT r = {};
    GetWindowRect(dialog, &r);
    EXPECT_EQ(c.expectedX, r.left);
    EXPECT_EQ(c.expectedY, r.top);
    EXPECT_EQ(200, r.right - r.left) << "the size is kept";
    DestroyWindow(dialog);
    DestroyWindow(parent);
  }
}

TEST(HelpDialog, TallerThanTheDesktopKeepsItsTopEdgeOnIt) {
  RECT desktop = {};
  GetWindowRect(GetDesktopWindow(), &desktop);
  HWND parent = CreateParentAt(100, 100, 400, 300);
  ASSERT_TRUE(parent);
  // At 300 pixels more than the desktop both edges cannot fit: aligning the bottom would put the
  // top 300 pixels above the desktop, so the rule for the top edge has to win.
  const int height = desktop.bottom - desktop.top + 300;
  HWND dialog = CreateHelpDialog(parent, 200, height);
  ASSERT_TRUE(dialog);
  RECT r = {};
  GetWindowRect(dialog, &r);
  if (r.bottom - r.top == height) {
    EXPECT_EQ(desktop.top, r.top);
  } else {
    // The window manager refused the size; the rule then holds for the size it gave.
    EXPECT_LE(desktop.top, r.top);
  }
  DestroyWindow(dialog);
  DestroyWindow(parent);
}

TEST(HelpDialog, OnlyPlainOkAndCancelDestroyIt) {
  struct Case {
    const char* what;
    WPARAM wParam;
    bool destroys;
  };
  // The notification code is the high word of wParam, so OK with code 1 arrives as 0x10001. A
  // procedure that looked at the low word alone would close the dialog for the third and fourth
  // cases too.
  const Case cases[] = {
      {"OK", MAKEWPARAM(IDOK, 0), true},
      {"Cancel", MAKEWPARAM(IDCANCEL, 0), true},
      {"OK with a notification code", MAKEWPARAM(IDOK, 1), false},
      {"Cancel with a notification code", MAKEWPARAM(IDCANCEL, EN_CHANGE), false},
      {"another command", MAKEWPARAM(112, 0), false},
  };
  HWND parent = CreateParentAt(0, 0, 300, 300);
  ASSERT_TRUE(parent);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HWND dialog = CreateHelpDialog(parent, 100, 100);
    ASSERT_TRUE(dialog);
    // Called directly rather than sent, because the dialog manager would not hand back the
    // procedure's own return value for this message.
    const LRESULT handled = HelpDlgProc(dialog, WM_COMMAND, c.wParam, 0);
    EXPECT_EQ(c.destroys ? TRUE : FALSE, handled);
    // The window has to be gone by the time the call returns; merely hiding it would fail here.
    EXPECT_EQ(!c.destroys, IsWindow(dialog) != FALSE);
    if (IsWindow(dialog)) DestroyWindow(dialog);
  }
  EXPECT_FALSE(HelpDlgProc(parent, WM_SIZE, 0, 0)) << "other messages are not handled";
  DestroyWindow(parent);
}

}  // namespace
