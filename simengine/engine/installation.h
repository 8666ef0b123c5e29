// Where a simulated engine installation lives and how it is set up, found from the engine module's own path.
#pragma once

#include <windows.h>

#include <string>

#include "simengine/logic/settings.h"

namespace kelsim {

// The engine's files: <InstallDir>\bin\kelutil.dll and kelcore.dll, the settings file <InstallDir>\kelsim.cfg
// (UTF-8) and the data directory it names (InstallData). The engine reads its data directory from the settings
// file, not from the registry, so it does not depend on the install kind or root it was registered under.
struct Installation {
    std::wstring installDir;  // no trailing separator
    std::wstring dataDir;
    EngineSettings settings;
};

constexpr wchar_t kSettingsFileName[] = L"kelsim.cfg";

std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);
// The process's ANSI code page, the code page of every text in engine requests.
std::string WideToAnsi(const std::wstring& text);

// The installation that holds `module`: its folder, or the folder above when the module sits in "bin".
// False when that installation has no readable settings file.
bool LocateInstallation(HMODULE module, Installation& out);

// The module that holds this code.
HMODULE ThisModule();

std::wstring SettingsPath(const std::wstring& installDir);
bool ReadSettingsFile(const std::wstring& installDir, EngineSettings& out);
bool WriteSettingsFile(const std::wstring& installDir, const EngineSettings& settings);

// The data directory the settings name, or <InstallDir>\Data when they name none.
std::wstring DataDirectoryOf(const std::wstring& installDir, const EngineSettings& settings);

// Name of the kernel object whose existence means that the installation's workstation engine was started.
std::wstring WorkstationObjectName(const std::wstring& installDir);

// The workstation engine (kind 5) answers: running by setting, or started through the engine core.
bool WorkstationRunning(const Installation& installation);

}  // namespace kelsim
