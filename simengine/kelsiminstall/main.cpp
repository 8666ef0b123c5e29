// kelsiminstall: lays out, reconfigures or removes a simulated Kel engine installation in this Windows prefix.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "simengine/installer/layout.h"

using namespace kelsim::install;

namespace {

// The defaults quoted here are plain text and are not taken from Layout, so a changed default or a
// new option branch in wmain has to be repeated here by hand.
constexpr wchar_t kUsage[] =
    L"Usage: kelsiminstall --dir INSTALLDIR [options]\n"
    L"Lays out a simulated Kel engine: INSTALLDIR\\bin\\kelutil.dll and kelcore.dll, INSTALLDIR\\kelsim.cfg\n"
    L"(the engine settings), the data directory with the database store, and the install-information\n"
    L"values InstallDir and InstallData under SOFTWARE\\Morvex\\Kel\\InstallInfo\\<kind>.\n"
    L"\n"
    L"  --dir PATH              installation directory (InstallDir); required\n"
    L"  --data PATH             data directory (InstallData); default INSTALLDIR\\Data\n"
    L"  --kind KIND             client, workgroup or server; default client\n"
    L"  --root ROOT             hklm (or 1) or hkcu (or 4); default hklm\n"
    L"  --no-registry           lay out the files only, write no install-information values\n"
    L"  --no-core               leave out kelcore.dll\n"
    L"  --from PATH             folder holding kelutil.dll and kelcore.dll; default: found beside this program\n"
    L"  --demo [NAME]           create a bound demo database (default name DEMODATA) in DATA\\NAME\n"
    L"Engine settings (also for --configure):\n"
    L"  --server-version N      the kind-1 engine runs and reports version N (default: runs, version 13)\n"
    L"  --no-server             no kind-1 engine runs\n"
    L"  --workstation-version N version that the kind-5 workstation engine reports (default 13)\n"
    L"  --workstation-running   the workstation engine runs from the start\n"
    L"  --no-workstation-start  operation 26 of kelcore may not start the workstation engine\n"
    L"Actions other than installing:\n"
    L"  --configure             rewrite the engine settings of the installation in --dir\n"
    L"  --uninstall             remove the installation in --dir and its values under --kind and --root\n"
    L"  --help                  show this text\n"
    L"Exit status: 0 on success, 1 on failure, 2 on a usage error.\n";

enum class Action { Install, Configure, Uninstall };

// Reads a decimal number that must fill the whole text and fit 32 bits; out is written only on
// success. With "13" the scan stops at the terminator and 13 is stored, while "13x" stops at the x
// and fails. A value too large even for 64 bits comes back as the largest unsigned long long, so
// the range test catches it too. The test for a leading minus is needed because wcstoull accepts
// one and negates in unsigned arithmetic, which would let "-0" through as 0.
bool ParseNumber(const wchar_t* text, std::uint32_t& out) {
    wchar_t* end = nullptr;
    const unsigned long long v = std::wcstoull(text, &end, 10);
    if (end == text || *end != L'\0' || v > 0xFFFFFFFFull || text[0] == L'-') return false;
    out = static_cast<std::uint32_t>(v);
    return true;
}

int UsageError(const std::wstring& message) {
    std::fwprintf(stderr, L"kelsiminstall: %ls\nTry kelsiminstall --help.\n", message.c_str());
    return 2;
}

}  // namespace

