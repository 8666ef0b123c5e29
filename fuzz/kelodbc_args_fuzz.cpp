// Fuzzes the tool's command line: any arguments parse without a fault under code pages 1252 and 932 and as UTF-8, the
// UTF-8 invocation narrows to a code page that holds ASCII alone, and attributes read back from the brace-rule form
// they are written in.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "dsntool/logic/attribute_args.h"
#include "dsntool/logic/command_line.h"
#include "dsntool/logic/unicode_args.h"
#include "setup/logic/request_keys.h"

namespace {

bool EncodeAscii(std::u16string_view character, std::string& bytes) {
    if (character.size() != 1 || character[0] >= 0x80) return false;
    bytes.assign(1, static_cast<char>(character[0]));
    return true;
}

// Narrowing keeps ASCII text as it is, writes one '?' a character otherwise, and reports only what did not fit.
void CheckNarrowed(const std::vector<std::string>& args) {
    const auto parsed = kelodbc::ParseCommandLine(args, kel::SingleByteCodePage(65001));
    if (!parsed.ok) return;
    const auto narrowed = kelodbc::NarrowInvocation(parsed.invocation, EncodeAscii);
    const auto& given = parsed.invocation.attributes;
    const auto& narrow = narrowed.invocation.attributes;
    if (given.size() != narrow.size()) std::abort();
    for (std::size_t i = 0; i < given.size(); ++i) {
        bool ascii = true;
        for (const char c : given[i].value) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
        // A key given twice (the request checker refuses it) is held only when both of its values are.
        std::size_t same = 0;
        for (const auto& other : given) same += kelodbc::FindAttribute({other}, given[i].key) != nullptr ? 1 : 0;
        if (ascii && (narrow[i].value != given[i].value || (same == 1 && !narrowed.Holds(given[i].key))))
            std::abort();
        if (narrow[i].value.size() > given[i].value.size()) std::abort();
    }
    for (const auto& u : narrowed.unheld) {
        if (u.character < 0x80) std::abort();
    }
    if (kelodbc::UnheldWarnings(narrowed, 20127).size() != narrowed.unheld.size()) std::abort();
}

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
    // Every key gets a verdict, and a key the library does not read a reason that names it.
    std::vector<kel::RequestAttribute> keys;
    for (const auto& a : parsed.invocation.attributes) keys.push_back({a.key, a.value});
    for (const bool keep : {false, true}) {
        const kel::KeyCheck check = kel::CheckRequestKeys(keys, keep, codePage);
        if ((check.verdict == kel::KeyVerdict::Read) != check.reason.empty()) std::abort();
    }
    CheckNarrowed(args);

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
