// Fuzzes the help viewer's command line: any help id and install directory give terminated texts in their
// buffers, and a directory is quoted into the command line whole or not at all.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dialogs/logic/help_command.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const std::int32_t helpId = in.ConsumeIntegral<std::int32_t>();
    const bool recorded = in.ConsumeBool();
    const kel::CodePage page = kel::BuiltInCodePage(in.ConsumeBool() ? 932 : 1252);
    const std::string installDir = in.ConsumeRemainingBytesAsString();
    const char* dir = recorded ? installDir.c_str() : nullptr;

    kel::HelpCommand command;
    std::memset(&command, 0x5A, sizeof command);
    kel::BuildHelpCommand(page, helpId, dir, command);
    if (std::memchr(command.commandLine, '\0', sizeof command.commandLine) == nullptr) std::abort();
    if (std::memchr(command.workingDirectory, '\0', sizeof command.workingDirectory) == nullptr) std::abort();
    const std::string line(command.commandLine);
    if (line.rfind("keyhh -nodx -#mapid " + std::to_string(helpId), 0) != 0) std::abort();
    if (command.hasWorkingDirectory != kel::IsUsableHelpInstallDir(page, dir)) std::abort();
    if (command.hasWorkingDirectory) {
        // The quoted argument holds the directory as given, and the quotes are the only two in the line.
        if (line.find("\"" + std::string(dir) + "\\Docs\\") == std::string::npos) std::abort();
        if (std::count(line.begin(), line.end(), '"') != 2) std::abort();
        if (std::string(command.workingDirectory) != std::string(dir) + "\\bin") std::abort();
    } else if (line.find('"') != std::string::npos || command.workingDirectory[0] != '\0') {
        std::abort();
    }
    return 0;
}
