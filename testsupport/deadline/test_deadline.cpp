// Ends a test program that is still running at its deadline, after writing what it was doing: the running test,
// the steps its UI scripts wait for, the windows of each thread and a picture of the display.
#include "testsupport/deadline/test_deadline.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "testsupport/uiauto/failure_report.h"
#include "testsupport/uiauto/uiauto.h"

namespace kel::testing {
namespace {

// The exit code of a program ended at its deadline: not one a test program gives otherwise.
constexpr UINT kDeadlineExitCode = 124;

const ULONGLONG startTick = GetTickCount64();

double DeadlineSeconds() {
  static const double seconds = [] {
    const char* text = std::getenv("KEL_TEST_DEADLINE_S");
    const double value = text ? std::strtod(text, nullptr) : 0.0;
    return value > 0 ? value : 0.0;
  }();
  return seconds;
}

BOOL CALLBACK CollectThread(HWND hwnd, LPARAM param) {
  DWORD process = 0;
  const DWORD thread = GetWindowThreadProcessId(hwnd, &process);
  auto* threads = reinterpret_cast<std::vector<DWORD>*>(param);
  if (process == GetCurrentProcessId() && std::find(threads->begin(), threads->end(), thread) == threads->end()) {
    threads->push_back(thread);
  }
  return TRUE;
}

std::string Report() {
  std::string report = "the test program is still running at its deadline of " +
                       std::to_string(static_cast<int>(DeadlineSeconds())) + " s (below the test's timeout)";
  if (const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info()) {
    report += std::string(" in ") + info->test_suite_name() + "." + info->name();
  }
  const std::string pending = uiauto::pendingSteps();
  if (!pending.empty()) report += "; " + pending;
  std::vector<DWORD> threads;
  EnumWindows(CollectThread, reinterpret_cast<LPARAM>(&threads));
  for (DWORD thread : threads) {
    const std::string windows = uiauto::describeThreadWindows(thread);
    if (windows.rfind("no window", 0) != 0) report += "; thread " + std::to_string(thread) + ": " + windows;
  }
  return report + "; " + uiauto::failureScreenshot("deadline");
}

DWORD WINAPI Watch(void*) {
  Sleep(static_cast<DWORD>(SecondsLeft() * 1000));
  // Whatever the program wrote is kept, then the reason goes last, where it is read first.
  std::fflush(nullptr);
  const std::string report = Report();
  std::fprintf(stderr, "\n*** %s\n", report.c_str());
  std::fflush(stderr);
  TerminateProcess(GetCurrentProcess(), kDeadlineExitCode);
  return 0;
}

// Started with the program, before main.
const bool watching = [] {
  if (DeadlineSeconds() <= 0) return false;
  HANDLE thread = CreateThread(nullptr, 0, Watch, nullptr, 0, nullptr);
  if (!thread) return false;
  CloseHandle(thread);
  return true;
}();

}  // namespace

double SecondsLeft() {
  if (DeadlineSeconds() <= 0) return 1e9;
  const double elapsed = static_cast<double>(GetTickCount64() - startTick) / 1000.0;
  return std::max(0.0, DeadlineSeconds() - elapsed);
}

}  // namespace kel::testing
