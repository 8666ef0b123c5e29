// Help viewer stand-in: records how it was started (for tests) or shows which topic of which help file was asked for.
#include <windows.h>

#include <string>

#include "keyhh_args.h"
#include "keyhh_ids.h"

namespace {

// Tests name a file here; the viewer then writes its record there and shows nothing.
constexpr wchar_t kRecordVariable[] = L"KEYHH_RECORD";

// Converts ANSI text in two passes: the first call only measures, the second fills. The length is
// passed explicitly, so n counts no terminator. Empty text returns early because
// MultiByteToWideChar fails on a length of zero.
std::wstring Widen(const std::string& text) {
    if (text.empty()) return std::wstring();
    const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &wide[0], n);
    return wide;
}

std::string CurrentDirectory() {
    char buffer[MAX_PATH + 1] = {};
    const DWORD n = GetCurrentDirectoryA(sizeof buffer, buffer);
    // When the buffer is too small the call returns the size it needs, which is not below sizeof
    // buffer, so that case and a failure (0) both give an empty string.
    return n > 0 && n < sizeof buffer ? std::string(buffer, n) : std::string();
}

// An id without a string leaves the zeroed buffer untouched and gives empty text; longer strings
// are cut to 511 characters.
std::wstring LoadText(HINSTANCE instance, UINT id) {
    wchar_t buffer[512] = {};
    LoadStringW(instance, id, buffer, 512);
    return buffer;
}

// Written to a side file first and then moved into place, so a reader never sees half a record.
bool WriteRecord(const std::wstring& path, const std::string& commandLine, const std::string& directory,
                 const keyhh::HelpRequest& request) {
    std::string text = "command=" + commandLine + "\r\n" + "directory=" + directory + "\r\n";
    text += "nodx=" + std::string(request.nodx ? "1" : "0") + "\r\n";
    // An absent map id leaves the value empty, so it can be told from a given id of 0, written as
    // "mapid=0".
    text += "mapid=" + (request.hasMapId ? std::to_string(request.mapId) : std::string()) + "\r\n";
    text += "file=" + request.helpFile + "\r\n" + "window=" + request.window + "\r\n";

    const std::wstring partial = path + L".part";
    HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    // The file was opened without sharing, so it must be closed before it can be deleted or moved
    // below.
    CloseHandle(file);
    if (!ok || written != text.size()) {
        DeleteFileW(partial.c_str());
        return false;
    }
    return MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

void ShowRequest(HINSTANCE instance, const std::string& directory, const keyhh::HelpRequest& request) {
    const std::wstring format = LoadText(instance, IDS_KEYHH_TOPIC);
    const std::wstring file = request.helpFile.empty() ? LoadText(instance, IDS_KEYHH_NO_FILE)
                                                       : Widen(request.helpFile);
    const std::wstring window = Widen(request.window);
    const std::wstring folder = Widen(directory);
    // wsprintfW writes at most 1024 characters; the extra one holds the terminator.
    wchar_t text[1025] = {};
    wsprintfW(text, format.c_str(), request.mapId, file.c_str(), window.c_str(), folder.c_str());
    MessageBoxW(nullptr, text, LoadText(instance, IDS_KEYHH_CAPTION).c_str(), MB_OK | MB_ICONINFORMATION);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    const std::string commandLine = GetCommandLineA();
    const std::string directory = CurrentDirectory();
    const keyhh::HelpRequest request = keyhh::ParseHelpCommandLine(commandLine);

    wchar_t recordPath[MAX_PATH + 1] = {};
    const DWORD n = GetEnvironmentVariableW(kRecordVariable, recordPath, MAX_PATH + 1);
    // n is 0 for an unset or empty variable, and above MAX_PATH when the path does not fit; both
    // go on to the message box. Otherwise the exit code tells whether the record was written.
    if (n > 0 && n <= MAX_PATH) return WriteRecord(recordPath, commandLine, directory, request) ? 0 : 1;

    ShowRequest(instance, directory, request);
    return 0;
}
