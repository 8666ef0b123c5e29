// Helpers of the core gate tests.
#include "tests/coregate/core_test_support.h"

#include <windows.h>

#include <mutex>

#include "tests/eventlog/log_test_support.h"

namespace kel::test {

namespace {

// Calls from the fake library enter through KelTestCoreCall, which records them and gets the
// answer from the handler the test has set. One lock guards both the handler and the record,
// because calls can come from several threads.
std::mutex g_lock;
// Empty means that DefaultCoreAnswer replies.
CoreHandler g_handler;
std::vector<CoreCall> g_calls;

}  // namespace

// A call that has already copied the old handler may still be running it after this returns.
void SetCoreHandler(CoreHandler handler) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_handler = std::move(handler);
}

std::uint32_t DefaultCoreAnswer(std::uint32_t id, const std::uint32_t* args) {
    // The id is checked first because a detach passes null args.
    if (id == kFakeAdmin || id == kFakePlainAdmin) {
        auto* answer = reinterpret_cast<std::uint32_t*>(static_cast<std::uintptr_t>(args[3]));
        if (answer) answer[0] = 0;
    }
    return 0;
}

std::vector<CoreCall> CoreCalls() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_calls;
}

void ClearCoreCalls() {
    std::lock_guard<std::mutex> hold(g_lock);
    g_calls.clear();
}

std::size_t CountCoreCalls(std::uint32_t id) {
    std::size_t count = 0;
    for (const CoreCall& call : CoreCalls()) count += call.id == id;
    return count;
}

std::wstring FakeCoreInstall(const wchar_t* variant) { return ProgramFolder() + L"coretest\\" + variant; }

// GetModuleHandleW adds no reference, so asking doesn't keep the library mapped.
bool CoreModuleMapped() { return GetModuleHandleW(L"kelcore.dll") != nullptr; }

std::size_t CountLoadFailureLines(const std::wstring& logFile) {
    std::size_t count = 0;
    for (const std::string& line : SplitCrLf(ReadFileBytes(logFile))) {
        // The length check comes first, as substr throws when its start lies past the end.
        if (line.size() > 91 && line.substr(28, 10) == "ZUL       " && line.substr(85) ==
                                                                          "I     ORBXIfc: Returning Status: 8020")
            ++count;
    }
    return count;
}

}  // namespace kel::test

// The fake core library hands every call to this export of the test program.
extern "C" __declspec(dllexport) std::uint32_t KelTestCoreCall(std::uint32_t id, const std::uint32_t* args,
                                                               std::uint32_t count) {
    kel::test::CoreHandler handler;
    {
        std::lock_guard<std::mutex> hold(kel::test::g_lock);
        kel::test::g_calls.push_back({id, std::vector<std::uint32_t>(args, args + count)});
        handler = kel::test::g_handler;
    }
    // The handler runs outside the lock; otherwise one that blocks would hold up every other call
    // and the tests' own queries.
    return handler ? handler(id, args) : kel::test::DefaultCoreAnswer(id, args);
}
