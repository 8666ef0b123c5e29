// The COM apartment owner on threads with no COM, with a single-threaded and with a multithreaded apartment.
#include <windows.h>

#include <objbase.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <thread>

#include "platform/com_apartment.h"
#include "platform/shell_library.h"

namespace {

// What CoInitializeEx as a multithreaded apartment answers, undone again: S_OK when the thread had no COM,
// RPC_E_CHANGED_MODE in a single-threaded apartment, S_FALSE in a multithreaded one.
HRESULT ProbeApartment() {
  const HRESULT probe = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (SUCCEEDED(probe)) CoUninitialize();
  return probe;
}

// COM as the folder picker binds it.
const kel::ShellFunctions& Com() {
  const kel::ShellFunctions* com = kel::BindShell();
  if (com == nullptr) {
    ADD_FAILURE() << "the shell and COM functions could not be bound, error " << GetLastError();
    std::abort();
  }
  return *com;
}

// Runs the body on a new thread, which starts without COM.
void OnNewThread(const std::function<void()>& body) { std::thread(body).join(); }

TEST(ComApartment, ThreadWithoutComHasAnApartmentForTheScopeOnly) {
  OnNewThread([] {
    {
      const kel::ComApartment apartment(Com());
      EXPECT_EQ(S_OK, apartment.result());
      EXPECT_EQ(RPC_E_CHANGED_MODE, ProbeApartment()) << "single-threaded inside the scope";
    }
    EXPECT_EQ(S_OK, ProbeApartment()) << "no COM left after the scope";
  });
}

TEST(ComApartment, SingleThreadedApartmentIsKept) {
  OnNewThread([] {
    ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    {
      const kel::ComApartment apartment(Com());
      EXPECT_EQ(S_FALSE, apartment.result());
    }
    EXPECT_EQ(RPC_E_CHANGED_MODE, ProbeApartment()) << "the thread's own apartment is still there";
    CoUninitialize();
    EXPECT_EQ(S_OK, ProbeApartment()) << "one initialisation each, balanced";
  });
}

TEST(ComApartment, MultithreadedApartmentIsLeftAlone) {
  OnNewThread([] {
    ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    {
      const kel::ComApartment apartment(Com());
      EXPECT_EQ(RPC_E_CHANGED_MODE, apartment.result());
    }
    // An unbalanced CoUninitialize would have ended the thread's apartment: the probe would start a new one.
    EXPECT_EQ(S_FALSE, ProbeApartment()) << "the multithreaded apartment is still there";
    CoUninitialize();
  });
}

}  // namespace
