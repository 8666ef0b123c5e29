// Fuzzes the request checker in code pages 932 and 1252: every reason is one line without control characters, and a
// request it accepts is parsed by the setup library into exactly the values asked, each key once.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "setup/logic/attributes.h"
#include "setup/logic/request_check.h"

namespace {

constexpr char kForbidden[] = "[]{}()?*=!@,;";

bool AsciiLetter(const char* c, std::size_t bytes) {
    return bytes == 2 || (bytes == 1 && ((*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z')));
}

void CheckIn(const std::vector<kel::RequestAttribute>& request, const kel::CodePage& page) {
    const std::string reason = kel::CheckRequest(request, kForbidden, page, AsciiLetter);
    for (char c : reason) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) std::abort();
    }
    if (!reason.empty()) return;
    std::string list;
    for (const auto& attribute : request) list += attribute.key + "=" + attribute.value + '\0';
    list += '\0';
    kel::SetupRecord record;
    std::memset(&record, 0, sizeof record);
    kel::ParseAttributes(list.c_str(), record, page);
    for (const auto& attribute : request) {
        const int index = kel::LookupAttributeKey(attribute.key.c_str(), attribute.key.size());
        if (index < 0) continue;
        if (!record[index].present || attribute.value != record[index].value) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // NUL-separated KEY=VALUE strings; a string without '=' or holding a NUL-free rest ends the request.
    std::vector<kel::RequestAttribute> request;
    const std::string input(reinterpret_cast<const char*>(data), size);
    for (std::size_t at = 0; at < input.size();) {
        std::size_t end = input.find('\0', at);
        if (end == std::string::npos) end = input.size();
        const std::string item = input.substr(at, end - at);
        const std::size_t equals = item.find('=');
        if (equals == std::string::npos || equals == 0) break;
        request.push_back({item.substr(0, equals), item.substr(equals + 1)});
        at = end + 1;
    }
    CheckIn(request, kel::BuiltInCodePage(932));
    CheckIn(request, kel::BuiltInCodePage(1252));
    return 0;
}
