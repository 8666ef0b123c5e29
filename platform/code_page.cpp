// The process's ANSI code page, described from GetCPInfo's lead-byte ranges, and exact conversion into it.
#include "platform/code_page.h"

#include <windows.h>

namespace kel {

namespace {

CodePage Describe() {
    CodePage page = SingleByteCodePage(GetACP());
    CPINFO info = {};
    if (!GetCPInfo(CP_ACP, &info)) return page;
    if (info.MaxCharSize > 1) page.maxCharBytes = info.MaxCharSize;
    // Pairs of bounds, ended by a zero pair.
    for (int i = 0; i + 1 < MAX_LEADBYTES && info.LeadByte[i] != 0; i += 2) {
        for (int b = info.LeadByte[i]; b <= info.LeadByte[i + 1]; ++b) page.lead[b] = true;
    }
    return page;
}

}  // namespace

const CodePage& ProcessCodePage() {
    static const CodePage page = Describe();
    return page;
}

bool IsProcessCodePageLetter(const char* character, std::size_t bytes) {
    WCHAR wide[2];
    return MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, character, static_cast<int>(bytes), wide, 2) == 1 &&
           IsCharAlphaW(wide[0]);
}

bool EncodeInProcessCodePage(std::u16string_view character, std::string& bytes) {
    if (character.empty() || character.size() > 2) return false;
    const auto* wide = reinterpret_cast<const wchar_t*>(character.data());
    const int units = static_cast<int>(character.size());
    // UTF-8 and the other code pages without best-fit tables take no best-fit flag and report no default use; the
    // round trip below still catches a character they could not hold.
    const UINT page = GetACP();
    const bool plain = page == CP_UTF8 || page == 54936;
    const DWORD flags = plain ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    char out[8];
    BOOL usedDefault = FALSE;
    const int n = WideCharToMultiByte(CP_ACP, flags, wide, units, out, sizeof out, nullptr,
                                      plain ? nullptr : &usedDefault);
    if (n <= 0 || usedDefault) return false;
    wchar_t back[4];
    const int m = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, out, n, back, 4);
    if (m != units) return false;
    for (int i = 0; i < units; ++i) {
        if (back[i] != wide[i]) return false;
    }
    bytes.assign(out, static_cast<std::size_t>(n));
    return true;
}

}  // namespace kel
