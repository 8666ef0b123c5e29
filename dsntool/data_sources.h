// The data sources as the installer keeps them: both lists (user and system), and the stored keys of one, read
// wide so that a name of any code page is listed, matched and shown exactly.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dsntool/logic/command_line.h"

namespace kelodbc {

struct DataSource {
    std::wstring name;
    Scope scope;          // User or System: the list it is in
    std::wstring driver;  // the driver description the list entry names
    bool orphan = false;  // that driver has no entry in odbcinst.ini any more
};

const char* ScopeName(Scope scope);

// Every entry of the user list (HKCU) and then the system list (HKLM), or only one of them.
std::vector<DataSource> ListDataSources(Scope which);

// The entry named name (letter case ignored, as the installer matches), in the list of preferred first when both
// have one.
std::optional<DataSource> FindDataSource(const std::wstring& name, Scope preferred);

// The stored keys of a listed data source, read through the installer in the entry's scope.
std::vector<std::pair<std::wstring, std::wstring>> StoredKeys(const DataSource& source);

// Writes one key of a listed data source through the installer in the entry's scope, as the setup library writes
// the keys it reads; false when the installer refuses.
bool StoreKey(const DataSource& source, const std::wstring& key, const std::wstring& value);

// Whether a data source is one of this driver's: its list entry names the driver, or its section's Driver value is
// the driver library kelodbc.dll (for an orphan whose list entry names some other text).
bool IsOurs(const DataSource& source, const std::wstring& driverDescription);

}  // namespace kelodbc
