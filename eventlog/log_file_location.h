// The log file's location on this machine: the registry value, the install information and the Windows directory.
#pragma once

#include <cstdint>
#include <string>

namespace kel {

// The registry value that keeps the log directory (root selector 4).
extern const wchar_t kEventLogKey[];
extern const wchar_t kEventLogDirectoryValue[];

// The log file's full path for `fileName` (or "kel.log"), creating the log directory where the rules allow it.
std::wstring LogFileLocation(const wchar_t* fileName);

// Creates a directory and every missing level of it. S_OK, a tolerated code of the last level, or a failure.
int32_t CreateDirectoryPath(const wchar_t* path);

}  // namespace kel
