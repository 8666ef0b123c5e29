// The default driver library path from the engine's install information.
#include "dsntool/logic/default_driver.h"

namespace kelodbc {

// Offers the registry keys that lead to an engine's install folder and builds the driver path from
// that folder; neither function reads the registry.
const std::vector<std::string>& EngineInstallInfoKeys() {
    static const std::vector<std::string> keys = {
        "SOFTWARE\\Morvex\\Kel\\InstallInfo\\Client",
        "SOFTWARE\\Morvex\\Kel\\InstallInfo\\Workgroup",
        "SOFTWARE\\Morvex\\Kel\\InstallInfo\\Server",
    };
    return keys;
}

std::string DefaultDriverPath(const std::string& firstInstallDir) {
    if (firstInstallDir.empty()) return kDriverLibraryName;
    std::string folder = firstInstallDir;
    if (folder.size() > 1 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    return folder + "\\bin\\" + kDriverLibraryName;
}

}  // namespace kelodbc
