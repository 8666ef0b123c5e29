// Writes the store fuzz target's seed images (valid stores with a correct checksum), or checks that each still decodes.
#include <dirent.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "simengine/logic/store_format.h"

namespace {

// Security is set to 1 in every seed; options other than these three keep what a new DatabaseEntry
// holds.
kelsim::DatabaseEntry Entry(const char* name, bool bound, bool longMetadata, const char* locations,
                            const char* dictionary) {
    kelsim::DatabaseEntry e;
    e.name = name;
    e.options[kelsim::kOptionBound] = bound;
    e.options[kelsim::kOptionLongMetadata] = longMetadata;
    e.options[kelsim::kOptionSecurity] = 1;
    e.locations = locations;
    e.dictionary = dictionary;
    return e;
}

// The stores grow from no entries to one and then three. The last covers two locations joined by
// ";", names and paths with bytes above 0x7F, and an entry whose locations and dictionary are
// empty. The order matters, since the position becomes the file name.
std::vector<std::vector<kelsim::DatabaseEntry>> Stores() {
    return {
        {},
        {Entry("DEMODATA", false, false, "C:\\KEL\\DATA\\DEMO", "C:\\KEL\\DATA\\DEMO")},
        {Entry("Payroll", true, true, "D:\\pay;E:\\pay\\2024", "D:\\pay\\ddf"),
         Entry("\x83\x66\x81\x5B\x83\x5E", false, false, "C:\\\x83\x66\x81\x5B\x83\x5E", "C:\\dict"),
         Entry("x", false, false, "", "")},
    };
}

}  // namespace

int main(int argc, char** argv) {
    // Wrong usage exits with 2, so a caller can tell it from a failed write or check, which exits
    // with 1.
    if (argc != 3 || (std::strcmp(argv[1], "--write") != 0 && std::strcmp(argv[1], "--check") != 0)) {
        std::fprintf(stderr, "usage: store_seeds --write|--check DIR\n");
        return 2;
    }
    const std::string dir = argv[2];
    if (std::strcmp(argv[1], "--write") == 0) {
        const auto stores = Stores();
        for (std::size_t i = 0; i < stores.size(); ++i) {
            std::vector<std::uint8_t> image;
            // A store that cannot be encoded ends the run, with the images before it already
            // written.
            if (!kelsim::EncodeStore(stores[i], image)) return 1;
            // Gives store-0.bin to store-2.bin. The stream replaces an existing file but does not
            // create the directory.
            std::ofstream(dir + "/store-" + std::to_string(i) + ".bin", std::ios::binary)
                .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        }
        return 0;
    }
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return 1;
    int checked = 0;
    int failed = 0;
    while (dirent* e = readdir(d)) {
        // Skips "." and ".." along with hidden files. Every other name counts as a seed, whatever
        // its extension.
        if (e->d_name[0] == '.') continue;
        std::ifstream f(dir + "/" + e->d_name, std::ios::binary);
        const std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        std::vector<kelsim::DatabaseEntry> entries;
        ++checked;
        // A file of no bytes, which is also what an unreadable one gives, counts as failed
        // whatever the decoder says of it.
        if (kelsim::DecodeStore(image.data(), image.size(), entries) != kelsim::DecodeResult::Ok || image.empty()) {
            std::fprintf(stderr, "%s: not a whole store image\n", e->d_name);
            ++failed;
        }
    }
    closedir(d);
    std::printf("%d seed images, %d not decodable\n", checked, failed);
    // A directory with no seeds fails too, so a wrong but existing path does not pass as a good
    // check.
    return failed == 0 && checked > 0 ? 0 : 1;
}
