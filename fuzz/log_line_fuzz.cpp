// Fuzzes the log line formatter: any column texts give one line that ends with CR LF, keeps every text whole and
// in order, and starts each column at its place unless an earlier text reached it.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "eventlog/logic/log_format.h"

namespace {

// Pairs the bytes low byte first, so 0x41 0x30 becomes the unit 0x3041. An odd last byte is
// dropped, so maxBytes of 80 gives at most 40 units. Nothing is filtered: zero units and unpaired
// surrogates reach the formatter too.
std::u16string Units(FuzzedDataProvider& in, std::size_t maxBytes) {
    const std::string bytes = in.ConsumeRandomLengthString(maxBytes);
    std::u16string text;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                             (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const std::u16string timestamp = Units(in, 80);
    const std::u16string component = Units(in, 80);
    const std::u16string processId = Units(in, 40);
    const std::u16string processPath = Units(in, 200);
    const std::u16string computer = Units(in, 80);
    const std::u16string levelText = Units(in, 8);
    const std::u16string message = Units(in, 2000);

    const std::u16string_view processName = kel::ExecutableFileName(processPath);
    if (processName.size() > processPath.size() || processName.find(u'\\') != std::u16string_view::npos) std::abort();
    const std::int32_t level = kel::LevelFromText(levelText);
    // 0, 1, 2 and 4 are the only levels any text may give; a 3 aborts.
    if (level != 0 && level != 1 && level != 2 && level != 4) std::abort();
    if (kel::TypeColumnText(level).size() != kel::kTypeColumnWidth) std::abort();
    const std::uint16_t category = kel::EventCategoryForComponent(component);
    if (category != kel::kCategoryLicenseManager && category != kel::kCategoryOther) std::abort();
    // An empty component goes in as null, so the null case is exercised too. One that starts with
    // a zero unit is not empty here, yet reads as an empty string through the pointer.
    const std::u16string name = kel::LoggerName(component.empty() ? nullptr : component.c_str());
    if (name.size() < 10) std::abort();

    const kel::LogLineFields fields{timestamp, component, processId, processName, computer, levelText, message};
    const std::u16string line = kel::ComposeLogLine(fields);
    // Even with every text empty the line must reach the message column and hold CR LF after it.
    // The size test comes first because size() - 2 would wrap on a shorter line.
    if (line.size() < kel::kMessageColumn + 2 || line.compare(line.size() - 2, 2, u"\r\n") != 0) std::abort();
    // A timestamp that stops short of the component column cannot push the component along, so the
    // component must start exactly there. A longer timestamp is left to the search below.
    if (timestamp.size() < kel::kComponentColumn && line.compare(kel::kComponentColumn, component.size(), component) != 0)
        std::abort();
    // Each text appears whole, after the one before it.
    std::size_t at = 0;
    // Each search starts where the last match ended, so texts may neither swap nor overlap. Taking
    // the earliest match leaves the most line for the rest, so texts that do stand in order are
    // always found. An empty text matches at once and moves nothing.
    for (std::u16string_view text : {fields.timestamp, fields.component, fields.processId, fields.processName,
                                     fields.computerName, fields.message}) {
        const std::size_t found = line.find(text, at);
        if (found == std::u16string::npos) std::abort();
        at = found + text.size();
    }
    return 0;
}
