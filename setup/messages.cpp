// Message texts of the setup core: string table lookups, one-argument formatting and status texts.
#include "setup/messages.h"

#include <odbcinst.h>

#include <cstring>

#include "cfg.h"

#include "platform/code_page.h"
#include "platform/ktmsg.h"
#include "setup/installer.h"
#include "setup/logic/message_format.h"
#include "setup/setup_record.h"

namespace kel {

std::string SetupString(UINT id) {
    char buffer[kValueCapacity];
    // The buffer is ended even when the string is missing, so the return below gives an empty text
    // then.
    LoadSetupString(id, buffer, sizeof buffer);
    return buffer;
}

std::string SetupStringEnglish(UINT id) {
    // String tables hold sixteen strings a block, each a counted UTF-16 text.
    HRSRC found = FindResourceExW(g_setup.moduleInstance, reinterpret_cast<LPCWSTR>(RT_STRING),
                                  MAKEINTRESOURCEW(id / 16 + 1), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    if (found == nullptr) return {};
    HGLOBAL loaded = LoadResource(g_setup.moduleInstance, found);
    const WCHAR* p = loaded ? static_cast<const WCHAR*>(LockResource(loaded)) : nullptr;
    if (p == nullptr) return {};
    const WCHAR* end = p + SizeofResource(g_setup.moduleInstance, found) / sizeof(WCHAR);
    // Each string is a count unit followed by that many units, with no NUL, so 1 + *p leads to the
    // next. Id 35 is in block 3, after three strings are skipped.
    for (UINT i = 0; i < id % 16 && p < end; ++i) p += 1 + *p;
    // The count comes from the resource, so the whole text must lie inside it before it is read.
    if (p >= end || p + 1 + *p > end) return {};
    std::string text;
    // The result is plain ASCII whatever the code page; each other UTF-16 unit becomes one "?".
    for (UINT i = 1; i <= *p; ++i) text.push_back(p[i] < 0x80 ? static_cast<char>(p[i]) : '?');
    return text;
}

std::string FormatWithText(const std::string& format, const char* argument) {
    return FormatMessageText(format, argument, kMessageCapacity, ProcessCodePage());
}

std::string StatusText(uint32_t status) {
    char text[251];
    std::memset(text, 0, sizeof text);
    KTGetStatusText(status, text, 1);
    // The last of the 251 bytes is kept for the terminator, even if the call filled the buffer.
    text[250] = '\0';
    return text;
}

void ReportOutOfMemory(HWND parent) noexcept {
    if (parent != nullptr) return;
    // Building the text allocates, and an exception leaving a noexcept function would end the
    // process.
    try {
        InstallerPostError(ODBC_ERROR_OUT_OF_MEM, SetupStringEnglish(IDS_ERR_OUT_OF_MEMORY).c_str());
    } catch (...) {
    }
}

int ShowSetupMessage(HWND owner, const std::string& text, const char* caption, UINT flags) {
    return MessageBoxA(owner, text.c_str(), caption, flags);
}

}  // namespace kel
