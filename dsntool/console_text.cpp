// Console-aware output: WriteConsoleW where the handle is a console, UTF-8 bytes everywhere else.
#include "dsntool/console_text.h"

#include <windows.h>

namespace kelodbc {
namespace {

// The first call measures and the second fills. Passing the length explicitly keeps embedded NULs
// and counts no terminator. Empty text returns early because the conversion reports a zero length
// as an error.
std::wstring Widen(const std::string& text, UINT codePage) {
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), &wide[0], n);
    return wide;
}

std::string* g_capture = nullptr;

void Write(DWORD which, const std::string& utf8) {
    if (g_capture != nullptr) {
        *g_capture += utf8;
        return;
    }
    HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || utf8.empty()) return;
    DWORD mode = 0;
    DWORD written = 0;
    if (GetConsoleMode(handle, &mode)) {
        const std::wstring wide = Widen(utf8, CP_UTF8);
        WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    std::size_t offset = 0;
    while (offset < utf8.size()) {
        if (!WriteFile(handle, utf8.data() + offset, static_cast<DWORD>(utf8.size() - offset), &written, nullptr) ||
            written == 0) {
            return;
        }
        offset += written;
    }
}

}  // namespace

std::string WideToUtf8(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                      nullptr);
    std::string utf8(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &utf8[0], n, nullptr, nullptr);
    return utf8;
}

std::wstring Utf8ToWide(const std::string& utf8) { return Widen(utf8, CP_UTF8); }

// Goes through UTF-16, as Windows converts between code pages only by way of it.
std::string AcpToUtf8(const std::string& ansi) { return WideToUtf8(Widen(ansi, CP_ACP)); }

void CaptureOutput(std::string* sink) { g_capture = sink; }

void WriteOut(const std::string& utf8) { Write(STD_OUTPUT_HANDLE, utf8); }
void WriteErr(const std::string& utf8) { Write(STD_ERROR_HANDLE, utf8); }

// Just the message is converted; the prefix added later is plain ASCII and reads the same in
// UTF-8.
void Complain(const std::string& ansi) { ComplainUtf8(AcpToUtf8(ansi)); }
void Warn(const std::string& ansi) { WarnUtf8(AcpToUtf8(ansi)); }
void ComplainUtf8(const std::string& utf8) { WriteErr("kelodbc: " + utf8 + "\n"); }
void WarnUtf8(const std::string& utf8) { WriteErr("kelodbc: warning: " + utf8 + "\n"); }

}  // namespace kelodbc
