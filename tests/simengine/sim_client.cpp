// Test side of the simulated engine: its libraries loaded by full path, request helpers, child processes.
#include "tests/simengine/sim_client.h"

#include <cstring>

#include "simengine/logic/bytes.h"
#include "simengine/logic/records.h"

namespace simtest {

// Wraps the exports of one loaded kelutil.dll in typed requests, and starts helper programs that
// lie next to the test binary. Loading has to succeed first, because the request methods call the
// resolved pointers without checking them. A request hands the library a byte buffer and passes
// the 16-bit status back unchanged; the reading requests get their answer in that same buffer.
// RunProgram builds on StartProgram, which finds the executable through ProgramPath.
bool Utility::load(const std::wstring& path) {
    module.reset(::LoadLibraryW(path.c_str()));
    if (!module) return false;
    getInfo = Resolve<GetInfoFn>(module.get(), "DBUGetInfo");
    setInfo = Resolve<SetInfoFn>(module.get(), "DBUSetInfo");
    getVersion = Resolve<GetVersionFn>(module.get(), "DBUGetVersion");
    return getInfo && setInfo && getVersion;
}

// The block starts zeroed, so an option not set here goes out as 0.
kelsim::OptionsBlock CreateOptions(bool bound, bool createFiles, bool longMetadata) {
    kelsim::OptionsBlock options{};
    options[kelsim::kOptionBound] = bound ? 1 : 0;
    options[kelsim::kOptionIntegrity] = 1;
    options[kelsim::kOptionCreateDictionary] = createFiles ? 1 : 0;
    options[kelsim::kOptionLongMetadata] = longMetadata ? 1 : 0;
    return options;
}

std::uint16_t Utility::create(const std::string& name, const std::string& dictionary, bool bound, bool createFiles,
                              bool longMetadata, std::uint16_t kind) const {
    auto record = kelsim::BuildInfoRecord(name, CreateOptions(bound, createFiles, longMetadata), dictionary,
                                          dictionary.size(), dictionary, dictionary.size());
    return setInfo(-1, kind, 4166, static_cast<std::uint32_t>(record.size()), record.data());
}

std::uint16_t Utility::count(std::uint16_t& out, std::uint16_t kind) const {
    // Zeroed so that `out` becomes 0 when a refused request writes nothing.
    std::uint8_t buffer[2] = {};
    const std::uint16_t status = getInfo(-1, kind, 4115, 2, buffer, 2, buffer);
    out = kelsim::GetU16(buffer);
    return status;
}

std::uint16_t Utility::names(std::size_t capacity, std::vector<std::string>& out, std::size_t& returned,
                             std::uint16_t kind) const {
    std::vector<std::uint8_t> block(capacity + 3, 0);
    // K is 16 bits wide, so `capacity` must not exceed 65535.
    kelsim::PutU16(block.data(), static_cast<std::uint16_t>(capacity));
    const auto length = static_cast<std::uint32_t>(block.size());
    const std::uint16_t status = getInfo(-1, kind, 4117, length, block.data(), length, block.data());
    // Read whatever the status is, because an incomplete list still carries the fields that
    // fitted. A refusal that writes nothing leaves K here, so check the status before using the
    // names.
    returned = kelsim::GetU16(block.data());
    out.clear();
    // The 22 is the two count bytes plus one 20-byte field. Capacity 60 gives a 63-byte block,
    // whose fields end at 22, 42 and 62.
    for (std::size_t at = 0; at + kelsim::kNameListField <= returned && at + 22 <= block.size();
         at += kelsim::kNameListField) {
        const char* field = reinterpret_cast<const char*>(block.data() + 2 + at);
        out.emplace_back(field, strnlen(field, kelsim::kNameListField));
    }
    return status;
}

std::uint16_t Utility::info(const std::string& name, kelsim::DatabaseEntry& found, std::uint16_t kind) const {
    auto record = kelsim::BuildInfoRecord(name, kelsim::OptionsBlock{}, "", 513, "", 256);
    const auto length = static_cast<std::uint32_t>(record.size());
    const std::uint16_t status = getInfo(-1, kind, 4116, length, record.data(), length, record.data());
    if (status != 0) return status;
    const std::size_t n = name.size();
    // Taken from the answer, which has overwritten the request, so the dictionary offset follows
    // the length the engine returned, not the 513 asked for. With a 9-character name and a length
    // of 20, locations start at 28 and the dictionary at 51.
    const std::size_t a = kelsim::GetU16(record.data());
    const char* base = reinterpret_cast<const char*>(record.data());
    std::memcpy(found.options.data(), record.data() + 4, kelsim::kOptionsSize);
    found.name.assign(base + 16, strnlen(base + 16, n));
    found.locations.assign(base + 19 + n, strnlen(base + 19 + n, 513));
    found.dictionary.assign(base + 22 + n + a, strnlen(base + 22 + n + a, 256));
    return status;
}

std::wstring ProgramPath(const std::wstring& program) {
    // The extra zeroed element keeps the path terminated even if the call fills all MAX_PATH
    // characters.
    wchar_t own[MAX_PATH + 1] = {};
    ::GetModuleFileNameW(nullptr, own, MAX_PATH);
    std::wstring dir = own;
    dir.erase(dir.find_last_of(L'\\'));
    return dir + L"\\" + program;
}

kel::UniqueHandle StartProgram(const std::wstring& program, const std::wstring& arguments) {
    std::wstring line = L"\"" + ProgramPath(program) + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // CreateProcessW may modify the command line in place, so it needs the string's own writable
    // buffer.
    if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        return kel::UniqueHandle();
    }
    ::CloseHandle(process.hThread);
    return kel::UniqueHandle(process.hProcess);
}

int RunProgram(const std::wstring& program, const std::wstring& arguments) {
    kel::UniqueHandle process = StartProgram(program, arguments);
    if (!process || ::WaitForSingleObject(process.get(), 120000) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    return ::GetExitCodeProcess(process.get(), &code) ? static_cast<int>(code) : -1;
}

std::string Narrow(const std::wstring& text) {
    std::string out;
    // Works per UTF-16 unit, so a surrogate pair becomes two question marks.
    for (wchar_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

}  // namespace simtest
