// Where the Kel log file lives, and the level-by-level creation of its directory (no Win32 calls).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kel {

constexpr char16_t kDefaultLogFileName[] = u"kel.log";

// Capacities, in UTF-16 characters with the terminator, of the reads behind the location rules.
constexpr std::size_t kLogDirectoryBufferChars = 280;
constexpr std::size_t kStoredDirectoryReadChars = 274;
constexpr std::size_t kInstallValueReadBytes = 280;

// Results of the directory services, HRESULT style.
constexpr int32_t kResultOk = 0;
constexpr int32_t kResultFail = static_cast<int32_t>(0x80004005u);
constexpr int32_t kResultAlreadyExists = static_cast<int32_t>(0x800700B7u);
constexpr int32_t kResultAccessDenied = static_cast<int32_t>(0x80070005u);

// The registry, install information and directory services the location rules draw on.
class LogLocationServices {
 public:
    virtual ~LogLocationServices() = default;
    // "EventLogDirectory", when it can be read.
    virtual std::optional<std::u16string> StoredDirectory() = 0;
    // InstallData and InstallDir of any installation, their trailing backslash already trimmed.
    virtual std::optional<std::u16string> InstallData() = 0;
    virtual std::optional<std::u16string> InstallDir() = 0;
    virtual std::optional<std::u16string> WindowsDirectory() = 0;
    // Stores "EventLogDirectory"; false when that fails.
    virtual bool StoreDirectory(std::u16string_view directory) = 0;
    virtual void CreateDirectoryPath(std::u16string_view directory) = 0;
};

// The log directory: the stored value, else a default that is stored and then created.
// The stored value is created too; a default that cannot be stored is not.
std::u16string ResolveLogDirectory(LogLocationServices& services);

// The log directory, a backslash and the file name (or "kel.log" when none is given).
std::u16string LogFilePath(std::u16string_view directory, const char16_t* fileName);

// The directory services CreateDirectoryPath walks with.
class DirectoryServices {
 public:
    virtual ~DirectoryServices() = default;
    // True when the path opens as an existing directory.
    virtual bool Exists(const std::u16string& path) = 0;
    virtual int32_t Create(const std::u16string& path) = 0;
};

// Creates a directory, or each missing level of it in turn at every "\" or "/". Each level keeps its separator.
int32_t CreateDirectoryLevels(DirectoryServices& services, std::u16string_view path);

}  // namespace kel
