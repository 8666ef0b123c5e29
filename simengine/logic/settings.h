// Settings of a simulated engine installation: where its data lives and which engine kinds run, as a text file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelsim {

struct EngineSettings {
    std::string dataDirectory;  // UTF-8; the installation's data directory (InstallData)
    bool serverRunning = true;  // engine kind 1
    std::uint32_t serverVersion = 13;
    bool workstationRunning = false;  // engine kind 5, before any operation 26
    std::uint32_t workstationVersion = 13;
    bool workstationStartable = true;  // operation 26 of the engine core may start it
    bool keepInfoRequests = false;     // each information request kept as it arrived, for a test to look at

    bool operator==(const EngineSettings& o) const {
        return dataDirectory == o.dataDirectory && serverRunning == o.serverRunning &&
               serverVersion == o.serverVersion && workstationRunning == o.workstationRunning &&
               workstationVersion == o.workstationVersion && workstationStartable == o.workstationStartable &&
               keepInfoRequests == o.keepInfoRequests;
    }
};

// One "Key=Value" line per setting; lines starting with ';' or '#' and blank lines are comments.
std::string FormatSettings(const EngineSettings& settings);

// Keys missing from the text keep their defaults; unknown keys are ignored. False when a value is malformed
// (a flag other than 0 or 1, a version that is not a decimal number below 2^32) or a line has no '='.
bool ParseSettings(std::string_view text, EngineSettings& out);

}  // namespace kelsim
