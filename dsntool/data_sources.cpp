// Listing reads the "ODBC Data Sources" keys of both hives, where the installer keeps the lists, with buffers sized
// from the key itself; the keys of one data source are read through the installer's profile functions.
#include "dsntool/data_sources.h"

#include <windows.h>

#include <odbcinst.h>

#include "platform/handles.h"

namespace kelodbc {
namespace {

constexpr char kListKey[] = "Software\\ODBC\\ODBC.INI\\ODBC Data Sources";

void AppendList(HKEY hive, Scope scope, std::vector<DataSource>& out) {
    kel::UniqueHKey key;
    if (RegOpenKeyExA(hive, kListKey, 0, KEY_READ, key.put()) != ERROR_SUCCESS) return;
    for (DWORD index = 0;;) {
        DWORD nameMax = 0;
        DWORD valueMax = 0;
        if (RegQueryInfoKeyA(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &nameMax,
                             &valueMax, nullptr, nullptr) != ERROR_SUCCESS) {
            return;
        }
        std::string name(nameMax + 2, '\0');
        std::string value(valueMax + 2, '\0');
        DWORD nameLength = static_cast<DWORD>(name.size());
        DWORD valueLength = static_cast<DWORD>(value.size());
        DWORD type = 0;
        const LONG rc = RegEnumValueA(key.get(), index, &name[0], &nameLength, nullptr, &type,
                                      reinterpret_cast<BYTE*>(&value[0]), &valueLength);
        if (rc == ERROR_MORE_DATA) continue;  // the key grew since it was measured: measure again
        if (rc != ERROR_SUCCESS) return;
        ++index;
        name.resize(nameLength);
        if (type != REG_SZ && type != REG_EXPAND_SZ) continue;
        value.resize(valueLength);
        value.resize(std::char_traits<char>::length(value.c_str()));
        out.push_back({name, scope, value});
    }
}

// A profile string of any length. Installers answer a value too long for the buffer differently (cut to fit, or
// nothing at all), so an answer that fills the buffer or is empty is asked again with more room, up to 1 MiB.
std::string ProfileString(const char* section, const char* key, const char* file) {
    constexpr std::size_t kLargest = 1u << 20;
    std::string buffer(4096, '\0');
    for (;;) {
        const int n = SQLGetPrivateProfileString(section, key, "", &buffer[0], static_cast<int>(buffer.size()), file);
        const std::size_t used = static_cast<std::size_t>(n < 0 ? 0 : n);
        if ((used > 0 && used + 2 < buffer.size()) || buffer.size() >= kLargest) {
            // The key list of a section ends in two NULs; a value in one.
            buffer.resize(key == nullptr ? used + 1 : used);
            return buffer;
        }
        buffer.assign(buffer.size() * 16, '\0');
    }
}

}  // namespace

const char* ScopeName(Scope scope) { return scope == Scope::System ? "system" : "user"; }

std::vector<DataSource> ListDataSources(Scope which) {
    std::vector<DataSource> sources;
    if (which != Scope::System) AppendList(HKEY_CURRENT_USER, Scope::User, sources);
    if (which != Scope::User) AppendList(HKEY_LOCAL_MACHINE, Scope::System, sources);
    return sources;
}

std::optional<DataSource> FindDataSource(const std::string& name, Scope preferred) {
    std::optional<DataSource> found;
    for (const auto& source : ListDataSources(Scope::Any)) {
        if (lstrcmpiA(source.name.c_str(), name.c_str()) != 0) continue;
        if (!found || source.scope == preferred) found = source;
    }
    return found;
}

std::vector<std::pair<std::string, std::string>> StoredKeys(const DataSource& source) {
    SQLSetConfigMode(source.scope == Scope::System ? ODBC_SYSTEM_DSN : ODBC_USER_DSN);
    const std::string names = ProfileString(source.name.c_str(), nullptr, "odbc.ini");
    std::vector<std::pair<std::string, std::string>> keys;
    for (std::size_t i = 0; i < names.size() && names[i] != '\0';) {
        const std::string key(names.c_str() + i);
        keys.emplace_back(key, ProfileString(source.name.c_str(), key.c_str(), "odbc.ini"));
        i += key.size() + 1;
    }
    return keys;
}

}  // namespace kelodbc
