// ConfigDSNW: the wide entry point. It passes the request on to ConfigDSN in the ANSI code page, exactly, and refuses
// text that code page cannot hold before anything is stored.
#include <windows.h>

#include <odbcinst.h>

#include <string>

#include "cfg.h"
#include "platform/code_page.h"
#include "setup/installer.h"
#include "setup/messages.h"
#include "setup/logic/wide_request.h"
#include "setup/setup_record.h"

extern "C" BOOL WINAPI ConfigDSN(HWND parent, WORD request, LPCSTR driver, LPCSTR attributes);

namespace kel {

namespace {

std::u16string WideSetupString(UINT id) {
    const wchar_t* text = nullptr;
    // With a zero length LoadStringW hands back the table's own read-only copy.
    const int n = LoadStringW(g_setup.moduleInstance, id, reinterpret_cast<LPWSTR>(&text), 0);
    if (n <= 0 || text == nullptr) return {};
    return std::u16string(reinterpret_cast<const char16_t*>(text), static_cast<std::size_t>(n));
}

std::u16string Widened(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

std::u16string RefusalText(const NarrowRequest& request, const std::u16string& format, bool withGlyph) {
    return FillArguments(format, {request.key, CharacterName(request.character, withGlyph), DecimalText(GetACP())});
}

// In a box owned by the window, in the user's language and with the character itself; without a window, posted in
// English, where the character is named by its code point alone since the code page cannot show it.
void ReportUnheld(HWND parent, const NarrowRequest& request) {
    const UINT id = request.unheld == UnheldPart::kDriver ? IDS_ERR_DRIVER_NOT_IN_CODE_PAGE
                                                          : IDS_ERR_VALUE_NOT_IN_CODE_PAGE;
    if (parent != nullptr) {
        const std::u16string text = RefusalText(request, WideSetupString(id), true);
        const std::u16string caption = WideSetupString(IDS_DSN_SETUP_CAPTION);
        MessageBoxW(parent, reinterpret_cast<const wchar_t*>(text.c_str()),
                    reinterpret_cast<const wchar_t*>(caption.c_str()), MB_OK | MB_ICONERROR);
        return;
    }
    const std::u16string text = RefusalText(request, Widened(SetupStringEnglish(id)), false);
    // Every part is ASCII: the English table, a known key, a code point and a number.
    std::string narrow;
    for (char16_t unit : text) narrow.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
    const DWORD code = request.unheld == UnheldPart::kValue ? ODBC_ERROR_INVALID_KEYWORD_VALUE
                                                            : ODBC_ERROR_INVALID_NAME;
    InstallerPostError(code, narrow.c_str());
}

BOOL ConfigDsnWideRequest(HWND parent, WORD request, const wchar_t* driver, const wchar_t* attributes) {
    const NarrowRequest narrow = NarrowRequestOf(reinterpret_cast<const char16_t*>(driver),
                                                 reinterpret_cast<const char16_t*>(attributes),
                                                 EncodeInProcessCodePage);
    if (narrow.unheld != UnheldPart::kNone) {
        ReportUnheld(parent, narrow);
        return FALSE;
    }
    return ConfigDSN(parent, request, narrow.hasDriver ? narrow.driver.c_str() : nullptr,
                     narrow.hasAttributes ? narrow.attributes.c_str() : nullptr);
}

}  // namespace

}  // namespace kel

extern "C" BOOL WINAPI ConfigDSNW(HWND parent, WORD request, LPCWSTR driver, LPCWSTR attributes) {
    return kel::GuardedRequest(parent, [&] { return kel::ConfigDsnWideRequest(parent, request, driver, attributes); });
}
