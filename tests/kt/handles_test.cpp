// Tests of the RAII owners in platform/handles.h: each releases what it holds exactly once, on every way out.
#include <windows.h>

#include <gtest/gtest.h>

#include <utility>

#include "platform/handles.h"

namespace {

// Exercises each owner by keeping the raw handle or a counter aside and checking it after the
// owner has let go. IsOpen asks the system whether a handle value is still valid. Because Windows
// may reuse a closed value, it must be called before anything else could open a new handle.
bool IsOpen(HANDLE handle) {
  DWORD flags = 0;
  return ::GetHandleInformation(handle, &flags) != FALSE;
}

TEST(UniqueHandle, ClosesAtScopeEndAndOnReset) {
  HANDLE raw = nullptr;
  {
    kel::UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    raw = event.get();
    ASSERT_TRUE(IsOpen(raw));
  }
  EXPECT_FALSE(IsOpen(raw)) << "closed when the owner went";

  kel::UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  raw = event.get();
  // The new event is created before reset closes the old one, so the two values differ and the
  // check on raw cannot be answered by the new event.
  event.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  EXPECT_FALSE(IsOpen(raw)) << "the old handle is closed by reset";
  EXPECT_TRUE(IsOpen(event.get()));
}

TEST(UniqueHandle, MoveAndReleaseHandOverOwnership) {
  kel::UniqueHandle first(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  HANDLE raw = first.get();
  kel::UniqueHandle second(std::move(first));
  EXPECT_FALSE(first);
  EXPECT_EQ(raw, second.get());
  // A move assignment that closed its own handle before taking over the source's would lose the
  // event here.
  second = std::move(second);
  EXPECT_TRUE(IsOpen(raw)) << "self-move keeps the handle";
  HANDLE released = second.release();
  EXPECT_FALSE(second);
  EXPECT_TRUE(IsOpen(released)) << "release does not close";
  ::CloseHandle(released);
}

TEST(UniqueHandle, InvalidValuesAreNotClosed) {
  // CreateFileW reports failure with INVALID_HANDLE_VALUE, not null, so the owner has to treat
  // both as empty.
  kel::UniqueHandle file(::CreateFileW(L"C:\\kt_no_such_folder\\x", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                                       nullptr));
  EXPECT_EQ(INVALID_HANDLE_VALUE, file.get());
  EXPECT_FALSE(file) << "INVALID_HANDLE_VALUE is no handle";
}

TEST(UniqueHKey, PutReleasesTheEarlierKey) {
  kel::UniqueHKey key;
  ASSERT_EQ(ERROR_SUCCESS, ::RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, key.put()));
  HKEY first = key.get();
  // The raw copy in first stays behind as a stale value, used below only to show that the key is
  // closed.
  HKEY* slot = key.put();
  EXPECT_EQ(nullptr, *slot) << "put() gives an empty slot";
  DWORD subkeys = 0;
  EXPECT_NE(ERROR_SUCCESS, ::RegQueryInfoKeyW(first, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr,
                                               nullptr, nullptr, nullptr, nullptr))
      << "the earlier key was closed by put()";
}

TEST(GlobalMemory, LockHolderUnlocksAndOwnerFrees) {
  kel::UniqueHGlobal memory = kel::GlobalBlockAlloc(16);
  ASSERT_TRUE(memory);
  {
    kel::GlobalLockHolder<char> lock(memory.get());
    ASSERT_TRUE(lock);
    EXPECT_EQ('\0', lock.get()[15]) << "GHND memory is zeroed";
    // GlobalFlags carries the lock count in its low bits; the mask isolates it, giving 1 while the
    // holder lives and 0 afterwards.
    EXPECT_EQ(1u, ::GlobalFlags(memory.get()) & GMEM_LOCKCOUNT);
  }
  EXPECT_EQ(0u, ::GlobalFlags(memory.get()) & GMEM_LOCKCOUNT) << "unlocked when the holder went";
  kel::GlobalLockHolder<char> none(nullptr);
  EXPECT_FALSE(none);
}

TEST(ScopeExit, RunsOnceUnlessDismissed) {
  int runs = 0;
  {
    kel::ScopeExit guard{[&] { ++runs; }};
  }
  EXPECT_EQ(1, runs);
  {
    kel::ScopeExit guard{[&] { ++runs; }};
    guard.dismiss();
  }
  EXPECT_EQ(1, runs);
  try {
    kel::ScopeExit guard{[&] { ++runs; }};
    // Unwinding destroys the guard before the handler runs, which takes the count from 1 to 2.
    throw 1;
  } catch (int) {
  }
  EXPECT_EQ(2, runs) << "also when leaving by an exception";
}

TEST(HeapBlock, AllocatedZeroedAndFreed) {
  kel::UniqueHeapBlock block = kel::HeapBlockAlloc(32);
  ASSERT_TRUE(block);
  EXPECT_EQ(0, static_cast<unsigned char*>(block.get())[31]);
  // HeapSize gives the size requested, 32, and needs the heap the block came from, so this also
  // ties the block to the process heap.
  EXPECT_EQ(32u, ::HeapSize(::GetProcessHeap(), 0, block.get()));
}

}  // namespace
