// The engine's utility library found through its install information and asked for one database's information
// (request 4116 with the record the setup library sends), so that a refused database fails an install before an
// older package is removed.
#include "packaging/msi/engine_probe.h"

#include <windows.h>

#include <cstring>
#include <vector>

#include "engine/database_info.h"
#include "engine/logic/dbinfo_record.h"
#include "platform/handles.h"

namespace kelmsi {

namespace {

constexpr std::int32_t kEngineHandle = -1;
constexpr std::uint32_t kVersionRecordSize = 20;
// The setup library's buffers for the answer's texts.
constexpr std::size_t kLocationsCapacity = 513;
constexpr std::size_t kDictionaryCapacity = 256;

using StartStop = std::uint16_t(WINAPI*)(void*);
using GetVersion = std::uint16_t(WINAPI*)(std::int32_t, std::uint16_t, std::uint16_t, std::uint32_t, void*);
using GetInfo = std::uint16_t(WINAPI*)(std::int32_t, std::uint16_t, std::uint16_t, std::uint32_t, void*, std::uint32_t,
                                       void*);

const wchar_t* const kInstallInfoKeys[] = {
    L"SOFTWARE\\Morvex\\Kel\\InstallInfo\\Client",
    L"SOFTWARE\\Morvex\\Kel\\InstallInfo\\Workgroup",
    L"SOFTWARE\\Morvex\\Kel\\InstallInfo\\Server",
};

// The first recorded installation's utility library that is there, loaded with its own folder first in the
// search for what it imports; null when there is none.
kel::UniqueHModule LoadUtilityLibrary() {
    for (const wchar_t* key : kInstallInfoKeys) {
        for (const HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
            wchar_t folder[MAX_PATH] = L"";
            DWORD size = sizeof folder;
            if (RegGetValueW(root, key, L"InstallDir", RRF_RT_REG_SZ, nullptr, folder, &size) != ERROR_SUCCESS)
                continue;
            std::wstring path(folder);
            if (!path.empty() && path.back() == L'\\') path.pop_back();
            path += L"\\bin\\kelutil.dll";
            if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
            kel::UniqueHModule library(LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
            if (library) return library;
        }
    }
    return kel::UniqueHModule();
}

template <typename Function>
Function Entry(HMODULE library, const char* plain, const char* decorated) {
    FARPROC address = GetProcAddress(library, plain);
    if (!address) address = GetProcAddress(library, decorated);
    return reinterpret_cast<Function>(reinterpret_cast<void*>(address));
}

// The engine kind that answers its version query (server 1, then workstation 5; 25 from version 10 on), or 0.
std::uint16_t AnsweringKind(GetVersion getVersion) {
    for (const std::uint16_t kind : {std::uint16_t{1}, std::uint16_t{5}}) {
        std::uint8_t record[kVersionRecordSize] = {};
        if (getVersion(kEngineHandle, kind, 0, kVersionRecordSize, record) != 0) continue;
        std::uint32_t version = 0;
        std::memcpy(&version, record + 4, sizeof version);
        return version >= 10 ? std::uint16_t{25} : kind;
    }
    return 0;
}

}  // namespace

EngineAnswer AskEngineForDatabase(const std::string& database) {
    const kel::UniqueHModule library = LoadUtilityLibrary();
    if (!library) return {false, 0};
    const auto start = Entry<StartStop>(library.get(), "DBUStart", "_DBUStart@4");
    const auto stop = Entry<StartStop>(library.get(), "DBUStop", "_DBUStop@4");
    const auto getVersion = Entry<GetVersion>(library.get(), "DBUGetVersion", "_DBUGetVersion@20");
    const auto getInfo = Entry<GetInfo>(library.get(), "DBUGetInfo", "_DBUGetInfo@28");
    if (!start || !stop || !getVersion || !getInfo || start(nullptr) != 0) return {false, 0};
    const kel::ScopeExit stopped([&] { stop(nullptr); });
    const std::uint16_t kind = AnsweringKind(getVersion);
    if (kind == 0) return {false, 0};

    kel::InfoRecordLayout layout;
    if (!kel::ComputeInfoRecordLayout(database.size(), kLocationsCapacity, kDictionaryCapacity, &layout))
        return {true, kel::kRequestBufferUnavailable};
    const std::uint8_t options[10] = {};
    const std::vector<char> locations(kLocationsCapacity, '\0');
    const std::vector<char> dictionary(kDictionaryCapacity, '\0');
    const kel::InfoRecordFields fields = {database.c_str(),   options,           locations.data(),
                                          kLocationsCapacity, dictionary.data(), kDictionaryCapacity};
    std::vector<std::uint8_t> record(layout.total);
    kel::PackInfoRecord(fields, record.data(), record.size());
    const auto total = static_cast<std::uint32_t>(record.size());
    return {true, getInfo(kEngineHandle, kind, kel::kRequestDatabaseInfo, total, record.data(), total, record.data())};
}

}  // namespace kelmsi
