// Context help for the setup dialogs: starts the external help viewer at a help id.
#pragma once

#include <cstdint>

namespace kel {

// Help context ids of the dialogs that offer help.
constexpr int32_t kHelpIdSetup = 300000;
constexpr int32_t kHelpIdAdvanced = 300001;
constexpr int32_t kHelpIdCreate = 300002;

// Starts the viewer and returns at once; a failed start is reported on standard output only.
void LaunchHelp(int32_t helpId) noexcept;

}  // namespace kel
