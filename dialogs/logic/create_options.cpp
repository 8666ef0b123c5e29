// Create options: the code page is stored little-endian whatever the host.
#include "dialogs/logic/create_options.h"

namespace kel {

void SetCodePage(CreateOptions& options, uint16_t codePage) {
    options.codePage[0] = static_cast<uint8_t>(codePage & 0xFF);
    options.codePage[1] = static_cast<uint8_t>(codePage >> 8);
}

}  // namespace kel
