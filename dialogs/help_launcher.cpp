// Starts the help viewer "keyhh" with the help file below the engine's install directory.
#include "dialogs/help_launcher.h"

#include <windows.h>

#include <cstdio>

#include "dialogs/logic/help_command.h"
#include "engine/install_info.h"
#include "platform/code_page.h"
#include "platform/handles.h"
#include "platform/ktsys.h"

namespace kel {
namespace {

constexpr int kWideDirChars = 256;
constexpr int kAnsiDirCapacity = 256;
static_assert(sizeof(STARTUPINFOA) == 68, "the viewer is started with the 32-bit STARTUPINFOA");

// The install directory in the ANSI code page, or null when no installation records one.
const char* FindInstallDir(char (&ansiDir)[kAnsiDirCapacity]) {
    wchar_t wideDir[kWideDirChars] = {};
    std::uint32_t size = sizeof wideDir - sizeof(wchar_t);
    if (GetInstallDir(&size, wideDir, kInstallAny) != kInstallInfoOk) return nullptr;
    KTUnicodeToAnsi(ansiDir, wideDir, kAnsiDirCapacity - 1);
    return ansiDir;
}

}  // namespace

void LaunchHelp(int32_t helpId) noexcept {
    try {
        char ansiDir[kAnsiDirCapacity] = {};
        HelpCommand command;
        BuildHelpCommand(ProcessCodePage(), helpId, FindInstallDir(ansiDir), command);

        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process = {};
        if (!CreateProcessA(nullptr, command.commandLine, nullptr, nullptr, FALSE, 0, nullptr,
                            command.hasWorkingDirectory ? command.workingDirectory : nullptr, &startup, &process)) {
            std::printf("CreateProcess failed (%d).\n", static_cast<int>(GetLastError()));
            std::fflush(stdout);
            return;
        }
        // The viewer runs on its own; its handles are not needed here.
        UniqueHandle processHandle(process.hProcess);
        UniqueHandle threadHandle(process.hThread);
    } catch (...) {
        // Help is a convenience: the dialog carries on whatever happened here.
    }
}

}  // namespace kel
