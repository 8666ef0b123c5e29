// Fuzzes the simulated engine's settings file: any text is read or refused, and what is read is written back to
// a text that reads as the same settings.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "simengine/logic/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    kelsim::EngineSettings settings;
    if (!kelsim::ParseSettings(text, settings)) return 0;
    // A data directory with a line break or blanks at its ends cannot be written as one trimmed line.
    const std::string& dir = settings.dataDirectory;
    if (dir.find_first_of("\r\n") != std::string::npos) return 0;
    kelsim::EngineSettings again;
    if (!kelsim::ParseSettings(kelsim::FormatSettings(settings), again) || !(again == settings)) std::abort();
    return 0;
}
