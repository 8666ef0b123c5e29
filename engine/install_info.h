// The engine's install-information lookups and the engine library locator.
#pragma once

#include <cstdint>

#include "platform/ktsys.h"

namespace kel {

// Which installations a lookup tries: one of the values below; every other value is rejected.
using InstallKind = std::int32_t;
constexpr InstallKind kInstallClient = 0;
constexpr InstallKind kInstallWorkgroup = 1;
constexpr InstallKind kInstallServer = 2;
constexpr InstallKind kInstallAny = 10;                // Client, Workgroup, Server
constexpr InstallKind kInstallWorkgroupOrServer = 20;  // Workgroup, Server

constexpr std::uint32_t kInstallInfoOk = 0;
constexpr std::uint32_t kInstallInfoFailed = 0x80004005u;

// Install-information key paths, indexed by installation (0 Client, 1 Workgroup, 2 Server).
extern const wchar_t* const InstallInfoKeys[3];
extern const wchar_t kInstallDirValue[];   // "InstallDir"
extern const wchar_t kInstallDataValue[];  // "InstallData"

// Reads a text value of the first installation of `kind` that records it (root 1 before root 4).
// `size`: the buffer's capacity in bytes on entry, the bytes stored (terminator included) on success;
// unchanged on failure. Returns kInstallInfoOk or kInstallInfoFailed.
std::uint32_t GetInstallInfoValue(const wchar_t* valueName, std::uint32_t* size, wchar_t* buffer, InstallKind kind);

// "InstallDir" / "InstallData" with one trailing backslash removed (the returned size is not adjusted).
std::uint32_t GetInstallDir(std::uint32_t* size, wchar_t* buffer, InstallKind kind);
std::uint32_t GetInstallData(std::uint32_t* size, wchar_t* buffer, InstallKind kind);

// Opens an engine library: a name with a path separator as given; a bare name from the first installation's
// bin folder that holds it, else through the platform's own search. Returns the status of the last KTLibOpen;
// `handle` is written only on success.
std::int32_t OpenEngineLibrary(const wchar_t* fileName, KTLibHandle* handle);

}  // namespace kel
