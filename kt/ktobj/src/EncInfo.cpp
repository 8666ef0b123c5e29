// KTEnumerateEncInfo: the installed code pages, listed once per process with their names.
#include <windows.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "kt/EncInfo.h"
#include "logic/text_logic.h"

namespace {

struct CodePage {
    uint32_t number;
    std::wstring name;
};

std::vector<uint32_t>* g_collecting = nullptr;
bool g_collectFailed = false;

// Nothing thrown may pass through the system's frames: a failed allocation stops the enumeration, and the
// caller throws once the system has returned.
BOOL CALLBACK CollectCodePage(LPWSTR text) {
    try {
        g_collecting->push_back(static_cast<uint32_t>(wcstoul(text, nullptr, 10)));
        return TRUE;
    } catch (...) {
        g_collectFailed = true;
        return FALSE;
    }
}

std::vector<CodePage> ListInstalled() {
    std::vector<uint32_t> numbers;
    // The enumeration's callback has no context argument; this runs once, under the static's initialisation guard.
    g_collecting = &numbers;
    g_collectFailed = false;
    ::EnumSystemCodePagesW(CollectCodePage, CP_INSTALLED);
    g_collecting = nullptr;
    if (g_collectFailed) throw std::bad_alloc();
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    std::vector<CodePage> pages;
    for (uint32_t number : numbers) {
        CPINFOEXW info;
        std::wstring systemName;
        if (::GetCPInfoExW(number, 0, &info)) systemName = info.CodePageName;
        pages.push_back({number, kt::logic::CodePageDisplayName(number, systemName)});
    }
    return pages;
}

const std::vector<CodePage>& Installed() {
    static const std::vector<CodePage> pages = ListInstalled();
    return pages;
}

}  // namespace

extern "C" int32_t KTAPI KTEnumerateEncInfo(int32_t* count, KTEncInfo* entries) {
    if (count == nullptr) return static_cast<int32_t>(E_POINTER);
    try {
        const std::vector<CodePage>& pages = Installed();
        if (entries == nullptr) {
            *count = static_cast<int32_t>(pages.size());
            return KT_ENCINFO_COUNT;
        }
        if (*count < 0) return static_cast<int32_t>(E_INVALIDARG);
        size_t filled = std::min(pages.size(), static_cast<size_t>(*count));
        for (size_t i = 0; i < filled; ++i) {
            entries[i].name = pages[i].name.c_str();
            entries[i].codePage = pages[i].number;
            entries[i].reserved = 0;
        }
        *count = static_cast<int32_t>(filled);
        return 0;
    } catch (...) {
        return static_cast<int32_t>(E_OUTOFMEMORY);
    }
}
