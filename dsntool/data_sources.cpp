// Listing reads the "ODBC Data Sources" keys of both hives, where the installer keeps the lists, through the wide
// registry calls with buffers sized from the key itself; the keys of one data source are read through the installer's
// wide profile functions.
#include "dsntool/data_sources.h"

#include <windows.h>

#include <odbcinst.h>

#include <algorithm>
#include <memory>

#include "platform/handles.h"

namespace kelodbc {
namespace {

constexpr wchar_t kListKey[] = L"Software\\ODBC\\ODBC.INI\\ODBC Data Sources";
constexpr wchar_t kDriversKey[] = L"SOFTWARE\\ODBC\\ODBCINST.INI";

bool DriverInstalled(const std::wstring& driver) {
    if (driver.empty()) return false;
    kel::UniqueHKey key;
    return RegOpenKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(kDriversKey) + L"\\" + driver).c_str(), 0, KEY_READ,
                         key.put()) == ERROR_SUCCESS;
}

void AppendList(HKEY hive, Scope scope, std::vector<DataSource>& out) {
    kel::UniqueHKey key;
    if (RegOpenKeyExW(hive, kListKey, 0, KEY_READ, key.put()) != ERROR_SUCCESS) return;
    // The wide sizes are in UTF-16 units, as the wide enumeration counts them; a key that grows between the two
    // calls is measured again, a bounded number of times.
    for (DWORD index = 0, remeasured = 0;;) {
        DWORD nameMax = 0;
        DWORD valueMax = 0;
        if (RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &nameMax,
                             &valueMax, nullptr, nullptr) != ERROR_SUCCESS) {
            return;
        }
        std::wstring name(nameMax + 2, L'\0');
        std::wstring value(valueMax / sizeof(wchar_t) + 2, L'\0');
        DWORD nameLength = static_cast<DWORD>(name.size());
        DWORD valueBytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
        DWORD type = 0;
        const LONG rc = RegEnumValueW(key.get(), index, &name[0], &nameLength, nullptr, &type,
                                      reinterpret_cast<BYTE*>(&value[0]), &valueBytes);
        if (rc == ERROR_MORE_DATA && ++remeasured < 8) continue;
        if (rc != ERROR_SUCCESS) return;
        ++index;
        remeasured = 0;
        name.resize(nameLength);
        if (type != REG_SZ && type != REG_EXPAND_SZ) continue;
        value.resize(valueBytes / sizeof(wchar_t));
        value.resize(std::char_traits<wchar_t>::length(value.c_str()));
        const bool orphan = !DriverInstalled(value);
        out.push_back({name, scope, value, orphan});
    }
}

// Profile strings of any length. Installers answer a value too long for the buffer differently (cut to fit, or
// nothing at all), so an answer that fills the buffer or is empty is asked again with 1 MiB of room. Most values
// are short and many empty: the large buffer is made once for all of a data source's reads and never cleared, since
// only what the installer writes into it is read back.
class ProfileReader {
 public:
    std::wstring Read(const wchar_t* section, const wchar_t* key, const wchar_t* file) {
        wchar_t small[4096];
        const std::size_t used = Ask(section, key, file, small, sizeof small / sizeof small[0]);
        if (used > 0 && used + 2 < sizeof small / sizeof small[0]) return Answer(small, used, key);
        if (!large_) large_.reset(new wchar_t[kLargest]);
        return Answer(large_.get(), Ask(section, key, file, large_.get(), kLargest), key);
    }

 private:
    static constexpr std::size_t kLargest = 1u << 20;

    static std::size_t Ask(const wchar_t* section, const wchar_t* key, const wchar_t* file, wchar_t* buffer,
                           std::size_t size) {
        const int n = SQLGetPrivateProfileStringW(section, key, L"", buffer, static_cast<int>(size), file);
        return n <= 0 ? 0 : std::min(static_cast<std::size_t>(n), size - 1);
    }
    // The key list of a section ends in two NULs; a value in one.
    static std::wstring Answer(const wchar_t* buffer, std::size_t used, const wchar_t* key) {
        return key == nullptr ? std::wstring(buffer, used) + L'\0' : std::wstring(buffer, used);
    }

    std::unique_ptr<wchar_t[]> large_;
};

// The file name after the last separator, letter case folded.
std::wstring FileName(const std::wstring& path) {
    std::wstring name = path.substr(path.find_last_of(L"\\/") == std::wstring::npos ? 0
                                                                                    : path.find_last_of(L"\\/") + 1);
    CharLowerBuffW(&name[0], static_cast<DWORD>(name.size()));
    return name;
}

}  // namespace

const char* ScopeName(Scope scope) { return scope == Scope::System ? "system" : "user"; }

std::vector<DataSource> ListDataSources(Scope which) {
    std::vector<DataSource> sources;
    if (which != Scope::System) AppendList(HKEY_CURRENT_USER, Scope::User, sources);
    if (which != Scope::User) AppendList(HKEY_LOCAL_MACHINE, Scope::System, sources);
    return sources;
}

std::optional<DataSource> FindDataSource(const std::wstring& name, Scope preferred) {
    std::optional<DataSource> found;
    for (const auto& source : ListDataSources(Scope::Any)) {
        if (lstrcmpiW(source.name.c_str(), name.c_str()) != 0) continue;
        if (!found || source.scope == preferred) found = source;
    }
    return found;
}

std::vector<std::pair<std::wstring, std::wstring>> StoredKeys(const DataSource& source) {
    SQLSetConfigMode(source.scope == Scope::System ? ODBC_SYSTEM_DSN : ODBC_USER_DSN);
    ProfileReader reader;
    const std::wstring names = reader.Read(source.name.c_str(), nullptr, L"odbc.ini");
    std::vector<std::pair<std::wstring, std::wstring>> keys;
    for (std::size_t i = 0; i < names.size() && names[i] != L'\0';) {
        const std::wstring key(names.c_str() + i);
        keys.emplace_back(key, reader.Read(source.name.c_str(), key.c_str(), L"odbc.ini"));
        i += key.size() + 1;
    }
    SQLSetConfigMode(ODBC_BOTH_DSN);
    return keys;
}

bool StoreKey(const DataSource& source, const std::wstring& key, const std::wstring& value) {
    SQLSetConfigMode(source.scope == Scope::System ? ODBC_SYSTEM_DSN : ODBC_USER_DSN);
    const BOOL written = SQLWritePrivateProfileStringW(source.name.c_str(), key.c_str(), value.c_str(), L"odbc.ini");
    SQLSetConfigMode(ODBC_BOTH_DSN);
    return written != FALSE;
}

bool IsOurs(const DataSource& source, const std::wstring& driverDescription) {
    if (lstrcmpiW(source.driver.c_str(), driverDescription.c_str()) == 0) return true;
    for (const auto& key : StoredKeys(source)) {
        if (lstrcmpiW(key.first.c_str(), L"Driver") == 0) return FileName(key.second) == L"kelodbc.dll";
    }
    return false;
}

}  // namespace kelodbc
