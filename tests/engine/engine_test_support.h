// Helpers of the engine access tests: install-key snapshots, temp folders, recorded core services, the fake library.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/engine_services.h"

namespace kel::test {

// The folder of the running test program, with a trailing backslash.
std::wstring ProgramFolder();

// Clears InstallDir and InstallData of every install-information key under HKLM and HKCU for the test's
// duration, and on destruction puts back what was there and removes every key it had to create.
class InstallKeySandbox {
 public:
    InstallKeySandbox();
    ~InstallKeySandbox();
    InstallKeySandbox(const InstallKeySandbox&) = delete;
    InstallKeySandbox& operator=(const InstallKeySandbox&) = delete;

    // Stores a text value (with its terminator) under root selector 1 or 4 and install index 0..2.
    void Set(int root, int index, const wchar_t* valueName, const std::wstring& text);

 private:
    struct SavedValue {
        bool present = false;
        DWORD type = 0;
        std::vector<BYTE> data;
    };
    struct SavedKey {
        HKEY root;
        int index;
        bool existed;
        SavedValue dir, data;
    };
    std::vector<SavedKey> saved_;
    std::vector<std::pair<HKEY, std::wstring>> created_;  // topmost keys that did not exist before
};

// A folder under the temp folder, unique to the process, removed with its contents on destruction.
class TempFolder {
 public:
    explicit TempFolder(const wchar_t* tag);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::wstring& path() const { return path_; }  // no trailing backslash
    // Creates sub (and its parents) below the folder; returns the full path.
    std::wstring MakeFolder(const std::wstring& sub) const;

 private:
    std::wstring path_;
};

void WriteFileBytes(const std::wstring& path, const std::string& bytes);

// One call that went through the recorded services.
struct ServiceCall {
    std::string what;  // "reg", "open", "symbol", "close", "file"
    std::int32_t root;
    std::wstring text;  // key\value, path or symbol name
    std::int32_t result;
};

// Installs a services table that forwards to the real core services and records each call; allocations fail
// while `failAllocations` is set. Restores the default table on destruction.
class RecordedServices {
 public:
    RecordedServices();
    ~RecordedServices();
    RecordedServices(const RecordedServices&) = delete;
    RecordedServices& operator=(const RecordedServices&) = delete;

    std::vector<ServiceCall> calls;
    bool failAllocations = false;
    int allocations = 0;
    // Every file probe succeeds without touching the disk (for paths the file system cannot hold).
    bool pretendFilesExist = false;
    // Library opens of paths for which this answers true fail as if the file were missing.
    std::function<bool(const std::wstring& path)> refuseOpen;

    std::vector<ServiceCall> Of(const char* what) const;
    void Clear() { calls.clear(); }
};

// The fake utility library forwards every call here: id of the function, its arguments widened to 32 bits.
// The handler's 32-bit result is what the function returns (the gate must use only the low 16 bits).
using FakeUtilityHandler = std::function<std::uint32_t(std::uint32_t id, const std::uint32_t* args)>;
struct FakeUtilityCall {
    std::uint32_t id;
    std::vector<std::uint32_t> args;
};
void SetFakeUtilityHandler(FakeUtilityHandler handler);  // empty: every function returns 0
std::vector<FakeUtilityCall>& FakeUtilityCalls();

// The folders that hold the fake utility library in their bin subfolder: complete, and without DBUSetInfo.
std::wstring FakeUtilityInstall();
std::wstring FakeUtilityInstallWithoutSetInfo();

// Closes the gate's library if it is loaded, with DBUStop answering 0.
void UnloadUtilityGate();

}  // namespace kel::test
