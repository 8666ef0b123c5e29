// The bed of the dialog tests.
#include "dialog_bed.h"

#include <shlobj.h>

#include <gtest/gtest.h>

#include <fstream>

#include "testsupport/uiauto/png_file.h"
#include "testsupport/setuplib/setup_library.h"
#include "testsupport/uiauto/window_tools.h"

namespace dlgtest {
namespace {

// The recording installer must be found before kelsetup.dll first loads "odbccp32.dll".
const bool kRecordingInstaller = kel::recinst::UseVariant(kel::recinst::kRecordingFolder);

// Only key registration is switched on; the remaining options keep their defaults.
kelsim::testing::InstallOptions Options() {
  kelsim::testing::InstallOptions options;
  options.registerKeys = true;
  return options;
}

// kelsetup.dll loaded by name for the rest of the process, as an installer holds it.
HMODULE Library() {
  // The load waits for the first call, by which time kRecordingInstaller has been set at startup.
  // A failed load is kept as null and not tried again, so each later ConfigDsn call reports it
  // too.
  static HMODULE library = LoadLibraryW(L"kelsetup.dll");
  return library;
}

}  // namespace

// The constructor reports no failure itself; ready and why do, so a test must ask ready before it
// opens a dialog. Without an installed engine seeding is skipped.
DialogBed::DialogBed(const std::vector<std::string>& databases)
    : engine_(std::make_unique<kelsim::testing::SimulatedEngine>(Options())),
      driver_(kDriver, "kelodbc.dll", "kelsetup.dll") {
  if (engine_->installed()) seed(databases);
}

bool DialogBed::ready() const { return kRecordingInstaller && engine_->installed() && driver_.ok(); }

// Meant for use after ready has returned false. The conditions are tested in the same order as
// there, which leaves the driver as the only cause for the last line.
std::string DialogBed::why() const {
  if (!kRecordingInstaller) return "the recording installer's folder could not be chosen";
  if (!engine_->installed()) return "no simulated engine: " + uiauto::utf8(engine_->error());
  return "the driver could not be registered";
}

// Replaces the entire store with the given databases, in order. DEMO, for example, gets
// C:\kel_dlg_none\DEMO as both its dictionary and its only location.
bool DialogBed::seed(const std::vector<std::string>& databases, bool damaged) {
  std::vector<kelsim::DatabaseEntry> entries;
  for (const std::string& name : databases) {
    kelsim::DatabaseEntry e;
    e.name = name;
    e.dictionary = "C:\\kel_dlg_none\\" + name;
    e.locations = e.dictionary;
    entries.push_back(e);
  }
  std::vector<std::uint8_t> image;
  if (!kelsim::EncodeStore(entries, image)) return false;
  // The encoded image is thrown away for eleven bytes of plain text, so the file exists but does
  // not hold an encoded store.
  if (damaged) image.assign({'n', 'o', 't', ' ', 'a', ' ', 's', 't', 'o', 'r', 'e'});
  // Binary mode keeps the bytes from being translated, and truncation removes the tail of a longer
  // earlier store. The stream closes on return, so the file is complete for whoever reads it next.
  std::ofstream out(kelsim::testing::SimulatedEngine::ToAnsi(engine_->dataDir() + L"\\databases.kst"), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  return static_cast<bool>(out);
}

// Reads the file anew on each call, so the result reflects what has reached the disk and not what
// was seeded.
std::vector<kelsim::DatabaseEntry> DialogBed::stored() const {
  std::ifstream in(kelsim::testing::SimulatedEngine::ToAnsi(engine_->dataDir() + L"\\databases.kst"), std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<kelsim::DatabaseEntry> entries;
  kelsim::DecodeStore(image.data(), image.size(), entries);
  return entries;
}

std::string DialogBed::folder(const std::string& name) {
  return kelsim::testing::SimulatedEngine::ToAnsi(engine_->makeFolder(uiauto::wide(name)));
}

// Blocks until the dialogs opened by the call are closed, so a Session has to be scripted first.
// FALSE can also mean that the library or its export was not found, in which case a test failure
// is recorded as well.
BOOL ConfigDsn(HWND parent, WORD request, const std::vector<std::string>& attributes) {
  using ConfigDsnFn = BOOL(WINAPI*)(HWND, WORD, LPCSTR, LPCSTR);
  HMODULE library = Library();
  const auto config =
      library ? reinterpret_cast<ConfigDsnFn>(reinterpret_cast<void*>(GetProcAddress(library, "ConfigDSN"))) : nullptr;
  if (config == nullptr) {
    ADD_FAILURE() << "kelsetup.dll or its ConfigDSN could not be loaded";
    return FALSE;
  }
  std::string list;
  // The terminator is built as a one-character string because a "\0" literal would append nothing.
  for (const std::string& a : attributes) list += a + std::string(1, '\0');
  // One more null ends the list: a single "DSN=X" becomes "DSN=X", null, null. With no attributes
  // this null and the one supplied by c_str form an empty list.
  list.push_back('\0');
  return config(parent, request, kDriver, list.c_str());
}

std::wstring Text(UINT id) {
  // The buffer starts empty, so an id without a string yields an empty text.
  wchar_t buffer[1100] = L"";
  LoadStringW(kel::testing::SetupResources(), id, buffer, 1100);
  return buffer;
}

std::wstring Format(UINT id, const std::string& argument) {
  char format[1100] = "";
  LoadStringA(kel::testing::SetupResources(), id, format, sizeof format);
  char out[1100] = "";
  // wsprintfA writes at most 1024 characters with the terminator, which fits the buffer. The
  // resource string must take exactly one narrow string argument.
  wsprintfA(out, format, argument.c_str());
  return uiauto::wide(out);
}

std::vector<std::wstring> Items(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  wchar_t className[32] = L"";
  GetClassNameW(control, className, 32);
  // Combo boxes and list boxes use different messages for the same queries, so the window class
  // decides which set is sent.
  const bool combo = lstrcmpiW(className, L"ComboBox") == 0;
  const LRESULT count = SendMessageW(control, combo ? CB_GETCOUNT : LB_GETCOUNT, 0, 0);
  std::vector<std::wstring> items;
  // A list error comes back as a negative count, which runs no pass and leaves the result empty.
  for (LRESULT i = 0; i < count; ++i) {
    // The text messages take no buffer size, so an item must stay below 600 characters with its
    // terminator.
    wchar_t text[600] = L"";
    SendMessageW(control, combo ? CB_GETLBTEXT : LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    items.emplace_back(text);
  }
  return items;
}

void Screenshot(HWND window, const std::string& name) {
  char dir[MAX_PATH] = "";
  // Pictures are optional: with the variable unset or empty, nothing is drawn or saved.
  if (GetEnvironmentVariableA("KEL_SHOT_DIR", dir, MAX_PATH) == 0) return;
  // C:/shots becomes C:\shots, the form the shell function below works with; it also creates
  // missing parent folders.
  for (char* p = dir; *p != '\0'; ++p) {
    if (*p == '/') *p = '\\';
  }
  SHCreateDirectoryExA(nullptr, dir, nullptr);
  // Pictured as the user sees it, with an active title bar: without a window manager, a dialog owned by the
  // tests' hidden window keeps the inactive one.
  SendMessageW(window, WM_NCACTIVATE, TRUE, 0);
  // RDW_UPDATENOW paints before the call returns, so the frame and all child controls are up to
  // date when the picture is taken.
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
  std::string why;
  if (!uiauto::saveWindowPng(window, uiauto::wide(std::string(dir) + "\\" + name + ".png"), why)) {
    ADD_FAILURE() << "screenshot " << name << " could not be saved in " << dir << ": " << why;
  }
}

// The loop runs through all recorded calls without stopping, so the last write to the key wins. No
// matching call gives nullopt, which is distinct from an empty value.
std::optional<std::string> Written(const std::string& section, const std::string& key) {
  std::optional<std::string> value;
  for (const auto& c : kel::recinst::CallsOf("SQLWritePrivateProfileString")) {
    if (c.arg(0) == section && c.arg(1) == key) value = c.arg(2);
  }
  return value;
}

}  // namespace dlgtest
