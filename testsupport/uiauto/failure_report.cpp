// The windows of a thread and a picture of the display, for the message of a test whose wait failed.
#include "testsupport/uiauto/failure_report.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <algorithm>
#include <sstream>

#include "testsupport/uiauto/png_file.h"
#include "testsupport/uiauto/uiauto.h"

namespace uiauto {
namespace {

// Builds the texts a failed wait adds to its message. describeThreadWindows collects a thread's
// top-level windows and then describes the visible or requested ones, using class names and stored
// captions so that a hung window cannot block it. failureScreenshot composes a file name from
// program, test and label, and leaves the capture to saveScreenPng.
std::wstring classOf(HWND hwnd) {
  wchar_t name[64] = {};
  GetClassNameW(hwnd, name, 64);
  return name;
}

// The window's own text, read without a message to the window.
std::wstring storedText(HWND hwnd) {
  wchar_t text[256] = {};
  InternalGetWindowText(hwnd, text, 256);
  return text;
}

BOOL CALLBACK collectWindow(HWND hwnd, LPARAM param) {
  reinterpret_cast<std::vector<HWND>*>(param)->push_back(hwnd);
  return TRUE;
}

std::string name(HWND hwnd) { return utf8(classOf(hwnd)) + " \"" + utf8(storedText(hwnd)) + "\""; }

// Characters a file name cannot hold become '_'.
std::string fileNamePart(std::string text) {
  for (char& c : text) {
    // The slash in a parameterised test's name would otherwise act as a folder separator:
    // "Sizes/Dialog.Opens/0" becomes "Sizes_Dialog.Opens_0".
    if (std::string("\\/:*?\"<>| ").find(c) != std::string::npos) c = '_';
  }
  return text;
}

std::wstring outputFolder() {
  wchar_t folder[MAX_PATH] = {};
  const DWORD n = GetEnvironmentVariableW(L"KEL_TEST_OUTPUT_DIR", folder, MAX_PATH);
  // 0 means unset or empty; MAX_PATH or more is the size required, in which case the buffer holds
  // no usable path.
  if (n == 0 || n >= MAX_PATH) {
    GetCurrentDirectoryW(MAX_PATH, folder);
    return folder;
  }
  std::wstring path(folder);
  // SHCreateDirectoryExW, which also creates missing parent folders, does not accept forward
  // slashes.
  std::replace(path.begin(), path.end(), L'/', L'\\');
  SHCreateDirectoryExW(nullptr, path.c_str(), nullptr);
  return path;
}

std::string programName() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring file(path);
  // Without a separator, npos + 1 wraps to 0 and the whole string is kept.
  file = file.substr(file.find_last_of(L"\\/") + 1);
  return utf8(file.substr(0, file.rfind(L'.')));
}

}  // namespace

std::string describeThreadWindows(DWORD threadId, const std::vector<HWND>& also) {
  std::vector<HWND> windows;
  EnumThreadWindows(threadId, collectWindow, reinterpret_cast<LPARAM>(&windows));
  GUITHREADINFO gui = {};
  gui.cbSize = sizeof gui;
  // If the query fails, active is null and every listed window reads as inactive.
  const HWND active = GetGUIThreadInfo(threadId, &gui) ? gui.hwndActive : nullptr;
  std::ostringstream out;
  int listed = 0;
  for (HWND hwnd : windows) {
    const bool visible = IsWindowVisible(hwnd) != FALSE;
    // A handle in also only lifts the visibility filter; one that is not among this thread's
    // windows adds nothing.
    if (!visible && std::find(also.begin(), also.end(), hwnd) == also.end()) continue;
    out << (listed++ ? "; " : "") << name(hwnd) << " (" << (visible ? "shown" : "not shown") << ", "
        << (hwnd == active ? "active" : "inactive");
    if (HWND owner = GetWindow(hwnd, GW_OWNER)) out << ", owner " << name(owner);
    out << ")";
  }
  if (listed == 0) return "no window of the thread is shown";
  return "windows of the thread: " + out.str();
}

std::string failureScreenshot(const std::string& label) {
  std::string test = "no-test";
  if (const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info()) {
    test = std::string(info->test_suite_name()) + "." + info->name();
  }
  // Only the name is cleaned, since cleaning the folder would replace its separators too.
  const std::wstring path = outputFolder() + L"\\" + wide(fileNamePart(programName() + "-" + test + "-" + label)) + L".png";
  std::string why;
  if (!saveScreenPng(path, why)) return "no screenshot (" + why + ")";
  return "screenshot " + utf8(path);
}

}  // namespace uiauto
