// Sections of odbc.ini read whole through the installer binding.
#include "setup/odbc_ini_section.h"

#include <cstring>
#include <memory>

#include "setup/installer.h"
#include "setup/logic/attributes.h"
#include "setup/logic/key_list.h"

namespace kel {

namespace {

// Stored values are read whole up to this size; the installer cannot hold more in one value in practice.
constexpr int kLargestValueBytes = 1 << 20;

// Returned for a key the section lists but the installer cannot give back as text (another type of value).
constexpr char kUnreadable[] = "\x01";

// Windows cuts a value that does not fit and returns size - 1 characters; Wine's installer returns nothing at
// all. A short answer is whole; an empty one is asked once more with room for the largest value, since only then
// can an empty value be told from one that did not fit. The large buffer is made once for the reads of a section
// and is never filled beforehand: clearing a megabyte costs more than the installer's answer.
class ValueReader {
 public:
    bool Read(const char* section, const char* key, std::string& value) {
        char small[kValueCapacity];
        char* buffer = small;
        int size = static_cast<int>(sizeof small);
        for (;;) {
            buffer[0] = '\0';
            buffer[size - 1] = '\0';
            const int n = InstallerGetProfileString(section, key, kUnreadable, buffer, size, kOdbcIni);
            buffer[size - 1] = '\0';
            if (std::strcmp(buffer, kUnreadable) == 0) return false;
            const bool cut = n >= size - 1 || (n == 0 && size < kLargestValueBytes);
            if (!cut) {
                value.assign(buffer);
                return true;
            }
            if (size >= kLargestValueBytes) return false;
            // Out of memory is the request's failure, not a value found absent.
            if (!large_) large_.reset(new char[kLargestValueBytes]);
            buffer = large_.get();
            size = kLargestValueBytes;
        }
    }

 private:
    std::unique_ptr<char[]> large_;
};

}  // namespace

// The walk stops at the buffer's end even if the installer cut the list without its terminator.
std::vector<std::string> SectionKeyNames(const char* section) {
    if (section == nullptr || section[0] == '\0') return {};
    constexpr int kListBytes = 32 * 1024;
    std::vector<char> names(kListBytes, '\0');
    const int n = InstallerGetProfileString(section, nullptr, "", names.data(), kListBytes, kOdbcIni);
    if (n <= 0) return {};
    return KeyListNames(names.data(), kListBytes);
}

bool ReadValue(const char* section, const char* key, std::string& value) {
    return ValueReader().Read(section, key, value);
}

StoredSection ReadKeys(const char* section, const std::vector<std::string>& names) {
    StoredSection keys;
    ValueReader reader;
    for (const std::string& key : names) {
        StoredKey stored;
        stored.name = key;
        stored.readable = reader.Read(section, key.c_str(), stored.value);
        keys.push_back(std::move(stored));
    }
    return keys;
}

}  // namespace kel
