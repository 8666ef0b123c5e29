// Lays out and removes a simulated engine installation: files, settings, install-information keys, demo database.
#pragma once

#include <windows.h>

#include <string>

#include "simengine/logic/settings.h"

namespace kelsim::install {

// The install-information keys, in the order the product searches them.
enum class KindKey { Client = 0, Workgroup = 1, Server = 2 };
const wchar_t* KindKeyPath(KindKey kind);

// Root selectors of the product's registry lookups: 1 HKEY_LOCAL_MACHINE, 4 HKEY_CURRENT_USER; null otherwise.
HKEY RootFromSelector(int selector);

struct Layout {
    std::wstring installDir;   // InstallDir: gets bin\kelutil.dll, bin\kelcore.dll and kelsim.cfg
    std::wstring dataDir;      // InstallData; empty for <installDir>\Data
    std::wstring sourceDir;    // where kelutil.dll and kelcore.dll are copied from
    bool withCore = true;      // also install kelcore.dll
    bool registerKeys = true;  // write InstallDir and InstallData under the kind's key
    KindKey kind = KindKey::Client;
    HKEY root = HKEY_LOCAL_MACHINE;
    EngineSettings settings;  // its data directory is set from dataDir
    std::string demoName;     // a bound database to create, with its dictionary in <data>\<name>; empty for none
};

// Every step reports its failure in `error` and returns false; a failed install leaves what it made so far.
bool Install(const Layout& layout, std::wstring& error);

// Removes what Install made: the files it laid out (never other files, so a folder that holds more stays),
// the dictionary files of databases kept inside the data directory, and, when `unregister`, the kind's
// InstallDir and InstallData values if they name this installation, then the keys left empty.
bool Uninstall(const std::wstring& installDir, bool unregister, KindKey kind, HKEY root, std::wstring& error);

// Rewrites an installation's engine settings, keeping its data directory.
bool Configure(const std::wstring& installDir, EngineSettings settings, std::wstring& error);
bool ReadSettings(const std::wstring& installDir, EngineSettings& settings, std::wstring& error);

// The folder that holds the engine libraries beside this program or library: its own folder's "simengine"
// subfolder, that of its parent, or its own folder, whichever holds kelutil.dll.
std::wstring DefaultSourceDir();

// Makes every missing level of `path`.
bool CreateDirectoryPath(const std::wstring& path);

// The install-information key path of a kind below the root: SOFTWARE\Morvex\Kel\InstallInfo\<kind>.
constexpr wchar_t kInstallInfoKey[] = L"SOFTWARE\\Morvex\\Kel\\InstallInfo";

}  // namespace kelsim::install
