// The engine's answer for a named database, asked before anything is installed or removed.
#pragma once

#include <cstdint>
#include <string>

namespace kelmsi {

struct EngineAnswer {
    bool answered;         // false: no engine installation answers its version query
    std::uint32_t status;  // the engine's status for the database (0: it exists), when answered
};

// Asks the engine the setup library would ask (the first installation recorded under InstallInfo Client,
// Workgroup, Server, HKLM before HKCU, that holds bin\kelutil.dll) for the database's information, as the setup
// library's save does; database is in the ANSI code page. Loads the engine's library into this process: call it
// in a process of its own, so that the installer never holds the engine's files.
EngineAnswer AskEngineForDatabase(const std::string& database);

}  // namespace kelmsi
