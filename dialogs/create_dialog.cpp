// The Create database dialog (template 113): a new named database with its options, code page and locations.
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "cfg.h"
#include "dialogs/code_pages.h"
#include "dialogs/dialog_boundary.h"
#include "dialogs/dialog_message.h"
#include "dialogs/dialog_procs.h"
#include "dialogs/dialog_state.h"
#include "dialogs/folder_picker.h"
#include "dialogs/help_launcher.h"
#include "dialogs/logic/create_status.h"
#include "dialogs/logic/location_list.h"
#include "dialogs/wait_cursor.h"
#include "engine/database_info.h"
#include "platform/code_page.h"
#include "platform/handles.h"
#include "setup/messages.h"
#include "setup/setup_record.h"

namespace kel {
namespace {

// Gathers the name, dictionary folder, data file locations and options of a new database and sends
// them to the engine in one create request. CreateDlgProc passes WM_INITDIALOG to OnInitDialog,
// which resets the flags in g_dialogs that later decide whether OK is enabled, and WM_COMMAND to
// OnCommand. Edits and list changes update those flags, the locations list box and the remembered
// dictionary entry. On OK, OnCreate copies the fields into the current setup record, fills the
// options block and calls CreateDatabase. Success closes the dialog; a failed attempt leaves it
// open with the input intact.
constexpr int kNameMaxChars = 20;
constexpr int kDictionaryMaxChars = 255;
// The list box draws its entries this far in from its left edge.
constexpr int kLocationEntryMarginPixels = 3;
// LB_GETSELITEMS fills at most this many indices. With 600 entries selected, one press of Delete
// removes 512 and leaves 88 selected, so the button stays enabled for another press.
constexpr int kMaxDeletedAtOnce = 512;
// Both patterns begin with a backslash because they are appended directly to the folder: "C:\data"
// becomes "C:\data\f*.ddf" for the classic kind.
constexpr char kLongMetadataDictionary[] = "\\kx*.ddf";
constexpr char kClassicDictionary[] = "\\f*.ddf";

const UINT kPolicyStrings[] = {IDS_POLICY_CLASSIC, IDS_POLICY_MIXED, IDS_POLICY_DATABASE};
// Runs parallel to kPolicyStrings: the same index must name the same policy in both arrays. The
// values are 0, 1 and 3, so a list position cannot stand in for the policy value.
const uint8_t kPolicyValues[] = {kPolicyClassic, kPolicyMixed, kPolicyDatabase};

LRESULT Send(HWND dialog, int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    return SendDlgItemMessageA(dialog, id, message, wParam, lParam);
}

bool IsChecked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

// Works from the cached flags alone and does not look at the controls, so a caller has to update
// its flag first. One missing item of the three is enough to keep OK disabled.
void EnableOkWhenComplete(HWND dialog) {
    const DialogState& s = g_dialogs;
    EnableWindow(GetDlgItem(dialog, IDOK),
                 s.createNameEntered && s.createDictionaryEntered && s.createLocationsPresent);
}

// LB_GETCOUNT gives -1 on error, which the comparison also treats as empty.
bool LocationsEmpty(HWND dialog) { return Send(dialog, IDC_DATA_FILE_LOCATIONS, LB_GETCOUNT) <= 0; }

// Declared ahead of its definition because FitLocationsExtent measures the entries it returns.
std::vector<std::string> LocationEntries(HWND dialog);

// The list scrolls sideways as far as its widest entry needs, so an empty or narrow list shows no scroll bar.
void FitLocationsExtent(HWND dialog) {
    HWND list = GetDlgItem(dialog, IDC_DATA_FILE_LOCATIONS);
    HDC dc = GetDC(list);
    if (dc == nullptr) return;
    // A fresh device context holds the system font, so the list's own font is selected to get the
    // widths actually drawn. A null result means the list uses the system font, and nothing needs
    // selecting.
    const auto font = reinterpret_cast<HGDIOBJ>(SendMessageA(list, WM_GETFONT, 0, 0));
    const HGDIOBJ old = font != nullptr ? SelectObject(dc, font) : nullptr;
    LONG widest = 0;
    for (const std::string& entry : LocationEntries(dialog)) {
        SIZE size = {};
        if (GetTextExtentPoint32A(dc, entry.c_str(), static_cast<int>(entry.size()), &size) && size.cx > widest)
            widest = size.cx;
    }
    // The previous font goes back before the context is released, so the list's font is not left
    // selected in it.
    if (old != nullptr) SelectObject(dc, old);
    ReleaseDC(list, dc);
    // The margin is counted on both sides: a widest entry of 200 pixels gives an extent of 206. An
    // empty list gets 0, which removes a scroll range left from earlier entries.
    const LONG extent = widest > 0 ? widest + 2 * kLocationEntryMarginPixels : 0;
    SendMessageA(list, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(extent), 0);
}

// The selected text of a drop-down list, empty when nothing is selected.
std::string SelectedText(HWND dialog, int id) {
    const LRESULT index = Send(dialog, id, CB_GETCURSEL);
    if (index == CB_ERR) return {};
    const LRESULT length = Send(dialog, id, CB_GETLBTEXTLEN, static_cast<WPARAM>(index));
    if (length == CB_ERR) return {};
    // The reported length excludes the terminator, so the buffer is one longer.
    std::vector<char> text(static_cast<std::size_t>(length) + 1, '\0');
    Send(dialog, id, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    return text.data();
}

// Rebuilds the list behind the code page box and selects the server default. That entry is added
// even when the count is zero or the listing fails, so there is something to choose in each case.
void FillCodePages(HWND dialog) {
    g_dialogs.chosenCodePage = 0;
    uint32_t count = 0;
    // count stays 0 if the call does not set it, which yields an empty list.
    GetCodePageCount(&count);
    g_codePages.clear();
    g_codePages.shrink_to_fit();
    bool listed = false;
    try {
        g_codePages.assign(count, CodePageEntry{});
        listed = GetCodePages(g_codePages.data(), g_codePages.size()) == kCodePagesOk;
    } catch (const std::exception&) {
        // bad_alloc, or length_error for a count beyond what a vector can hold: no code page is offered.
        g_codePages.clear();
    }
    if (listed) {
        for (const CodePageEntry& entry : g_codePages) {
            Send(dialog, IDC_CODE_PAGE, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.name));
        }
    }
    const std::string serverDefault = SetupString(IDS_CODE_PAGE_SERVER_DEFAULT);
    // The index comes from the add itself, so the selection is right even if the box sorts its
    // entries.
    const LRESULT at = Send(dialog, IDC_CODE_PAGE, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(serverDefault.c_str()));
    Send(dialog, IDC_CODE_PAGE, CB_SETCURSEL, static_cast<WPARAM>(at));
}

INT_PTR OnInitDialog(HWND dialog) {
    EnableWindow(GetDlgItem(dialog, IDOK), FALSE);
    Send(dialog, IDC_NEW_DATABASE_NAME, EM_LIMITTEXT, kNameMaxChars);
    Send(dialog, IDC_DICTIONARY_LOCATION, EM_LIMITTEXT, kDictionaryMaxChars);
    FitLocationsExtent(dialog);

    CheckDlgButton(dialog, IDC_INTEGRITY_ENFORCED, BST_CHECKED);
    CheckDlgButton(dialog, IDC_BOUND, BST_UNCHECKED);
    CheckDlgButton(dialog, IDC_LONG_METADATA, BST_CHECKED);

    Send(dialog, IDC_SECURITY_POLICY, CB_RESETCONTENT);
    for (UINT id : kPolicyStrings) {
        const std::string text = SetupString(id);
        Send(dialog, IDC_SECURITY_POLICY, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    }
    Send(dialog, IDC_SECURITY_POLICY, CB_SETCURSEL, 0);

    FillCodePages(dialog);

    g_dialogs.createNameEntered = 0;
    g_dialogs.createDictionaryEntered = 0;
    g_dialogs.createLocationsPresent = 0;
    g_dialogs.mirroredDictionary[0] = '\0';
    return TRUE;
}

// Runs on each change of the field, so the list follows the typing: going from "C:\a" to "C:\ab"
// finds and deletes "C:\a", then adds "C:\ab". Clearing the field only removes the old entry.
void OnDictionaryChanged(HWND dialog) {
    char text[kValueCapacity] = {};
    GetDlgItemTextA(dialog, IDC_DICTIONARY_LOCATION, text, sizeof text);
    const bool entered = text[0] != '\0';
    g_dialogs.createDictionaryEntered = entered;
    g_dialogs.createLocationsPresent = entered;
    EnableWindow(GetDlgItem(dialog, IDOK), g_dialogs.createNameEntered && entered);

    // The dictionary location is always one of the data file locations: its old entry gives way to the new.
    if (g_dialogs.mirroredDictionary[0] != '\0') {
        // A start index of -1 searches the whole list from the top.
        const LRESULT old = Send(dialog, IDC_DATA_FILE_LOCATIONS, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                 reinterpret_cast<LPARAM>(g_dialogs.mirroredDictionary));
        if (old != LB_ERR) Send(dialog, IDC_DATA_FILE_LOCATIONS, LB_DELETESTRING, static_cast<WPARAM>(old));
    }
    if (entered) Send(dialog, IDC_DATA_FILE_LOCATIONS, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    // Must come after the deletion above, which still needs the previous text. Both buffers hold
    // kValueCapacity bytes, so the whole array can be copied.
    std::memcpy(g_dialogs.mirroredDictionary, text, sizeof text);
    FitLocationsExtent(dialog);
}

void OnAddLocation(HWND dialog) {
    AttributeSlot& locations = CurrentRecord()[kDataFileLocations];
    const INT_PTR ended = DialogBoxParamA(g_setup.moduleInstance, MAKEINTRESOURCEA(IDD_ADD_LOCATION), dialog,
                                          AddDlgProc, 0);
    if (ended == IDOK)
        Send(dialog, IDC_DATA_FILE_LOCATIONS, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(locations.value));
    locations.value[0] = '\0';
    FitLocationsExtent(dialog);
    g_dialogs.createLocationsPresent = !LocationsEmpty(dialog);
    EnableOkWhenComplete(dialog);
}

void OnDeleteLocations(HWND dialog) {
    int selected[kMaxDeletedAtOnce] = {};
    const LRESULT n = Send(dialog, IDC_DATA_FILE_LOCATIONS, LB_GETSELITEMS, kMaxDeletedAtOnce,
                           reinterpret_cast<LPARAM>(selected));
    // Highest index first, so that the indices still to delete stay valid.
    for (LRESULT i = n; i > 0; --i) {
        Send(dialog, IDC_DATA_FILE_LOCATIONS, LB_DELETESTRING, static_cast<WPARAM>(selected[i - 1]));
    }
    FitLocationsExtent(dialog);
    EnableWindow(GetDlgItem(dialog, IDC_DELETE_DATA_FILE_LOCATION),
                 Send(dialog, IDC_DATA_FILE_LOCATIONS, LB_GETSELCOUNT) > 0);
    if (LocationsEmpty(dialog)) {
        g_dialogs.createLocationsPresent = 0;
        EnableWindow(GetDlgItem(dialog, IDOK), FALSE);
    }
}

std::vector<std::string> LocationEntries(HWND dialog) {
    std::vector<std::string> entries;
    const LRESULT count = Send(dialog, IDC_DATA_FILE_LOCATIONS, LB_GETCOUNT);
    for (LRESULT i = 0; i < count; ++i) {
        const LRESULT length = Send(dialog, IDC_DATA_FILE_LOCATIONS, LB_GETTEXTLEN, static_cast<WPARAM>(i));
        if (length == LB_ERR) continue;
        std::vector<char> text(static_cast<std::size_t>(length) + 1, '\0');
        Send(dialog, IDC_DATA_FILE_LOCATIONS, LB_GETTEXT, static_cast<WPARAM>(i),
             reinterpret_cast<LPARAM>(text.data()));
        entries.emplace_back(text.data());
    }
    return entries;
}

// True when the dictionary location holds no dictionary file of the chosen metadata kind; any other
// outcome of the search, a missing folder among them, is no reason to ask.
bool DictionaryFolderLacksFiles(const char* location, bool longMetadata) {
    std::string pattern = location;
    pattern += longMetadata ? kLongMetadataDictionary : kClassicDictionary;
    WIN32_FIND_DATAA found;
    UniqueFindHandle search(FindFirstFileA(pattern.c_str(), &found));
    // GetLastError has to be read before another system call can replace the search's error. A
    // missing folder gives ERROR_PATH_NOT_FOUND instead, so the result is then false.
    return !search.valid() && GetLastError() == ERROR_FILE_NOT_FOUND;
}

// Matches by text, not by position, so the order in which the box shows its entries does not
// matter. No selection or no match gives the classic policy.
uint8_t ChosenSecurityPolicy(HWND dialog) {
    const std::string selected = SelectedText(dialog, IDC_SECURITY_POLICY);
    for (std::size_t i = 0; i < sizeof kPolicyStrings / sizeof kPolicyStrings[0]; ++i) {
        if (selected == SetupString(kPolicyStrings[i])) return kPolicyValues[i];
    }
    return kPolicyClassic;
}

// Looks the selected name up in the list FillCodePages built. The server default is not in that
// list, so choosing it ends in the final return of 0.
uint16_t ChosenCodePage(HWND dialog) {
    uint32_t count = 0;
    GetCodePageCount(&count);
    const std::string selected = SelectedText(dialog, IDC_CODE_PAGE);
    // The count is asked for again and may differ from the one used to build the list; the smaller
    // of the two keeps the index within the vector.
    const std::size_t usable = std::min<std::size_t>(count, g_codePages.size());
    for (std::size_t i = 0; i < usable; ++i) {
        if (selected == g_codePages[i].name) return static_cast<uint16_t>(g_codePages[i].codePage & 0xFFFF);
    }
    return 0;
}

UINT IconFlag(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Information:
            return MB_ICONINFORMATION;
        case MessageIcon::Warning:
            return MB_ICONWARNING;
        case MessageIcon::Error:
        default:
            return MB_ICONERROR;
    }
}

void OnCreate(HWND dialog) {
    WaitCursor wait;
    SetupRecord& record = CurrentRecord();
    AttributeSlot& name = record[kDbq];
    AttributeSlot& dictionary = record[kDictionaryLocation];
    AttributeSlot& locations = record[kDataFileLocations];
    GetDlgItemTextA(dialog, IDC_NEW_DATABASE_NAME, name.value, sizeof name.value);
    GetDlgItemTextA(dialog, IDC_DICTIONARY_LOCATION, dictionary.value, sizeof dictionary.value);

    // The locations travel as one string in a fixed-size slot. If they do not fit, the request is
    // abandoned before the engine is called, and the user can shorten the list.
    if (!JoinLocations(ProcessCodePage(), LocationEntries(dialog), locations.value, sizeof locations.value)) {
        ShowDialogMessage(dialog, SetupString(IDS_ERR_LOCATIONS_TOO_LONG), MB_OK | MB_ICONERROR);
        return;
    }

    CreateOptions& options = g_dialogs.createOptions;
    // Starts each attempt from zeros, reserved bytes included, so a retry inherits nothing from
    // the options of a failed one.
    options = CreateOptions{};
    options.integrityEnforced = IsChecked(dialog, IDC_INTEGRITY_ENFORCED) ? 1 : 0;
    options.longMetadata = IsChecked(dialog, IDC_LONG_METADATA) ? 1 : 0;
    if (IsChecked(dialog, IDC_BOUND)) {
        options.bound = 1;
        // A bound database sets this without searching the folder or asking. Otherwise it is set
        // only by a Yes; a No goes on with it left at 0.
        options.createDictionaryFiles = 1;
    } else if (DictionaryFolderLacksFiles(dictionary.value, options.longMetadata != 0)) {
        const int answer = ShowDialogMessage(dialog, SetupString(IDS_CREATE_DICTIONARY_QUESTION),
                                             MB_YESNOCANCEL | MB_ICONQUESTION);
        // Only a Yes or a No answers the question; a box that could not be shown creates nothing.
        if (answer != IDYES && answer != IDNO) return;
        if (answer == IDYES) options.createDictionaryFiles = 1;
    }
    options.securityPolicy = ChosenSecurityPolicy(dialog);
    g_dialogs.chosenCodePage = ChosenCodePage(dialog);
    // Stored low byte first: 1252 is 0x04E4, so the bytes become E4 and 04.
    SetCodePage(options, g_dialogs.chosenCodePage);

    const uint32_t status = CreateDatabase(g_setup.engineHandle, g_setup.engineKind, name.value, &options,
                                           static_cast<uint32_t>(std::strlen(dictionary.value)), dictionary.value,
                                           static_cast<uint32_t>(std::strlen(locations.value)), locations.value);
    if (status == 0) {
        // Tells the setup dialog that a new database exists; set before closing so that it is in
        // place when control returns there.
        g_dialogs.databaseCreated = true;
        EndDialog(dialog, IDOK);
        return;
    }
    // The bound flag matters only for status 2313, which has a separate text for bound databases.
    // Status 290 shows an information icon but still counts as not created, so the dialog stays
    // open.
    const CreateStatusMessage message = MessageForCreateStatus(status, options.bound != 0);
    std::string text = SetupString(message.stringId);
    // Set only for statuses without their own message, where the engine's text supplies the
    // detail.
    if (message.appendStatusText) text += StatusText(status);
    ShowDialogMessage(dialog, text, MB_OK | IconFlag(message.icon));
}

INT_PTR OnCommand(HWND dialog, WPARAM wParam) {
    const int id = LOWORD(wParam);
    // The high word carries the notification code, which separates, for example, EN_CHANGE from
    // EN_KILLFOCUS for the same field.
    const int code = HIWORD(wParam);
    switch (id) {
        case IDC_NEW_DATABASE_NAME:
            if (code == EN_CHANGE) {
                g_dialogs.createNameEntered = GetWindowTextLengthA(GetDlgItem(dialog, IDC_NEW_DATABASE_NAME)) > 0;
                EnableOkWhenComplete(dialog);
            }
            return TRUE;
        case IDC_DICTIONARY_LOCATION:
            if (code == EN_CHANGE) {
                OnDictionaryChanged(dialog);
            } else if (code == EN_KILLFOCUS) {
                GetDlgItemTextA(dialog, IDC_DICTIONARY_LOCATION, g_dialogs.mirroredDictionary,
                                sizeof g_dialogs.mirroredDictionary);
            }
            return TRUE;
        case IDC_DATA_FILE_LOCATIONS:
            if (code == LBN_SELCHANGE) {
                // Delete is available only while something is selected; an error result of -1 also
                // disables it.
                EnableWindow(GetDlgItem(dialog, IDC_DELETE_DATA_FILE_LOCATION),
                             Send(dialog, IDC_DATA_FILE_LOCATIONS, LB_GETSELCOUNT) > 0);
            }
            return TRUE;
        case IDC_BROWSE_DICTIONARY:
            // The picker writes the chosen folder into the dictionary field itself. The check
            // afterwards reads the list box directly, so a cancelled pick with an empty list
            // leaves OK disabled.
            BrowseForFolder(dialog, IDC_BROWSE_DICTIONARY);
            if (LocationsEmpty(dialog)) {
                g_dialogs.createLocationsPresent = 0;
                EnableWindow(GetDlgItem(dialog, IDOK), FALSE);
            }
            return TRUE;
        case IDC_ADD_DATA_FILE_LOCATION:
            OnAddLocation(dialog);
            return TRUE;
        case IDC_DELETE_DATA_FILE_LOCATION:
            OnDeleteLocations(dialog);
            return TRUE;
        case IDOK:
            OnCreate(dialog);
            return TRUE;
        case IDCANCEL:
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        case IDC_HELP_BUTTON:
            LaunchHelp(kHelpIdCreate);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace
}  // namespace kel

extern "C" INT_PTR CALLBACK CreateDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    static constexpr kel::DialogHandlers handlers{kel::OnInitDialog, kel::OnCommand, kel::kHelpIdCreate};
    return kel::AnswerDialogMessage(dialog, message, wParam, handlers);
}
