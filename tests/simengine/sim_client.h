// Test side of the simulated engine: its libraries loaded by full path, request helpers, child processes.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/handles.h"
#include "simengine/logic/store_format.h"

namespace simtest {

using GetInfoFn = std::uint16_t(WINAPI*)(std::int32_t, std::uint16_t, std::uint16_t, std::uint32_t, void*,
                                         std::uint32_t, void*);
using SetInfoFn = std::uint16_t(WINAPI*)(std::int32_t, std::uint16_t, std::uint16_t, std::uint32_t, void*);
using GetVersionFn = std::uint16_t(WINAPI*)(std::int32_t, std::uint16_t, std::uint16_t, std::uint32_t, void*);
using OrbxIdFn = std::uint16_t(WINAPI*)(std::uint32_t, void*, void*, void*, std::int32_t, void*, void*,
                                        std::int32_t, std::int32_t, void*);
using AdminFn = std::uint16_t(WINAPI*)(std::uint16_t, void*, std::int32_t, void*, void*);

// An export of a loaded library as a function pointer of its own type; null when missing.
template <typename F>
F Resolve(HMODULE module, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

// kelutil.dll of one installation, with the three functions the requests use.
struct Utility {
    kel::UniqueHModule module;
    GetInfoFn getInfo = nullptr;
    SetInfoFn setInfo = nullptr;
    GetVersionFn getVersion = nullptr;

    bool load(const std::wstring& path);

    // Request 4166 for a database whose data file location is its dictionary location.
    std::uint16_t create(const std::string& name, const std::string& dictionary, bool bound, bool createFiles,
                         bool longMetadata, std::uint16_t kind = 25) const;
    std::uint16_t count(std::uint16_t& out, std::uint16_t kind = 25) const;
    // Request 4117 with capacity K = `capacity`; the names are the returned fields, cut at their first NUL.
    std::uint16_t names(std::size_t capacity, std::vector<std::string>& out, std::size_t& returned,
                        std::uint16_t kind = 25) const;
    // Request 4116 with field capacities 513 and 256; `found` holds the answer read with the request's layout.
    std::uint16_t info(const std::string& name, kelsim::DatabaseEntry& found, std::uint16_t kind = 25) const;
};

// The options block that the create dialog sends.
kelsim::OptionsBlock CreateOptions(bool bound, bool createFiles, bool longMetadata);

// Runs a program of the test folder (bin) with the arguments and waits for it; its exit code, or -1.
int RunProgram(const std::wstring& program, const std::wstring& arguments);
// Starts one without waiting; the caller owns the process handle.
kel::UniqueHandle StartProgram(const std::wstring& program, const std::wstring& arguments);
std::wstring ProgramPath(const std::wstring& program);

std::string Narrow(const std::wstring& text);

}  // namespace simtest
