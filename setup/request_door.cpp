// The door's rule in the process's code page, and its refusals in the string table's words.
#include "setup/request_door.h"

#include <odbcinst.h>

#include "cfg.h"
#include "platform/code_page.h"
#include "setup/installer.h"
#include "setup/messages.h"

namespace kel {

namespace {

struct RefusalText {
    UINT id;
    DWORD code;
    UINT icon;
};

RefusalText NameText(DsnNameRule rule) {
    switch (rule) {
        case DsnNameRule::Empty:
            return {IDS_ERR_DSN_REQUIRED, ODBC_ERROR_INVALID_KEYWORD_VALUE, MB_ICONERROR};
        case DsnNameRule::Control:
        case DsnNameRule::RegistryChar:
            return {IDS_ERR_DSN_CHARACTER, ODBC_ERROR_INVALID_NAME, MB_ICONERROR};
        case DsnNameRule::Reserved:
            return {IDS_ERR_DSN_RESERVED, ODBC_ERROR_INVALID_NAME, MB_ICONERROR};
        case DsnNameRule::TooLong:
            return {IDS_ERR_DSN_TOO_LONG, ODBC_ERROR_INVALID_NAME, MB_ICONERROR};
        case DsnNameRule::Accepted:
        case DsnNameRule::Blank:
        case DsnNameRule::Forbidden:
        case DsnNameRule::CutCharacter:
        case DsnNameRule::NotLetter:
            break;
    }
    return {IDS_ERR_DSN_NAME, ODBC_ERROR_INVALID_NAME, MB_ICONINFORMATION};
}

BOOL Refuse(HWND window, const RefusalText& text, UINT caption, const char* argument, const std::string& tail = {}) {
    if (window != nullptr) {
        ShowSetupMessage(window, FormatWithText(SetupString(text.id), argument) + tail, SetupString(caption).c_str(),
                         MB_OK | text.icon);
    } else {
        InstallerPostError(text.code, (FormatWithText(SetupStringEnglish(text.id), argument) + tail).c_str());
    }
    return FALSE;
}

}  // namespace

DoorVerdict CheckRequestAtDoor(const char* attributes, bool removal, bool withWindow) {
    return CheckAtDoor(attributes, removal, withWindow, SetupString(IDS_FORBIDDEN_DSN_CHARS).c_str(), ProcessCodePage(),
                       IsProcessCodePageLetter);
}

DsnNameRule CheckNameAtDoor(const char* name) {
    return CheckDsnNameRule(name, SetupString(IDS_FORBIDDEN_DSN_CHARS).c_str(), ProcessCodePage(),
                            IsProcessCodePageLetter)
        .rule;
}

BOOL RefuseName(HWND window, DsnNameRule rule, const char* name) {
    return Refuse(window, NameText(rule), IDS_DSN_NAME_CAPTION, name);
}

BOOL RefuseAtDoor(HWND window, const DoorVerdict& verdict, const char* name) {
    switch (verdict.rule) {
        case DoorRule::Passed:
            break;
        case DoorRule::NameMissing:
            return RefuseName(window, DsnNameRule::Empty, "");
        case DoorRule::Name:
            return RefuseName(window, verdict.name, name);
        case DoorRule::ValueTooLong:
            return Refuse(window, {IDS_ERR_VALUE_TOO_LONG, ODBC_ERROR_INVALID_KEYWORD_VALUE, MB_ICONERROR},
                          IDS_DSN_SETUP_CAPTION, verdict.key.c_str());
    }
    return FALSE;
}

BOOL RefuseNotOurs(HWND window, const std::string& name, const std::string& driver) {
    if (driver.empty()) {
        return Refuse(window, {IDS_ERR_OWNER_UNKNOWN, ODBC_ERROR_REQUEST_FAILED, MB_ICONERROR}, IDS_DSN_SETUP_CAPTION,
                      name.c_str());
    }
    return Refuse(window, {IDS_ERR_FOREIGN_DSN, ODBC_ERROR_REQUEST_FAILED, MB_ICONERROR}, IDS_DSN_SETUP_CAPTION,
                  name.c_str(), driver);
}

}  // namespace kel
