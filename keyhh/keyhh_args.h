// Takes the help viewer's command line apart: -nodx, -#mapid <id> and "<help file>><window>".
#pragma once

#include <string>

namespace keyhh {

struct HelpRequest {
    bool nodx = false;
    bool hasMapId = false;
    long mapId = 0;
    std::string helpFile;  // without the window part
    std::string window;    // the name after the last '>' of the help-file argument
};

// commandLine is the whole line, program name first, split by the usual Windows quoting rules.
HelpRequest ParseHelpCommandLine(const std::string& commandLine);

}  // namespace keyhh
