// Drives the save executor against the model of the installer's store with the fuzzer's bytes choosing every
// operation, value, refused call and kill; any broken invariant aborts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "testsupport/savemodel/save_model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    std::size_t at = 1;
    // Past the input's end every choice is 0: the sequence goes on without faults.
    const savemodel::Chooser choose = [&](uint32_t bound) {
        if (bound == 0 || at >= size) return 0u;
        const uint32_t byte = data[at++];
        return byte % bound;
    };
    const savemodel::InstallerKind kinds[] = {
        {true, true, false, false}, {false, false, true, false}, {false, true, false, false}, {true, true, false, true}};
    const savemodel::ModelRun run = savemodel::RunSequence(kinds[data[0] % 4], data[0] & 4 ? 932 : 1252, choose, 8);
    if (!run.failure.empty()) {
        std::fprintf(stderr, "%s\n", run.failure.c_str());
        std::abort();
    }
    return 0;
}
