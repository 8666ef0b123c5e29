// The data sources as the installer keeps them: both lists (user and system), and the stored keys of one.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dsntool/logic/command_line.h"

namespace kelodbc {

struct DataSource {
    std::string name;    // ANSI code page, as every text here
    Scope scope;         // User or System: the list it is in
    std::string driver;
};

const char* ScopeName(Scope scope);

// Every entry of the user list (HKCU) and then the system list (HKLM), or only one of them.
std::vector<DataSource> ListDataSources(Scope which);

// The entry named name (letter case ignored), in the list of preferred first when both have one.
std::optional<DataSource> FindDataSource(const std::string& name, Scope preferred);

// The stored keys of a listed data source, read through the installer in the entry's scope.
std::vector<std::pair<std::string, std::string>> StoredKeys(const DataSource& source);

}  // namespace kelodbc
