// Helpers of the core gate tests: the fake core library's calls, its installations, and the gate's reset.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kel::test {

// Ids the fake core library reports: decorated exports, plain-name decoys, and its unmapping.
enum : std::uint32_t { kFakeOrbx = 0, kFakeAdmin = 1, kFakePlainOrbx = 10, kFakePlainAdmin = 11, kFakeDetach = 99 };

struct CoreCall {
    std::uint32_t id;
    std::vector<std::uint32_t> args;
};

// Answers the fake library's calls (on whatever thread makes them); the default answers orbxID with 0 and the
// admin query with status 0 and a zero first answer word.
using CoreHandler = std::function<std::uint32_t(std::uint32_t id, const std::uint32_t* args)>;
void SetCoreHandler(CoreHandler handler);
std::uint32_t DefaultCoreAnswer(std::uint32_t id, const std::uint32_t* args);

// Every call so far, detaches included.
std::vector<CoreCall> CoreCalls();
void ClearCoreCalls();
std::size_t CountCoreCalls(std::uint32_t id);

// The folder that holds a variant of the fake ("full", "noadmin", "plain") in its bin subfolder.
std::wstring FakeCoreInstall(const wchar_t* variant);

// Whether any kelcore.dll is mapped into this process.
bool CoreModuleMapped();

// The log file lines that carry the gate's load failure.
std::size_t CountLoadFailureLines(const std::wstring& logFile);

}  // namespace kel::test
