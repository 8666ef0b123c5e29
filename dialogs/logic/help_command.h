// Builds the help viewer's command line and working directory from a help id and the install directory (no Win32 calls).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/logic/narrow_text.h"

namespace kel {

// Buffer sizes of the viewer's start, terminator included.
constexpr std::size_t kHelpFileArgumentCapacity = 260;
constexpr std::size_t kHelpWorkingDirCapacity = 260;
constexpr std::size_t kHelpMapIdCapacity = 20;
constexpr std::size_t kHelpCommandLineCapacity = 460;

// The longest install directory whose quoted help-file argument still fits its buffer.
constexpr std::size_t kHelpInstallDirMaxChars = 224;

struct HelpCommand {
    char commandLine[kHelpCommandLineCapacity];
    char workingDirectory[kHelpWorkingDirCapacity];
    bool hasWorkingDirectory;  // false: the viewer starts in the caller's directory
};

// True when installDir, text in the code page, can be placed in the quoted help-file argument: it fits, holds
// no double quote that would end the quoting early, and does not end inside a character, whose missing second
// byte the backslash after it would become.
bool IsUsableHelpInstallDir(const CodePage& page, const char* installDir);

// Fills command from the help id and the install directory, which may be null when no installation is
// recorded. Without a usable directory the command line carries only the program and its two options.
void BuildHelpCommand(const CodePage& page, int32_t helpId, const char* installDir, HelpCommand& command);

}  // namespace kel
