// Driver registration through SQLInstallDriverEx and SQLRemoveDriver, with the entry's paths and usage count read back
// from where the installer keeps them (HKLM\SOFTWARE\ODBC\ODBCINST.INI).
#include "dsntool/drivers.h"

#include <windows.h>

#include <odbcinst.h>

#include <cstring>
#include <vector>

#include "dsntool/console_text.h"
#include "dsntool/logic/default_driver.h"
#include "dsntool/logic/exit_codes.h"
#include "dsntool/logic/report.h"
#include "dsntool/posted_errors.h"
#include "platform/handles.h"

namespace kelodbc {
namespace {

// Registers, unregisters and lists ODBC drivers by pairing the installer's calls with direct
// registry access. The paths and usage counts it prints come from the registry, read through
// RegistryText once the installer call has returned, not from that call's output arguments.
// RegisterDriver settles both library paths first, installs the entry, then writes the two paths
// itself; UnregisterDriver judges the outcome by whether the entry's key still opens. Paths read
// from an entry are in the ANSI code page and go through AcpToUtf8 for output.
constexpr char kInstKey[] = "SOFTWARE\\ODBC\\ODBCINST.INI";

std::string EntryKey(const std::string& driver) { return std::string(kInstKey) + "\\" + driver; }

// A string or DWORD value as text; empty when absent.
std::string RegistryText(HKEY root, const std::string& key, const char* value) {
    DWORD type = 0;
    DWORD size = 0;
    // With no buffer the call reports only the size, which the second call needs; an absent value
    // ends here as empty text.
    if (RegGetValueA(root, key.c_str(), value, RRF_RT_ANY, &type, nullptr, &size) != ERROR_SUCCESS) return {};
    // The two spare zero bytes keep the data terminated when it is read as a C string below.
    std::vector<BYTE> data(size + 2, 0);
    if (RegGetValueA(root, key.c_str(), value, RRF_RT_ANY, &type, data.data(), &size) != ERROR_SUCCESS) return {};
    // The number is copied out bytewise, so the buffer's alignment does not matter; a stored 2
    // comes back as "2".
    if (type == REG_DWORD && size >= sizeof(DWORD)) {
        DWORD number = 0;
        std::memcpy(&number, data.data(), sizeof number);
        return std::to_string(number);
    }
    // Any type other than these and DWORD gives empty text, which callers cannot tell from an
    // absent value.
    if (type == REG_SZ || type == REG_EXPAND_SZ) return reinterpret_cast<const char*>(data.data());
    return {};
}

bool EntryExists(const std::string& driver) {
    kel::UniqueHKey key;
    return RegOpenKeyExA(HKEY_LOCAL_MACHINE, EntryKey(driver).c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS;
}

bool IsFile(const std::string& path) {
    // A directory, or a path whose attributes cannot be read, counts as no file.
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string FullPath(const std::string& path) {
    // The sizing call counts the terminating NUL and the second call does not: for C:\a.dll, n is
    // 9 and used is 8.
    const DWORD n = GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
    if (n == 0) return path;
    std::string full(n, '\0');
    const DWORD used = GetFullPathNameA(path.c_str(), n, &full[0], nullptr);
    // A used of n or more means the path no longer fits the measured size; the text is then
    // emptied and the input is returned unchanged.
    full.resize(used < n ? used : 0);
    return full.empty() ? path : full;
}

// The first InstallDir of the engine's install information: each key under HKLM, then HKCU.
std::string FirstEngineInstallDir() {
    for (const auto& key : EngineInstallInfoKeys()) {
        for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
            const std::string dir = RegistryText(root, key, kInstallDirValue);
            // An InstallDir that is present but empty does not end the search.
            if (!dir.empty()) return dir;
        }
    }
    return {};
}

void PrintEntry() {
    const std::string key = EntryKey(kDriverDescription);
    const std::string usage = RegistryText(HKEY_LOCAL_MACHINE, key, "UsageCount");
    WriteOut("  Driver      " + AcpToUtf8(RegistryText(HKEY_LOCAL_MACHINE, key, "Driver")) + "\n");
    WriteOut("  Setup       " + AcpToUtf8(RegistryText(HKEY_LOCAL_MACHINE, key, "Setup")) + "\n");
    WriteOut("  UsageCount  " + (usage.empty() ? std::string("(none)") : usage) + "\n");
}

}  // namespace

std::string DefaultSetupPath() {
    std::string path(MAX_PATH, '\0');
    for (;;) {
        const DWORD n = GetModuleFileNameA(nullptr, &path[0], static_cast<DWORD>(path.size()));
        // A truncated path fills the whole buffer, so only n below the size proves that it fit;
        // otherwise the buffer doubles, from 260 to 520 and so on.
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.assign(path.size() * 2, '\0');
    }
    // The + 1 keeps the separator: C:\Tools\kelodbc.exe gives C:\Tools\kelsetup.dll. With no
    // separator, npos + 1 wraps to 0 and the bare file name remains.
    return path.substr(0, path.find_last_of("\\/") + 1) + "kelsetup.dll";
}

std::string DefaultDriverPathHere() { return DefaultDriverPath(FirstEngineInstallDir()); }

std::string RegisteredSetupPath() { return RegistryText(HKEY_LOCAL_MACHINE, EntryKey(kDriverDescription), "Setup"); }

int RegisterDriver(const Invocation& invocation) {
    const std::string setup = FullPath(invocation.setupPath.empty() ? DefaultSetupPath() : invocation.setupPath);
    if (!IsFile(setup)) {
        Complain("no setup library at " + setup + ": nothing registered");
        return kExitUsage;
    }
    std::string driver = invocation.driverPath.empty() ? DefaultDriverPathHere() : invocation.driverPath;
    if (driver.find_first_of("\\/") != std::string::npos) driver = FullPath(driver);
    if (!IsFile(driver) && !(driver.find_first_of("\\/") == std::string::npos &&
                             SearchPathA(nullptr, driver.c_str(), nullptr, 0, nullptr, nullptr) > 0)) {
        Warn("no driver library at " + driver +
             " yet: applications cannot connect through this driver until the engine's client puts it there "
             "(or register again with --driver PATH)");
    }

    const std::string entry = std::string(kDriverDescription) + '\0' + "Driver=" + driver + '\0' + "Setup=" + setup +
                              '\0' + "APILevel=1" + '\0' + '\0';
    const std::string folder = setup.substr(0, setup.find_last_of("\\/"));
    std::string installed(MAX_PATH + 1, '\0');
    WORD length = 0;
    DWORD usage = 0;
    ClearPostedErrors();
    if (!SQLInstallDriverEx(entry.c_str(), folder.c_str(), &installed[0], static_cast<WORD>(installed.size()), &length,
                            ODBC_INSTALL_COMPLETE, &usage)) {
        Complain("register failed:");
        PrintFailureReasons(TakePostedErrors());
        return kExitFailed;
    }
    // Installers differ in how they join the folder and the file names; the entry gets the paths as given.
    const std::string key = EntryKey(kDriverDescription);
    for (const auto& value : {std::make_pair("Driver", driver), std::make_pair("Setup", setup)}) {
        if (RegSetKeyValueA(HKEY_LOCAL_MACHINE, key.c_str(), value.first, REG_SZ, value.second.c_str(),
                            static_cast<DWORD>(value.second.size() + 1)) != ERROR_SUCCESS) {
            Complain(std::string("cannot write the driver entry's ") + value.first + " value");
            return kExitFailed;
        }
    }
    WriteOut("registered \"" + std::string(kDriverDescription) + "\"\n");
    PrintEntry();
    const std::string count = RegistryText(HKEY_LOCAL_MACHINE, key, "UsageCount");
    if (!count.empty() && count != "1") {
        WriteOut("  (registered " + count + " times: the entry stays until unregister has run " + count + " times)\n");
    }
    return kExitOk;
}

int UnregisterDriver() {
    // Checked before the installer is asked, so that a driver that is not registered gets its own
    // exit status.
    if (!EntryExists(kDriverDescription)) {
        Complain("the driver \"" + std::string(kDriverDescription) + "\" is not registered");
        return kExitNotFound;
    }
    DWORD usage = 0;
    ClearPostedErrors();
    // FALSE leaves the data sources that use the driver in place.
    if (!SQLRemoveDriver(kDriverDescription, FALSE, &usage)) {
        Complain("unregister failed:");
        PrintFailureReasons(TakePostedErrors());
        return kExitFailed;
    }
    // Success means only that the count was lowered: from 2 to 1 the key still opens, from 1 to 0
    // it is gone.
    if (EntryExists(kDriverDescription)) {
        const std::string count = RegistryText(HKEY_LOCAL_MACHINE, EntryKey(kDriverDescription), "UsageCount");
        WriteOut("usage count of \"" + std::string(kDriverDescription) + "\" lowered to " + count +
                 ": the driver entry is still there (it goes when the count reaches 0)\n");
    } else {
        WriteOut("unregistered \"" + std::string(kDriverDescription) + "\": the driver entry is removed\n");
    }
    return kExitOk;
}

int PrintDrivers(const Invocation& invocation) {
    std::vector<DriverRow> rows;
    kel::UniqueHKey list;
    const std::string listKey = std::string(kInstKey) + "\\ODBC Drivers";
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, listKey.c_str(), 0, KEY_READ, list.put()) == ERROR_SUCCESS) {
        DWORD nameMax = 0;
        RegQueryInfoKeyA(list.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &nameMax, nullptr,
                         nullptr, nullptr);
        for (DWORD i = 0;; ++i) {
            std::string name(nameMax + 2, '\0');
            DWORD length = static_cast<DWORD>(name.size());
            if (RegEnumValueA(list.get(), i, &name[0], &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            name.resize(length);
            const std::string key = EntryKey(name);
            rows.push_back({AcpToUtf8(name), RegistryText(HKEY_LOCAL_MACHINE, key, "UsageCount"),
                            AcpToUtf8(RegistryText(HKEY_LOCAL_MACHINE, key, "Driver")),
                            AcpToUtf8(RegistryText(HKEY_LOCAL_MACHINE, key, "Setup"))});
        }
    }
    WriteOut(RenderDrivers(rows, invocation.format));
    return kExitOk;
}

}  // namespace kelodbc
