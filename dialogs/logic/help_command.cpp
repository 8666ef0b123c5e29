// Help viewer command line: "keyhh -nodx -#mapid <id> "<dir>\Docs\nodxdocs.chm>$global_kxhelp"" started in <dir>\bin.
#include "dialogs/logic/help_command.h"

#include <cstdio>
#include <cstring>

namespace kel {
namespace {

constexpr char kViewer[] = "keyhh";
constexpr char kNodxOption[] = "-nodx";
constexpr char kHelpFile[] = "Docs\\nodxdocs.chm>$global_kxhelp";

// Quotes, the backslash between directory and file, and the file itself.
constexpr std::size_t kHelpFileArgumentOverhead = 2 + 1 + sizeof kHelpFile - 1;
static_assert(kHelpInstallDirMaxChars + kHelpFileArgumentOverhead == kHelpFileArgumentCapacity - 1,
              "the longest usable directory fills the help-file argument exactly");
static_assert(kHelpInstallDirMaxChars + sizeof "\\bin" <= kHelpWorkingDirCapacity,
              "every usable directory leaves room for its bin folder");
static_assert(sizeof "-#mapid -2147483648" <= kHelpMapIdCapacity, "every id fits the map-id option");
static_assert(sizeof kViewer - 1 + 1 + sizeof kNodxOption - 1 + 1 + kHelpMapIdCapacity - 1 + 1 +
                      kHelpFileArgumentCapacity - 1 + 1 <=
                  kHelpCommandLineCapacity,
              "the longest command line fits its buffer, so nothing is ever cut");

}  // namespace

bool IsUsableHelpInstallDir(const CodePage& page, const char* installDir) {
    if (installDir == nullptr) return false;
    const std::size_t length = std::strlen(installDir);
    // Any double-quote byte refuses: it is never the second byte of a valid character, so one after a lead byte
    // is a broken character that the command line's reader may well take for the quote itself.
    return length <= kHelpInstallDirMaxChars && std::strchr(installDir, '"') == nullptr &&
           !EndsInsideCharacter(page, installDir, length);
}

void BuildHelpCommand(const CodePage& page, int32_t helpId, const char* installDir, HelpCommand& command) {
    char mapId[kHelpMapIdCapacity];
    std::snprintf(mapId, sizeof mapId, "-#mapid %d", static_cast<int>(helpId));

    if (IsUsableHelpInstallDir(page, installDir)) {
        char helpFile[kHelpFileArgumentCapacity];
        std::snprintf(helpFile, sizeof helpFile, "\"%s\\%s\"", installDir, kHelpFile);
        std::snprintf(command.commandLine, sizeof command.commandLine, "%s %s %s %s", kViewer, kNodxOption, mapId,
                      helpFile);
        std::snprintf(command.workingDirectory, sizeof command.workingDirectory, "%s\\bin", installDir);
        command.hasWorkingDirectory = true;
    } else {
        std::snprintf(command.commandLine, sizeof command.commandLine, "%s %s %s", kViewer, kNodxOption, mapId);
        command.workingDirectory[0] = '\0';
        command.hasWorkingDirectory = false;
    }
}

}  // namespace kel
