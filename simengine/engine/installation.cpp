// Where a simulated engine installation lives and how it is set up, found from the engine module's own path.
#include "simengine/engine/installation.h"

#include <vector>

#include "platform/handles.h"
#include "simengine/logic/store_format.h"

namespace kelsim {

namespace {

// Returns the module's full path, or an empty string when Windows gives none.
std::wstring ModulePath(HMODULE module) {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        // A path that does not fit is cut and the buffer's full size returned, so only a smaller
        // count means a whole path. Otherwise the buffer doubles, from 260 to 520 and so on.
        if (n < buffer.size()) return std::wstring(buffer.data(), n);
        buffer.resize(buffer.size() * 2);
    }
}

// The separator is dropped with the last component: "C:\Kel\bin" gives "C:\Kel". A path without a
// separator has no parent and gives an empty string, which LocateInstallation takes as failure.
std::wstring ParentOf(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

std::wstring LastComponent(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::string Convert(UINT codePage, const std::wstring& text) {
    if (text.empty()) return {};
    const int n = ::WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                        nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) {
        ::WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    }
    return out;
}

}  // namespace

// Measures, then converts, as Convert does the other way; an empty result stands for empty input
// or a failed conversion.
std::wstring Utf8ToWide(const std::string& text) {
    if (text.empty()) return {};
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string WideToUtf8(const std::wstring& text) { return Convert(CP_UTF8, text); }
std::string WideToAnsi(const std::wstring& text) { return Convert(CP_ACP, text); }

HMODULE ThisModule() {
    // The function's own address picks the module this code is linked into, be it a DLL or the
    // program. The reference count is left unchanged, so the caller must not free the handle. It
    // stays null if the lookup fails.
    HMODULE module = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&ThisModule), &module);
    return module;
}

std::wstring SettingsPath(const std::wstring& installDir) { return installDir + L"\\" + kSettingsFileName; }

bool ReadSettingsFile(const std::wstring& installDir, EngineSettings& out) {
    kel::UniqueHandle file(::CreateFileW(SettingsPath(installDir).c_str(), GENERIC_READ,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.get(), &size) || size.QuadPart > 64 * 1024) return false;
    std::string text(static_cast<std::size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    if (!text.empty() && (!::ReadFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &read, nullptr) ||
                          read != text.size())) {
        return false;
    }
    return ParseSettings(text, out);
}

bool WriteSettingsFile(const std::wstring& installDir, const EngineSettings& settings) {
    const std::string text = FormatSettings(settings);
    kel::UniqueHandle file(::CreateFileW(SettingsPath(installDir).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    DWORD written = 0;
    // True only when every byte was taken.
    return ::WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size();
}

std::wstring DataDirectoryOf(const std::wstring& installDir, const EngineSettings& settings) {
    if (settings.dataDirectory.empty()) return installDir + L"\\Data";
    // Trailing separators are removed, but not below three characters, so that "D:\" stays a root:
    // "D:\Kel\" gives "D:\Kel", while "D:\" is unchanged.
    std::wstring dir = Utf8ToWide(settings.dataDirectory);
    while (dir.size() > 3 && (dir.back() == L'\\' || dir.back() == L'/')) dir.pop_back();
    return dir;
}

bool LocateInstallation(HMODULE module, Installation& out) {
    const std::wstring folder = ParentOf(ModulePath(module));
    if (folder.empty()) return false;
    Installation found;
    // A module in a "bin" folder, in any letter case, belongs to the folder above it; any other
    // module's own folder is the installation.
    found.installDir = ::lstrcmpiW(LastComponent(folder).c_str(), L"bin") == 0 ? ParentOf(folder) : folder;
    if (found.installDir.empty() || !ReadSettingsFile(found.installDir, found.settings)) return false;
    found.dataDir = DataDirectoryOf(found.installDir, found.settings);
    // Assigned only once everything was found, so on false the caller's value is unchanged.
    out = std::move(found);
    return true;
}

std::wstring WorkstationObjectName(const std::wstring& installDir) {
    // Upper case makes two spellings of the folder that differ only in letter case give one name.
    // Whoever creates the event must build its name the same way, or WorkstationRunning will not
    // find it.
    std::wstring key = installDir;
    ::CharUpperBuffW(key.data(), static_cast<DWORD>(key.size()));
    const std::uint32_t hash = Fnv1a(reinterpret_cast<const std::uint8_t*>(key.data()), key.size() * sizeof(wchar_t));
    // The name takes 27 characters at most: 18 of prefix, 8 hex digits and the terminator.
    wchar_t name[64];
    ::wsprintfW(name, L"KelSimWorkstation.%08lX", static_cast<unsigned long>(hash));
    return name;
}

bool WorkstationRunning(const Installation& installation) {
    if (installation.settings.workstationRunning) return true;
    kel::UniqueHandle started(::OpenEventW(SYNCHRONIZE, FALSE, WorkstationObjectName(installation.installDir).c_str()));
    return started.valid();
}

}  // namespace kelsim
