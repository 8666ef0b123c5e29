// The process's ANSI code page, described from GetCPInfo's lead-byte ranges.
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

}  // namespace kel
