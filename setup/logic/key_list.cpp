// Walking the installer's list of key names within the buffer it was given.
#include "setup/logic/key_list.h"

#include <cstring>

namespace kel {

std::vector<std::string> KeyListNames(const char* list, std::size_t size) {
    std::vector<std::string> names;
    std::size_t at = 0;
    while (at < size && list[at] != '\0') {
        const void* end = std::memchr(list + at, '\0', size - at);
        const std::size_t length = end ? static_cast<const char*>(end) - (list + at) : size - at;
        names.emplace_back(list + at, length);
        at += length + 1;
    }
    return names;
}

}  // namespace kel