// Options are read from left to right into one Layout, and a later option overwrites what an
// earlier one set. The chosen action starts only after the whole command line has been accepted,
// so a mistake in the last option still stops the run before it.
int wmain(int argc, wchar_t** argv) {
    Layout layout;
    layout.sourceDir = DefaultSourceDir();
    Action action = Action::Install;
    for (int i = 1; i < argc; ++i) {
        const std::wstring arg = argv[i];
        // Takes the next argument as the option's value and moves i past it, so the loop does not
        // read it as an option. At the end of the command line it returns false and leaves out
        // unchanged.
        auto value = [&](std::wstring& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::wstring v;
        if (arg == L"--help" || arg == L"-h" || arg == L"/?") {
            std::fputws(kUsage, stdout);
            return 0;
        } else if (arg == L"--dir") {
            if (!value(layout.installDir)) return UsageError(L"--dir needs a path");
        } else if (arg == L"--data") {
            if (!value(layout.dataDir)) return UsageError(L"--data needs a path");
        } else if (arg == L"--from") {
            if (!value(layout.sourceDir)) return UsageError(L"--from needs a path");
        } else if (arg == L"--kind") {
            if (!value(v)) return UsageError(L"--kind needs client, workgroup or server");
            if (_wcsicmp(v.c_str(), L"client") == 0) layout.kind = KindKey::Client;
            else if (_wcsicmp(v.c_str(), L"workgroup") == 0) layout.kind = KindKey::Workgroup;
            else if (_wcsicmp(v.c_str(), L"server") == 0) layout.kind = KindKey::Server;
            else return UsageError(L"unknown kind " + v);
        } else if (arg == L"--root") {
            if (!value(v)) return UsageError(L"--root needs hklm or hkcu");
            if (_wcsicmp(v.c_str(), L"hklm") == 0 || v == L"1") layout.root = HKEY_LOCAL_MACHINE;
            else if (_wcsicmp(v.c_str(), L"hkcu") == 0 || v == L"4") layout.root = HKEY_CURRENT_USER;
            else return UsageError(L"unknown root " + v);
        } else if (arg == L"--no-registry") {
            layout.registerKeys = false;
        } else if (arg == L"--no-core") {
            layout.withCore = false;
        } else if (arg == L"--demo") {
            layout.demoName = "DEMODATA";
            // The name is optional: the next argument is taken unless it starts with a dash, so in
            // "--demo --no-core" the default name stays and --no-core is read as an option.
            if (i + 1 < argc && argv[i + 1][0] != L'-') {
                const std::wstring name = argv[++i];
                layout.demoName.assign(name.begin(), name.end());
                // The assignment above narrows each wchar_t to a char, which keeps the value only
                // for ASCII. A character outside 0x20 to 0x7E, such as 0xE9, ends the run here, so
                // a garbled name never reaches Install.
                for (wchar_t c : name) {
                    if (c > 0x7E || c < 0x20) return UsageError(L"the demo name must be plain ASCII");
                }
            }
        } else if (arg == L"--server-version") {
            if (!value(v) || !ParseNumber(v.c_str(), layout.settings.serverVersion)) {
                return UsageError(L"--server-version needs a number");
            }
            // A version implies a running engine, so the order matters: "--no-server
            // --server-version 12" ends with the engine running, the reverse order with it
            // stopped.
            layout.settings.serverRunning = true;
        } else if (arg == L"--no-server") {
            layout.settings.serverRunning = false;
        } else if (arg == L"--workstation-version") {
            if (!value(v) || !ParseNumber(v.c_str(), layout.settings.workstationVersion)) {
                return UsageError(L"--workstation-version needs a number");
            }
        } else if (arg == L"--workstation-running") {
            layout.settings.workstationRunning = true;
        } else if (arg == L"--no-workstation-start") {
            layout.settings.workstationStartable = false;
        } else if (arg == L"--configure") {
            action = Action::Configure;
        } else if (arg == L"--uninstall") {
            action = Action::Uninstall;
        } else {
            return UsageError(L"unknown option " + arg);
        }
    }
    if (layout.installDir.empty()) return UsageError(L"--dir is required");

    std::wstring error;
    bool ok = false;
    switch (action) {
        case Action::Install:
            ok = Install(layout, error);
            break;
        case Action::Configure:
            // Configure gets only the directory and the settings, so --kind, --root, --data and
            // --demo change nothing here.
            ok = Configure(layout.installDir, layout.settings, error);
            break;
        case Action::Uninstall:
            // The kind and root come from this command line, so an installation made with other
            // values than the defaults needs the same --kind and --root again.
            ok = Uninstall(layout.installDir, layout.registerKeys, layout.kind, layout.root, error);
            break;
    }
    if (!ok) {
        std::fwprintf(stderr, L"kelsiminstall: %ls\n", error.c_str());
        return 1;
    }
    return 0;
}
