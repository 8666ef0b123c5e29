// Test helper: takes a file's stream lock, says so through an event, and holds it until told to give it back.
//   kt_lock_holder.exe PATH READY_EVENT RELEASE_EVENT
#include <windows.h>

#include <cwchar>

#include "platform/ktobj.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) return 2;
  try {
    kt::Reference<kt::io::FileOutputStream> stream(new kt::io::FileOutputStream(kt::String(argv[1]), 10));
    HANDLE ready = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[2]);
    HANDLE release = ::OpenEventW(SYNCHRONIZE, FALSE, argv[3]);
    if (ready == nullptr || release == nullptr) return 3;
    stream->wait();
    ::SetEvent(ready);
    DWORD waited = ::WaitForSingleObject(release, 60000);
    stream->signal();
    ::CloseHandle(ready);
    ::CloseHandle(release);
    return waited == WAIT_OBJECT_0 ? 0 : 4;
  } catch (const kt::Exception&) {
    return 5;
  }
}
