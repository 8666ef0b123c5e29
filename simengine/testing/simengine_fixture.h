// Test helper: a simulated engine installation in a temporary folder of the prefix, removed with every registry
// key and value it made when the object goes away.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "simengine/installer/layout.h"
#include "simengine/logic/settings.h"

namespace kelsim::testing {

struct InstallOptions {
    // Write InstallDir and InstallData under the kind's key (shared prefix state: such test programs use
    // LOCKS engine). Without it the libraries are reached by their full paths only.
    bool registerKeys = false;
    install::KindKey kind = install::KindKey::Client;
    int rootSelector = 1;  // 1 HKEY_LOCAL_MACHINE, 4 HKEY_CURRENT_USER
    bool withCore = true;
    EngineSettings settings;  // engine kinds running and their versions
    std::string demoName;     // e.g. "DEMODATA"; empty for none
};

// Keeps the InstallDir and InstallData values of one kind's install-information key as they were, and removes
// the levels of that key path that did not exist, when it goes away.
class InstallKeyGuard {
 public:
    InstallKeyGuard(install::KindKey kind, int rootSelector);
    ~InstallKeyGuard();
    InstallKeyGuard(const InstallKeyGuard&) = delete;
    InstallKeyGuard& operator=(const InstallKeyGuard&) = delete;

 private:
    struct SavedValue {
        const wchar_t* name = nullptr;
        bool existed = false;
        DWORD type = 0;
        std::vector<BYTE> data;
    };

    HKEY root_;
    std::wstring path_;
    std::vector<std::wstring> keysMade_;  // deepest first
    std::vector<SavedValue> saved_;
};

class SimulatedEngine {
 public:
    explicit SimulatedEngine(const InstallOptions& options = InstallOptions());
    ~SimulatedEngine();
    SimulatedEngine(const SimulatedEngine&) = delete;
    SimulatedEngine& operator=(const SimulatedEngine&) = delete;

    // False, with the reason in error(), when the installation could not be laid out.
    bool installed() const { return installed_; }
    const std::wstring& error() const { return error_; }

    const std::wstring& installDir() const { return installDir_; }
    const std::wstring& dataDir() const { return dataDir_; }
    std::wstring utilityPath() const { return installDir_ + L"\\bin\\kelutil.dll"; }
    std::wstring corePath() const { return installDir_ + L"\\bin\\kelcore.dll"; }
    // The engine client's ODBC driver library, what a driver entry's Driver value names.
    std::wstring driverPath() const { return installDir_ + L"\\bin\\kelodbc.dll"; }

    // Changes which engine kinds run and their versions; the engine reads them on its next call.
    bool applySettings(const EngineSettings& settings);

    // A new empty folder inside the temporary root (for dictionary locations), in wide and ANSI form.
    std::wstring makeFolder(const std::wstring& name);
    static std::string ToAnsi(const std::wstring& path);

 private:
    InstallOptions options_;
    bool installed_ = false;
    std::wstring error_;
    std::wstring root_;
    std::wstring installDir_;
    std::wstring dataDir_;
    std::unique_ptr<InstallKeyGuard> keys_;
};

// Removes a folder and everything below it.
bool RemoveTree(const std::wstring& path);

// Removes the registry keys a test made from `top`, the first level of `key`'s path that was missing, down to
// `key`. Below SOFTWARE\Morvex\Kel the install information and the event log's key are the state of different
// locks, whose programs may run side by side: of a `top` above them only the tree of `key`'s own one goes, and
// the shared levels above it only while they are empty. Gives RegDeleteTreeW's answer for that tree.
LONG DeleteKeysMade(HKEY root, const std::wstring& key, const std::wstring& top);

// Every installation lives in a folder of the temporary folder named "kelsim-<process id>-<ticks>-<count>".
constexpr wchar_t kRootPrefix[] = L"kelsim-";
// The id of the process that made the installation folder of that name, or 0 for any other name.
DWORD RootOwner(const std::wstring& folderName);

}  // namespace kelsim::testing
