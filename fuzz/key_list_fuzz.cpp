// Fuzzes the walk of the installer's key list: any bytes in the buffer, cut anywhere, give names read only inside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "setup/logic/key_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Exactly the bytes given, so the sanitizer sees any read past them.
    std::unique_ptr<char[]> list(new char[size ? size : 1]);
    if (size) std::memcpy(list.get(), data, size);
    std::size_t consumed = 0;
    for (const std::string& name : kel::KeyListNames(list.get(), size)) {
        if (name.empty() || name.find('\0') != std::string::npos) std::abort();
        if (std::memcmp(list.get() + consumed, name.data(), name.size()) != 0) std::abort();
        consumed += name.size() + 1;
    }
    if (consumed > size + 1) std::abort();
    return 0;
}
