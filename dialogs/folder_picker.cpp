// Folder picker of the Create database and Add data file location dialogs.
#include "dialogs/folder_picker.h"

#include <shlobj.h>

#include <string>

#include "cfg.h"
#include "dialogs/dialog_message.h"
#include "platform/code_page.h"
#include "platform/com_apartment.h"
#include "platform/shell_library.h"
#include "setup/messages.h"

namespace kel {
namespace {

constexpr UINT kBrowseFlags = BIF_RETURNONLYFSDIRS | BIF_RETURNFSANCESTORS;
static_assert(kBrowseFlags == 9, "the browser returns file-system folders and their ancestors only");
constexpr std::size_t kMessageMaxChars = 259;

struct ItemListHolder {
    const ShellFunctions& shell;
    LPITEMIDLIST items;
    ~ItemListHolder() { shell.coTaskMemFree(items); }
};

// The system's text for an error in the user's language, its line break included; empty when it has none.
std::string SystemErrorText(DWORD error) {
    char* text = nullptr;
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, error, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                   reinterpret_cast<char*>(&text), 0, nullptr);
    std::string result = n > 0 && text != nullptr ? std::string(text, n) : std::string();
    LocalFree(text);
    return result;
}

// The system's text for the error, if any, then the picker's own, cut by character to what the box takes.
void ShowFailure(HWND dialog, DWORD error) {
    std::string text = error == 0 ? std::string() : SystemErrorText(error);
    text += SetupString(IDS_ERR_BROWSE);
    text = CutText(ProcessCodePage(), text, kMessageMaxChars);
    ShowDialogMessage(dialog, text, MB_OK | MB_ICONINFORMATION);
}

}  // namespace

int BrowseForFolder(HWND dialog, int commandId) {
    const std::string title = SetupString(IDS_BROWSE_TITLE);

    char displayName[MAX_PATH] = {};
    BROWSEINFOA browse = {};
    browse.pszDisplayName = displayName;
    browse.lpszTitle = title.c_str();
    browse.ulFlags = kBrowseFlags;
    // The browser and the path lookup use shell objects, which need a single-threaded apartment on this thread;
    // the chosen item is freed before the apartment ends.
    const ShellFunctions* shell = BindShell();
    if (shell == nullptr) {
        ShowFailure(dialog, GetLastError());
        return 0;
    }
    const ComApartment apartment(*shell);
    ItemListHolder chosen{*shell, shell->browseForFolder(&browse)};
    if (chosen.items == nullptr) return 0;

    char path[MAX_PATH] = {};
    if (shell->pathFromIdList(chosen.items, path)) {
        SetDlgItemTextA(dialog, commandId == IDC_BROWSE_DICTIONARY ? IDC_DICTIONARY_LOCATION : IDC_LOCATION_PATH, path);
        return 1;
    }

    ShowFailure(dialog, GetLastError());
    return 0;
}

}  // namespace kel
