// Sections of odbc.ini read whole through the installer binding.
#include "setup/odbc_ini_section.h"

#include <cstring>

#include "setup/installer.h"
#include "setup/logic/attributes.h"
#include "setup/logic/key_list.h"

namespace kel {

namespace {

// Stored values are read whole up to this size; the installer cannot hold more in one value in practice.
constexpr int kLargestValueBytes = 1 << 20;

// Returned for a key the section lists but the installer cannot give back as text (another type of value).
constexpr char kUnreadable[] = "\x01";

}  // namespace

// Windows cuts a value that does not fit and returns size - 1 characters; Wine's installer returns nothing at
// all. A short answer is whole; an empty one is asked once more with room for the largest value, since only then
// can an empty value be told from one that did not fit.
bool ReadValue(const char* section, const char* key, std::string& value) {
    std::vector<char> buffer(kValueCapacity, '\0');
    for (;;) {
        const int size = static_cast<int>(buffer.size());
        const int n = InstallerGetProfileString(section, key, kUnreadable, buffer.data(), size, kOdbcIni);
        buffer.back() = '\0';
        if (std::strcmp(buffer.data(), kUnreadable) == 0) return false;
        const bool cut = n >= size - 1 || (n == 0 && size < kLargestValueBytes);
        if (!cut) {
            value.assign(buffer.data());
            return true;
        }
        if (size >= kLargestValueBytes) return false;
        const std::size_t next = n == 0 ? kLargestValueBytes : buffer.size() * 2;
        buffer.assign(next < static_cast<std::size_t>(kLargestValueBytes) ? next : kLargestValueBytes, '\0');
    }
}

// The walk stops at the buffer's end even if the installer cut the list without its terminator.
std::vector<std::string> SectionKeyNames(const char* section) {
    if (section == nullptr || section[0] == '\0') return {};
    constexpr int kListBytes = 32 * 1024;
    std::vector<char> names(kListBytes, '\0');
    const int n = InstallerGetProfileString(section, nullptr, "", names.data(), kListBytes, kOdbcIni);
    if (n <= 0) return {};
    return KeyListNames(names.data(), kListBytes);
}

StoredSection ReadSection(const char* section) {
    StoredSection keys;
    for (const std::string& key : SectionKeyNames(section)) {
        StoredKey stored;
        stored.name = key;
        stored.readable = ReadValue(section, key.c_str(), stored.value);
        keys.push_back(std::move(stored));
    }
    return keys;
}

}  // namespace kel
