// A kill loop's holder, waiting on a named event that the script's --done sets.
#include "testsupport/killloop/holder.h"

#include <windows.h>

#include <cstdio>

#include "platform/handles.h"

namespace kel::killloop {

void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

int HoldUntilDone(const wchar_t* event, double seconds, const char* program) {
    const kel::UniqueHandle done(CreateEventW(nullptr, TRUE, FALSE, event));
    if (!done) return 3;
    Say("ready");
    if (WaitForSingleObject(done.get(), static_cast<DWORD>(seconds * 1000)) != WAIT_OBJECT_0) {
        std::fprintf(stderr, "%s: no --done within %.0f s; the loop's state is removed\n", program, seconds);
        return 4;
    }
    return 0;
}

int Done(const wchar_t* event) {
    const kel::UniqueHandle done(OpenEventW(EVENT_MODIFY_STATE, FALSE, event));
    return done && SetEvent(done.get()) ? 0 : 3;
}

}  // namespace kel::killloop
