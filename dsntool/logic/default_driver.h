// Where the driver library is taken to be when register is not told: the one rule the tool and the package share.
#pragma once

#include <string>
#include <vector>

namespace kelodbc {

// The driver library's file name, as the engine's client installs it.
constexpr char kDriverLibraryName[] = "kelodbc.dll";

// The engine installation's install-information keys (under HKLM, then HKCU), in the order they are tried.
const std::vector<std::string>& EngineInstallInfoKeys();
constexpr char kInstallDirValue[] = "InstallDir";

// "<InstallDir>\bin\kelodbc.dll" of the first installation found (one trailing backslash of the folder dropped);
// with none, the bare file name, which leaves the driver to the library search order.
std::string DefaultDriverPath(const std::string& firstInstallDir);

}  // namespace kelodbc
