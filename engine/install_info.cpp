// Install-information lookups and the engine library locator, through the core services.
#include "engine/install_info.h"

#include <initializer_list>

#include "engine/engine_services.h"

namespace kel {

const wchar_t* const InstallInfoKeys[3] = {
    L"SOFTWARE\\Morvex\\Kel\\InstallInfo\\Client",
    L"SOFTWARE\\Morvex\\Kel\\InstallInfo\\Workgroup",
    L"SOFTWARE\\Morvex\\Kel\\InstallInfo\\Server",
};
const wchar_t kInstallDirValue[] = L"InstallDir";
const wchar_t kInstallDataValue[] = L"InstallData";

namespace {

constexpr std::size_t kPathChars = 261;  // 260 characters and the terminator
constexpr std::uint32_t kPathBytes = kPathChars * sizeof(wchar_t);
constexpr wchar_t kBinFolder[] = L"\\bin\\";

// The first and last key index a kind tries; false for a rejected kind.
bool KeyRange(InstallKind kind, int* first, int* last) {
    switch (kind) {
        case kInstallClient:
        case kInstallWorkgroup:
        case kInstallServer:
            *first = *last = kind;
            return true;
        case kInstallAny:
            *first = 0;
            *last = 2;
            return true;
        case kInstallWorkgroupOrServer:
            *first = 1;
            *last = 2;
            return true;
        default:
            return false;
    }
}

// One key under root 1, then root 4; the caller's size changes only on success.
bool ReadKeyValue(int index, const wchar_t* valueName, std::uint32_t* size, void* buffer) {
    for (const std::int32_t root : {KT_ROOT_LOCAL_MACHINE, KT_ROOT_CURRENT_USER}) {
        std::uint32_t working = *size;
        std::uint32_t type = 0;
        if (Services().registryGetValue(root, InstallInfoKeys[index], valueName, &type, buffer, &working) == 0) {
            *size = working;
            return true;
        }
    }
    return false;
}

std::uint32_t GetTrimmedValue(const wchar_t* valueName, std::uint32_t* size, wchar_t* buffer, InstallKind kind) {
    const std::uint32_t result = GetInstallInfoValue(valueName, size, buffer, kind);
    if (result == kInstallInfoOk && *size > 4) {
        wchar_t& last = buffer[(*size - 4) / 2];
        if (last == L'\\') last = L'\0';
    }
    return result;
}

// A block from the services' allocator, released on every way out.
class PathBuffer {
 public:
    explicit PathBuffer(std::size_t chars)
        : chars_(static_cast<wchar_t*>(Services().allocate(chars * sizeof(wchar_t)))) {}
    ~PathBuffer() {
        if (chars_) Services().release(chars_);
    }
    PathBuffer(const PathBuffer&) = delete;
    PathBuffer& operator=(const PathBuffer&) = delete;
    wchar_t* get() const { return chars_; }

 private:
    wchar_t* chars_;
};

bool HasPathSeparator(const wchar_t* name) {
    for (const wchar_t* p = name; *p; ++p) {
        if (*p == L'\\' || *p == L'/') return true;
    }
    return false;
}

std::int32_t OpenLibrary(const wchar_t* path, KTLibHandle* handle) {
    KTLibHandle opened = nullptr;
    const std::int32_t status = Services().libOpen(path, &opened);
    if (status == 0) *handle = opened;
    return status;
}

// Searches the bin folders of Client, Workgroup and Server; the first copy found ends the search, which fails
// when that copy's path is longer than 260 characters. `candidate` has room for a 260-character value, the bin
// folder and the file name.
bool FindInstalledCopy(const wchar_t* fileName, wchar_t* candidate, wchar_t* result) {
    for (int index = 0; index < 3; ++index) {
        std::uint32_t size = kPathBytes;
        if (!ReadKeyValue(index, kInstallDirValue, &size, candidate)) continue;
        candidate[kPathChars - 1] = L'\0';
        KTStrCatW(candidate, kBinFolder);
        KTStrCatW(candidate, fileName);

        KTFileHandle file = nullptr;
        if (Services().fileOpen(candidate, KT_FILE_READ, 0, &file) != 0) continue;
        Services().fileClose(file);
        if (KTStrLenW(candidate) > kPathChars - 1) return false;
        KTStrCpyW(result, candidate);
        return true;
    }
    return false;
}

}  // namespace

std::uint32_t GetInstallInfoValue(const wchar_t* valueName, std::uint32_t* size, wchar_t* buffer, InstallKind kind) {
    int first = 0;
    int last = 0;
    if (!KeyRange(kind, &first, &last)) return kInstallInfoFailed;
    for (int index = first; index <= last; ++index) {
        if (ReadKeyValue(index, valueName, size, buffer)) return kInstallInfoOk;
    }
    return kInstallInfoFailed;
}

std::uint32_t GetInstallDir(std::uint32_t* size, wchar_t* buffer, InstallKind kind) {
    return GetTrimmedValue(kInstallDirValue, size, buffer, kind);
}

std::uint32_t GetInstallData(std::uint32_t* size, wchar_t* buffer, InstallKind kind) {
    return GetTrimmedValue(kInstallDataValue, size, buffer, kind);
}

std::int32_t OpenEngineLibrary(const wchar_t* fileName, KTLibHandle* handle) {
    if (HasPathSeparator(fileName)) return OpenLibrary(fileName, handle);
    {
        PathBuffer candidate(kPathChars + KTStrLenW(kBinFolder) + KTStrLenW(fileName));
        PathBuffer result(kPathChars);
        if (candidate.get() && result.get() && FindInstalledCopy(fileName, candidate.get(), result.get()) &&
            OpenLibrary(result.get(), handle) == 0) {
            return 0;
        }
    }
    return OpenLibrary(fileName, handle);
}

}  // namespace kel
