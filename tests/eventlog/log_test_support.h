// Helpers of the event log and core gate tests: registry values put back afterwards, temp folders, files, children.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "simengine/testing/simengine_fixture.h"

namespace kel::test {

// One registry value, restored (or removed) on destruction together with any key that had to be created for it.
class ScopedRegistryValue {
public:
    ScopedRegistryValue(HKEY root, std::wstring keyPath, std::wstring valueName);
    ~ScopedRegistryValue();
    ScopedRegistryValue(const ScopedRegistryValue&) = delete;
    ScopedRegistryValue& operator=(const ScopedRegistryValue&) = delete;

    void SetText(const std::wstring& text);
    void Remove();
    // The value's current text; false when it is missing.
    bool ReadText(std::wstring* text) const;

private:
    HKEY root_;
    std::wstring key_, value_;
    bool existed_ = false;
    DWORD type_ = 0;
    std::vector<BYTE> data_;
    std::wstring createdTop_;  // topmost key this object created, removed with its subtree
};

// Clears InstallDir and InstallData of the three install-information keys under both roots for a scope.
class InstallInfoSandbox {
public:
    InstallInfoSandbox();
    // Sets one installation's value under HKEY_CURRENT_USER (index 0 Client, 1 Workgroup, 2 Server).
    void Set(int index, const wchar_t* valueName, const std::wstring& text);

private:
    std::vector<std::unique_ptr<ScopedRegistryValue>> values_;
};

// Points the log directory value at `directory` for a scope.
class LogDirectoryOverride {
public:
    explicit LogDirectoryOverride(const std::wstring& directory);

private:
    ScopedRegistryValue value_;
};

// A folder under the temp folder unique to the process and tag, removed with its contents on destruction.
class TempFolder {
public:
    explicit TempFolder(const wchar_t* tag);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::wstring& path() const { return path_; }  // no trailing backslash

private:
    std::wstring path_;
};

using kelsim::testing::RemoveTree;
bool DirectoryExists(const std::wstring& path);
bool FileExists(const std::wstring& path);
// The whole file; empty when it cannot be read.
std::string ReadFileBytes(const std::wstring& path);
void WriteFileBytes(const std::wstring& path, const std::string& bytes);

// The running program's full path, and its folder with a trailing backslash.
std::wstring ProgramPath();
std::wstring ProgramFolder();

std::string Utf8(const std::wstring& text);
std::string Utf8(const wchar_t* text);

// The file's lines, split at CR LF (the last piece is kept even when empty).
std::vector<std::string> SplitCrLf(const std::string& bytes);

// A child process of this program with `arguments`; extra environment entries NAME=value are added to ours, and
// its standard error goes to `stderrPath` when one is given.
class ChildProcess {
public:
    ChildProcess(const std::wstring& arguments, const std::vector<std::wstring>& environment = {},
                 const std::wstring& stderrPath = L"");
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return process_ != nullptr; }
    // The exit code, or 0xFFFFFFFF when it did not end within the time.
    DWORD Wait(DWORD milliseconds = 120000);

private:
    HANDLE process_ = nullptr;
};

// The computer name column the log writer shows (from the core services).
std::string HostNameForLog();

}  // namespace kel::test
