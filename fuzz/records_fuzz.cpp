// Fuzzes the simulated engine's request records: any 4116 request is parsed or refused and answered inside the
// caller's buffer, and name lists of any names and capacities never leave their buffer.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "simengine/include/kelsim/status.h"
#include "simengine/logic/records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    // The buffer size and the size asked for are drawn separately, so a request for 2000 bytes can
    // meet a buffer of 10.
    const std::size_t capacity = in.ConsumeIntegralInRange<std::size_t>(0, 2048);
    const std::size_t requested = in.ConsumeIntegralInRange<std::size_t>(0, 2048);
    kelsim::DatabaseEntry found;
    found.name = in.ConsumeRandomLengthString(40);
    found.locations = in.ConsumeRandomLengthString(600);
    found.dictionary = in.ConsumeRandomLengthString(300);
    std::vector<std::string> names;
    for (int i = in.ConsumeIntegralInRange(0, 12); i > 0; --i) names.push_back(in.ConsumeRandomLengthString(30));
    // Takes all the bytes that are left, so it has to come after every other draw.
    const std::vector<std::uint8_t> request = in.ConsumeRemainingBytes<std::uint8_t>();

    // The block has exactly the capacity told to the writers, so the sanitizer sees a write one
    // byte past it. A capacity of 0 still gets one byte.
    std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[capacity ? capacity : 1]);
    kelsim::InfoRecord parsed;
    if (kelsim::ParseInfoRecord(request.data(), request.size(), parsed) == kelsim::kStatusOk) {
        // The length the record claims must lie within the bytes received; bytes after it are
        // allowed.
        if (parsed.totalLength() > request.size()) std::abort();
        // A text may fill its field but not run on into the next one.
        if (parsed.name.size() > parsed.nameField || parsed.locations.size() > parsed.locationsField ||
            parsed.dictionary.size() > parsed.dictionaryField) {
            std::abort();
        }
        // A request built from what was parsed parses back to the same texts.
        const auto rebuilt = kelsim::BuildInfoRecord(parsed.name, parsed.options, parsed.locations,
                                                     parsed.locationsField, parsed.dictionary, parsed.dictionaryField);
        kelsim::InfoRecord reread;
        // An empty result means the builder declined the texts, which is accepted. Otherwise the
        // three texts must survive the round trip; the options are passed on but not compared.
        if (!rebuilt.empty() && (kelsim::ParseInfoRecord(rebuilt.data(), rebuilt.size(), reread) != kelsim::kStatusOk ||
                                 reread.name != parsed.name || reread.locations != parsed.locations ||
                                 reread.dictionary != parsed.dictionary)) {
            std::abort();
        }
        kelsim::WriteInfoAnswer(out.get(), capacity, parsed, found);
    }
    // Runs for refused requests as well, over the same buffer. The results of the three writers
    // are not looked at: here the sanitizer is the check. At most 12 names exist, so the cast to
    // 16 bits loses nothing.
    kelsim::WriteNameList(out.get(), capacity, requested, names);
    kelsim::WriteCount(out.get(), capacity, static_cast<std::uint16_t>(names.size()));
    return 0;
}
