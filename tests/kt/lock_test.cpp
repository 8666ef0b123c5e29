// Tests of the file lock shared by every stream on one file: a lock held by another process blocks until given back.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>

#include "platform/handles.h"
#include "platform/ktobj.h"

namespace {

// Runs kt_lock_holder.exe from the test program's own folder as a second process that holds the
// lock, while a thread in this process tries to take it. Two named events link the processes: the
// helper sets one when it has the lock, and the test sets the other to let it go. Whether the
// thread got through is read from a third, unnamed event, so a blocked lock shows as a timeout
// instead of a hanging check. The last test needs no helper and checks nesting within one stream.
std::wstring ProgramFolder() {
  wchar_t path[MAX_PATH];
  DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, length);
  return folder.substr(0, folder.find_last_of(L'\\') + 1);
}

class CrossProcessLock : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    ASSERT_NE(0u, ::GetTempPathW(MAX_PATH, temp));
    path_ = std::wstring(temp) + L"kt_lock_test.log";
    // The events must exist before the helper starts, because it only opens them. They are
    // manual-reset, so they stay set once signalled, and their names must match those on the
    // helper's command line.
    ready_.reset(::CreateEventW(nullptr, TRUE, FALSE, L"kt_lock_test.ready"));
    release_.reset(::CreateEventW(nullptr, TRUE, FALSE, L"kt_lock_test.release"));
    ASSERT_TRUE(ready_ && release_);
  }

  void TearDown() override {
    // The helper is asked to leave before it is killed, and the file is deleted only afterwards,
    // since the helper may still have it open. Tests that start no helper, or have reset the
    // handle, skip this.
    if (process_) {
      ::SetEvent(release_.get());
      if (::WaitForSingleObject(process_.get(), 20000) != WAIT_OBJECT_0) ::TerminateProcess(process_.get(), 1);
    }
    ::DeleteFileW(path_.c_str());
  }

  // Starts the helper and waits until it holds the lock of `path_`.
  void StartHolder() {
    std::wstring command = L"\"" + ProgramFolder() + L"kt_lock_holder.exe\" \"" + path_ +
                           L"\" kt_lock_test.ready kt_lock_test.release";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    // CreateProcessW may change the command line in place, so it gets the string's own writable
    // buffer.
    ASSERT_TRUE(::CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        << "error " << ::GetLastError();
    ::CloseHandle(info.hThread);
    process_.reset(info.hProcess);
    // The process is waited for as well: a helper that ends early gives WAIT_OBJECT_0 + 1 and
    // fails at once instead of after 30 seconds.
    HANDLE waits[] = {ready_.get(), process_.get()};
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForMultipleObjects(2, waits, FALSE, 30000)) << "the helper did not take the lock";
  }

  // Takes and gives back the lock of `path` on a thread of its own; the event is set once the lock was taken.
  std::thread TakeLockOnThread(const std::wstring& path, HANDLE taken) {
    // The path is copied into the thread, but the event handle is not duplicated, so the caller
    // must join before closing it.
    return std::thread([path, taken] {
      // An exception that left the thread would end the whole program. Caught here, it leaves the
      // event unset and the caller's wait times out.
      try {
        kt::Reference<kt::io::FileOutputStream> stream(new kt::io::FileOutputStream(kt::String(path.c_str()), 10));
        stream->wait();
        ::SetEvent(taken);
        stream->signal();
      } catch (const kt::Exception&) {
      }
    });
  }

  std::wstring path_;
  kel::UniqueHandle ready_, release_, process_;
};

TEST_F(CrossProcessLock, SecondProcessWaitsUntilTheFirstGivesItBack) {
  StartHolder();
  // The same file by another spelling: other letter case and a forward slash.
  std::wstring spelling = path_;
  std::transform(spelling.begin(), spelling.end(), spelling.begin(), ::towupper);
  spelling[spelling.find_last_of(L'\\')] = L'/';
  kel::UniqueHandle taken(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::thread waiter = TakeLockOnThread(spelling, taken.get());
  // The event has to stay unset for the full 1.5 seconds, so this test takes at least that long.
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), ::WaitForSingleObject(taken.get(), 1500))
      << "the lock was taken while the other process held it";
  ::SetEvent(release_.get());
  EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(taken.get(), 20000)) << "the lock never came free";
  waiter.join();
  // The exit code is final only after the process has ended; before that GetExitCodeProcess gives
  // STILL_ACTIVE.
  ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(process_.get(), 20000));
  DWORD code = 99;
  ::GetExitCodeProcess(process_.get(), &code);
  EXPECT_EQ(0u, code) << "the helper's own result";
}

TEST_F(CrossProcessLock, OtherFilesAreNotBlocked) {
  StartHolder();
  kel::UniqueHandle taken(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  // The second file is this test's to delete, as TearDown removes only `path_`.
  std::wstring other = path_ + L".other";
  std::thread waiter = TakeLockOnThread(other, taken.get());
  EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(taken.get(), 10000)) << "a different file has its own lock";
  waiter.join();
  ::DeleteFileW(other.c_str());
}

TEST_F(CrossProcessLock, LockOfAnEndedHolderIsTaken) {
  StartHolder();
  ::TerminateProcess(process_.get(), 7);
  // TerminateProcess returns before the process is gone, so the wait makes sure the holder ended
  // without giving the lock back.
  ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(process_.get(), 20000));
  // With the handle empty, TearDown does not try to stop the helper again.
  process_.reset();
  kel::UniqueHandle taken(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::thread waiter = TakeLockOnThread(path_, taken.get());
  EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(taken.get(), 10000)) << "an abandoned lock is free";
  waiter.join();
}

TEST_F(CrossProcessLock, WaitAndSignalNestInOneStream) {
  kt::Reference<kt::io::FileOutputStream> stream(new kt::io::FileOutputStream(kt::String(path_.c_str()), 10));
  stream->wait();
  stream->wait();
  stream->signal();
  stream->signal();
  EXPECT_THROW(stream->signal(), kt::ResultException) << "more gives than takes";
}

}  // namespace
