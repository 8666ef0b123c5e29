// Data file locations are sent as one ";"-separated text that must fit the record's 512-character value.
#include "dialogs/logic/location_list.h"

#include <cstring>

namespace kel {

bool JoinLocations(const CodePage& page, const std::vector<std::string>& entries, char* out, std::size_t capacity) {
    if (capacity == 0) return false;
    out[0] = '\0';
    std::size_t length = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::size_t separator = i == 0 ? 0 : 1;
        std::size_t entryLength = entries[i].size();
        if (EndsInsideCharacter(page, entries[i].data(), entryLength)) --entryLength;
        if (length + separator + entryLength + 1 > capacity) {
            out[0] = '\0';
            return false;
        }
        if (separator) out[length++] = ';';
        std::memcpy(out + length, entries[i].data(), entryLength);
        length += entryLength;
        out[length] = '\0';
    }
    return true;
}

}  // namespace kel
