// ktmsg.dll: the status text lookup behind platform/ktmsg.h, reading the texts from the library's string table.
#include "platform/ktmsg.h"

#include <windows.h>

#include "kt/ktmsg/ktmsg_ids.h"
#include "platform/ktsys.h"

namespace {

HINSTANCE g_module = nullptr;

// The string with `id`, or an empty text; LoadStringW with length 0 gives the resource's own text and length.
bool LoadText(UINT id, const wchar_t** text, int* length) {
    *length = ::LoadStringW(g_module, id, reinterpret_cast<wchar_t*>(text), 0);
    return *length > 0;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_module = instance;
        ::DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

extern "C" int32_t KTAPI KTGetStatusText(uint32_t status, char* buffer, int32_t mode) {
    if (buffer == nullptr) return KT_E_POINTER;
    if (mode != KT_STATUS_TEXT_MODE) return KT_E_INVALIDARG;
    // Resource texts are not terminated, so each is copied by its length; the result is cut to 250 characters below.
    // Room for wsprintfW's own limit of 1024 characters and a terminator.
    wchar_t wide[1025] = {};
    const wchar_t* text = nullptr;
    int length = 0;
    if (status <= 0xFFFF && status != IDS_STATUS_UNKNOWN && LoadText(status, &text, &length)) {
        if (length > KT_STATUS_TEXT_SIZE - 1) length = KT_STATUS_TEXT_SIZE - 1;
        for (int i = 0; i < length; ++i) wide[i] = text[i];
    } else if (LoadText(IDS_STATUS_UNKNOWN, &text, &length)) {
        wchar_t format[KT_STATUS_TEXT_SIZE] = {};
        if (length > KT_STATUS_TEXT_SIZE - 1) length = KT_STATUS_TEXT_SIZE - 1;
        for (int i = 0; i < length; ++i) format[i] = text[i];
        ::wsprintfW(wide, format, status);
    }
    return KTUnicodeToAnsi(buffer, wide, KT_STATUS_TEXT_SIZE - 1);
}
