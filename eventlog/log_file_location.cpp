// The log file's location on this machine: the registry value, the install information and the Windows directory.
#include "eventlog/log_file_location.h"

#include <windows.h>

#include <optional>

#include "engine/install_info.h"
#include "eventlog/logic/log_location.h"
#include "platform/handles.h"
#include "platform/ktsys.h"

namespace kel {

const wchar_t kEventLogKey[] = L"SOFTWARE\\Morvex\\Kel\\Event Log";
const wchar_t kEventLogDirectoryValue[] = L"EventLogDirectory";

namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 text is shared between the two character types");

std::u16string ToU16(const wchar_t* text) { return std::u16string(reinterpret_cast<const char16_t*>(text)); }

const wchar_t* AsWide(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

// Reads an install-information directory into a buffer of kInstallValueReadBytes.
std::optional<std::u16string> ReadInstallValue(std::uint32_t (*read)(std::uint32_t*, wchar_t*, InstallKind)) {
    wchar_t buffer[kInstallValueReadBytes / sizeof(wchar_t)] = {};
    std::uint32_t size = sizeof buffer;
    if (read(&size, buffer, kInstallAny) != kInstallInfoOk) return std::nullopt;
    buffer[kInstallValueReadBytes / sizeof(wchar_t) - 1] = L'\0';
    return ToU16(buffer);
}

// The log directory's key, held open for the process: opening and closing it for every event costs more than
// reading the value. Only a plain text that the core services' read would give whole is taken from it; anything
// else (no key, no value, another type, a text too long, a key deleted since) closes the held key and leaves the
// read to the core services, as if the key had never been held.
class HeldEventLogKey {
 public:
    HeldEventLogKey() { InitializeCriticalSection(&guard_); }
    ~HeldEventLogKey() { DeleteCriticalSection(&guard_); }
    HeldEventLogKey(const HeldEventLogKey&) = delete;
    HeldEventLogKey& operator=(const HeldEventLogKey&) = delete;

    std::optional<std::u16string> Read() {
        EnterCriticalSection(&guard_);
        std::optional<std::u16string> text;
        try {
            text = ReadLocked();
        } catch (...) {
        }
        if (!text) key_.reset();
        LeaveCriticalSection(&guard_);
        return text;
    }

 private:
    std::optional<std::u16string> ReadLocked() {
        if (!key_ && RegOpenKeyExW(HKEY_CURRENT_USER, kEventLogKey, 0, KEY_QUERY_VALUE, key_.put()) != ERROR_SUCCESS)
            return std::nullopt;
        wchar_t buffer[kLogDirectoryBufferChars] = {};
        DWORD type = REG_NONE;
        DWORD size = sizeof buffer;
        if (RegQueryValueExW(key_.get(), kEventLogDirectoryValue, nullptr, &type, reinterpret_cast<BYTE*>(buffer),
                             &size) != ERROR_SUCCESS ||
            (type != REG_SZ && type != REG_EXPAND_SZ))
            return std::nullopt;
        std::size_t chars = size / sizeof(wchar_t);
        while (chars > 0 && buffer[chars - 1] == L'\0') --chars;
        // The core services' read gives a text and its terminator within the capacity the location rules pass.
        if (chars + 1 > kStoredDirectoryReadChars) return std::nullopt;
        buffer[chars] = L'\0';
        return ToU16(buffer);
    }

    CRITICAL_SECTION guard_;
    UniqueHKey key_;
};

HeldEventLogKey& EventLogKey() {
    static HeldEventLogKey key;
    return key;
}

class MachineLogLocation : public LogLocationServices {
 public:
    std::optional<std::u16string> StoredDirectory() override {
        if (std::optional<std::u16string> held = EventLogKey().Read()) return held;
        wchar_t buffer[kLogDirectoryBufferChars] = {};
        std::uint32_t type = 0;
        std::uint32_t size = kStoredDirectoryReadChars * sizeof(wchar_t);
        if (KTRegistryGetValue(KT_ROOT_CURRENT_USER, kEventLogKey, kEventLogDirectoryValue, &type, buffer, &size) != 0)
            return std::nullopt;
        buffer[kStoredDirectoryReadChars] = L'\0';
        return ToU16(buffer);
    }
    std::optional<std::u16string> InstallData() override { return ReadInstallValue(GetInstallData); }
    std::optional<std::u16string> InstallDir() override { return ReadInstallValue(GetInstallDir); }
    std::optional<std::u16string> WindowsDirectory() override {
        wchar_t buffer[kLogDirectoryBufferChars] = {};
        const UINT length = GetWindowsDirectoryW(buffer, kLogDirectoryBufferChars);
        if (length == 0 || length >= kLogDirectoryBufferChars) return std::nullopt;
        return ToU16(buffer);
    }
    bool StoreDirectory(std::u16string_view directory) override {
        const std::u16string text(directory);
        return KTRegistrySetValue(KT_ROOT_CURRENT_USER, kEventLogKey, kEventLogDirectoryValue, KT_REG_TEXT,
                                  text.c_str(), static_cast<std::uint32_t>(text.size() * sizeof(char16_t))) == 0;
    }
    void CreateDirectoryPath(std::u16string_view directory) override {
        kel::CreateDirectoryPath(AsWide(std::u16string(directory)));
    }
};

class MachineDirectories : public DirectoryServices {
 public:
    // What opening the directory would tell, from its attributes alone: a directory handle opened and closed
    // again for every event costs more than the event's line.
    bool Exists(const std::u16string& path) override {
        const DWORD attributes = GetFileAttributesW(AsWide(path));
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    }
    int32_t Create(const std::u16string& path) override { return KTDirCreate(AsWide(path), kDirectoryPermissions); }

 private:
    static constexpr std::uint32_t kDirectoryPermissions = 0770;
};

}  // namespace

std::wstring LogFileLocation(const wchar_t* fileName) {
    MachineLogLocation machine;
    const std::u16string directory = ResolveLogDirectory(machine);
    const std::u16string path = LogFilePath(directory,
                                            fileName ? reinterpret_cast<const char16_t*>(fileName) : nullptr);
    return std::wstring(AsWide(path));
}

int32_t CreateDirectoryPath(const wchar_t* path) {
    if (path == nullptr) return kResultFail;
    MachineDirectories directories;
    return CreateDirectoryLevels(directories, reinterpret_cast<const char16_t*>(path));
}

}  // namespace kel
