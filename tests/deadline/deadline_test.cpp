// A test program stuck outside any message loop is ended at its deadline with the running test, the step its UI
// script waits for, the windows it shows and a picture of the display; one that finishes in time is left alone.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "testsupport/deadline/test_deadline.h"
#include "testsupport/process/run_program.h"
#include "testsupport/uiauto/uiauto.h"
#include "testsupport/uiauto/window_tools.h"

namespace {

constexpr DWORD kDeadlineExitCode = 124;

std::string ThisProgram() {
  char path[MAX_PATH] = "";
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  return path;
}

// This program again, running only the named child test, with the given deadline.
kel::testing::ProgramRun RunChild(const char* test, const char* deadline) {
  SetEnvironmentVariableA("KEL_TEST_DEADLINE_S", deadline);
  const kel::testing::ProgramRun run = kel::testing::RunProgram(
      "\"" + ThisProgram() + "\" --gtest_also_run_disabled_tests --gtest_filter=DeadlineChild." + test);
  SetEnvironmentVariableA("KEL_TEST_DEADLINE_S", nullptr);
  return run;
}

// Children: run only by the tests below, in a process of their own.
TEST(DeadlineChild, DISABLED_StuckWithAWindowAndAPendingStep) {
  uiauto::ParentWindow window(true, L"Stuck test window");
  uiauto::Session s;
  // Where the step is declared, for the test to find in the report; said only when the deadline is still ahead,
  // so that the report comes after it.
  const int stepLine = __LINE__ + 1;
  s.expectDialog().click(IDOK);
  if (kel::testing::SecondsLeft() > 1) {
    std::printf("ready: %s:%d\n", __FILE__, stepLine);
    std::fflush(stdout);
  }
  Sleep(INFINITE);
}

TEST(DeadlineChild, DISABLED_FinishesInTime) { EXPECT_GT(kel::testing::SecondsLeft(), 0.0); }

TEST(Deadline, StuckProgramIsEndedWithWhatItWasDoing) {
  // A child that was not ready before its deadline (a slow start on a busy machine) is run again with a longer one.
  kel::testing::ProgramRun run;
  std::size_t ready = std::string::npos;
  std::string deadline;
  for (const char* seconds : {"3", "10", "30"}) {
    deadline = seconds;
    const DWORD start = GetTickCount();
    run = RunChild("DISABLED_StuckWithAWindowAndAPendingStep", seconds);
    const DWORD took = GetTickCount() - start;
    EXPECT_EQ(kDeadlineExitCode, run.exitCode) << run.output;
    EXPECT_LT(took, std::strtoul(seconds, nullptr, 10) * 1000 + 20000) << "the deadline did not end the program in time";
    ready = run.output.find("ready: ");
    if (ready != std::string::npos) break;
  }
  ASSERT_NE(ready, std::string::npos) << "the child never got ready before its deadline:\n" << run.output;
  // The child printed where its step was declared: the report must name the same place.
  const std::size_t printed = ready + 7;
  const std::string stepPlace = run.output.substr(printed, run.output.find_first_of("\r\n", printed) - printed);
  EXPECT_EQ(0u, stepPlace.rfind(__FILE__ ":", 0)) << stepPlace;
  for (const std::string& part : {"still running at its deadline of " + deadline + " s",
                                  std::string("in DeadlineChild.DISABLED_StuckWithAWindowAndAPendingStep"),
                                  "waits for step 0 (" + stepPlace + ")",
                                  std::string("KelTestParent \"Stuck test window\" (shown"),
                                  std::string("screenshot ")}) {
    EXPECT_NE(run.output.find(part), std::string::npos) << "expected \"" << part << "\" in:\n" << run.output;
  }
  const std::size_t at = run.output.find("screenshot ");
  if (at != std::string::npos) {
    const std::string picture = run.output.substr(at + 11, run.output.find_first_of("\r\n", at) - at - 11);
    EXPECT_NE(GetFileAttributesA(picture.c_str()), INVALID_FILE_ATTRIBUTES) << "no picture at " << picture;
    DeleteFileA(picture.c_str());
  }
}

TEST(Deadline, ProgramThatFinishesInTimeEndsAsItWould) {
  const kel::testing::ProgramRun run = RunChild("DISABLED_FinishesInTime", "30");
  EXPECT_EQ(0u, run.exitCode) << run.output;
  EXPECT_EQ(run.output.find("deadline"), std::string::npos) << run.output;
}

}  // namespace
