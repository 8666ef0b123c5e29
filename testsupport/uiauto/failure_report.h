// What a test says when one of its waits fails: the windows a thread shows and a picture of the display.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace uiauto {

// The thread's top-level windows that are visible, and those listed in also: class, caption, shown or not,
// active or not, owner. Nothing is sent to the windows, so any thread may ask about any other, answering or not.
std::string describeThreadWindows(DWORD threadId, const std::vector<HWND>& also = {});

// Saves a picture of the display beside the test's output (the folder KEL_TEST_OUTPUT_DIR names, else the
// current one), named for the program, the running test and the label: "screenshot PATH", or "no screenshot
// (why)".
std::string failureScreenshot(const std::string& label);

}  // namespace uiauto
