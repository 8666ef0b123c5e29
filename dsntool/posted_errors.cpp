// The recorder behind SQLPostInstallerError: this process's export table entry of odbccp32 is pointed at a function
// that keeps a copy of what is posted and then calls the installer's own function. The setup library finds the
// installer's functions by GetProcAddress on the odbccp32 this process loaded, so it reaches the recorder; the
// installer still receives every call as before, so its queue on Windows is what it always was.
#include "dsntool/posted_errors.h"

#include <windows.h>

#include <odbcinst.h>

#include <cstring>
#include <mutex>

#include "dsntool/console_text.h"
#include "dsntool/logic/installer_codes.h"

namespace kelodbc {
namespace {

using PostA = RETCODE(WINAPI*)(DWORD, LPCSTR);
using PostW = RETCODE(WINAPI*)(DWORD, LPCWSTR);

PostA g_postA = nullptr;
PostW g_postW = nullptr;
std::mutex g_lock;
std::vector<PostedError> g_posted;
thread_local bool t_inRecorder = false;  // the installer's narrow function may post through its wide one

void Record(DWORD code, std::string message) noexcept {
    try {
        std::lock_guard<std::mutex> hold(g_lock);
        g_posted.push_back({code, std::move(message)});
    } catch (...) {
        // Recording is a courtesy to the user of the tool; the post itself goes on.
    }
}

RETCODE WINAPI RecordPostA(DWORD code, LPCSTR message) {
    const bool outer = !t_inRecorder;
    if (outer) Record(code, message != nullptr ? message : "");
    t_inRecorder = true;
    const RETCODE rc = g_postA(code, message);
    t_inRecorder = !outer;
    return rc;
}

RETCODE WINAPI RecordPostW(DWORD code, LPCWSTR message) {
    const bool outer = !t_inRecorder;
    if (outer) {
        std::string ansi;
        if (message != nullptr) {
            const int n = WideCharToMultiByte(CP_ACP, 0, message, -1, nullptr, 0, nullptr, nullptr);
            if (n > 1) {
                ansi.resize(static_cast<std::size_t>(n));
                WideCharToMultiByte(CP_ACP, 0, message, -1, &ansi[0], n, nullptr, nullptr);
                ansi.resize(static_cast<std::size_t>(n - 1));
            }
        }
        Record(code, ansi);
    }
    t_inRecorder = true;
    const RETCODE rc = g_postW(code, message);
    t_inRecorder = !outer;
    return rc;
}

// Points the named export of module at replacement and gives the old entry; a forwarded export is left alone.
bool PatchExport(HMODULE module, const char* name, void* replacement, void** original) {
    auto* base = reinterpret_cast<BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE) return false;
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE) return false;
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (directory.VirtualAddress == 0) return false;
    const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + directory.VirtualAddress);
    const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    const auto* ordinals = reinterpret_cast<const WORD*>(base + exports->AddressOfNameOrdinals);
    auto* functions = reinterpret_cast<DWORD*>(base + exports->AddressOfFunctions);
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
        if (std::strcmp(reinterpret_cast<const char*>(base + names[i]), name) != 0) continue;
        DWORD* entry = &functions[ordinals[i]];
        if (*entry >= directory.VirtualAddress && *entry < directory.VirtualAddress + directory.Size) return false;
        *original = base + *entry;
        // An export entry is an offset from the module's base; in a 32-bit address space it wraps, so it can name
        // a function below the base as well.
        const DWORD offset = static_cast<DWORD>(reinterpret_cast<UINT_PTR>(replacement) -
                                                reinterpret_cast<UINT_PTR>(base));
        DWORD protection = 0;
        if (!VirtualProtect(entry, sizeof *entry, PAGE_READWRITE, &protection)) return false;
        *entry = offset;
        VirtualProtect(entry, sizeof *entry, protection, &protection);
        FlushInstructionCache(GetCurrentProcess(), entry, sizeof *entry);
        return true;
    }
    return false;
}

// A message of several lines keeps its later lines under the first one.
std::string Indented(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\r') continue;
        out.push_back(c);
        if (c == '\n') out += "    ";
    }
    return out;
}

void PrintOne(const PostedError& error, const char* source) {
    const std::string name = InstallerCodeName(error.code);
    WriteErr("  " + std::string(source) + " error " + std::to_string(error.code) +
             (name.empty() ? "" : " (" + name + ")") + ": " + Indented(AcpToUtf8(error.message)) + "\n");
}

}  // namespace

std::vector<PostedError> InstallerQueue() {
    std::vector<PostedError> queue;
    for (WORD i = 1; i <= 8; ++i) {
        DWORD code = 0;
        std::string message(SQL_MAX_MESSAGE_LENGTH + 1, '\0');
        WORD length = 0;
        RETCODE rc = SQLInstallerError(i, &code, &message[0], static_cast<WORD>(message.size()), &length);
        if (rc == SQL_SUCCESS_WITH_INFO && length >= message.size()) {
            message.assign(static_cast<std::size_t>(length) + 1, '\0');
            rc = SQLInstallerError(i, &code, &message[0], static_cast<WORD>(message.size()), &length);
        }
        if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) break;
        message.resize(std::strlen(message.c_str()));
        queue.push_back({code, message});
    }
    return queue;
}

bool RecordPostedErrors() {
    HMODULE installer = GetModuleHandleW(L"odbccp32.dll");
    if (installer == nullptr) return false;
    void* original = nullptr;
    bool patched = false;
    if (g_postA == nullptr &&
        PatchExport(installer, "SQLPostInstallerError", reinterpret_cast<void*>(&RecordPostA), &original)) {
        g_postA = reinterpret_cast<PostA>(original);
        patched = true;
    }
    if (g_postW == nullptr &&
        PatchExport(installer, "SQLPostInstallerErrorW", reinterpret_cast<void*>(&RecordPostW), &original)) {
        g_postW = reinterpret_cast<PostW>(original);
    }
    return patched;
}

void ClearPostedErrors() {
    std::lock_guard<std::mutex> hold(g_lock);
    g_posted.clear();
}

std::vector<PostedError> TakePostedErrors() {
    std::lock_guard<std::mutex> hold(g_lock);
    std::vector<PostedError> posted;
    posted.swap(g_posted);
    return posted;
}

int PrintFailureReasons(const std::vector<PostedError>& posted) {
    int printed = 0;
    for (const auto& error : posted) {
        PrintOne(error, "setup library");
        ++printed;
    }
    for (const auto& error : InstallerQueue()) {
        bool seen = false;
        // The installer may keep a long message cut to its own limit: a prefix of a recorded one is the same.
        for (const auto& p : posted) {
            seen = seen || (p.code == error.code && !error.message.empty() &&
                            p.message.compare(0, error.message.size(), error.message) == 0);
        }
        if (seen) continue;
        PrintOne(error, "installer");
        ++printed;
    }
    return printed;
}

}  // namespace kelodbc
