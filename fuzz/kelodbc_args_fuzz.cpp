// Fuzzes the tool's command line: any arguments parse without a fault under code pages 1252 and 932, and attributes
// read back from the brace-rule form they are written in.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "dsntool/logic/attribute_args.h"
#include "dsntool/logic/command_line.h"

namespace {

std::string Braced(const std::vector<kelodbc::Attribute>& attributes) {
    std::string text;
    for (const auto& a : attributes) {
        std::string value;
        for (char c : a.value) value += c == '}' ? std::string("}}") : std::string(1, c);
        text += (text.empty() ? "" : ";") + a.key + "={" + value + "}";
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first byte picks the code page; the rest is the arguments, separated by NUL bytes.
    if (size == 0) return 0;
    static const kel::CodePage western = kel::BuiltInCodePage(1252);
    static const kel::CodePage japanese = kel::BuiltInCodePage(932);
    const bool singleByte = (data[0] & 1) == 0;
    const kel::CodePage& codePage = singleByte ? western : japanese;
    std::vector<std::string> args(1);
    for (std::size_t i = 1; i < size; ++i) {
        if (data[i] == 0) args.emplace_back();
        else args.back().push_back(static_cast<char>(data[i]));
    }
    const auto parsed = kelodbc::ParseCommandLine(args, codePage);
    if (!parsed.ok && parsed.error.empty()) std::abort();
    kelodbc::AttributeWarnings(parsed.invocation.attributes, "[]{}()?*=!@,;", codePage);

    std::vector<kelodbc::Attribute> read;
    std::string error;
    if (!singleByte || !kelodbc::ReadAttributeArgument(args[0], codePage, read, error)) return 0;
    for (const auto& a : read) {
        if (a.key.empty() || a.key.find_first_of(";=") != std::string::npos) return 0;
    }
    std::vector<kelodbc::Attribute> again;
    if (!kelodbc::ReadAttributeArgument(Braced(read), codePage, again, error)) std::abort();
    if (again.size() != read.size()) std::abort();
    for (std::size_t i = 0; i < read.size(); ++i) {
        if (again[i].key != read[i].key || again[i].value != read[i].value) std::abort();
    }
    return 0;
}
