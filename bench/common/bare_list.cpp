// The bare dialog of the dialog benchmarks' floor, and the database names they use.
#include "bench/common/bare_list.h"

#include <cstdlib>

namespace kelbench {

std::vector<WORD> BareTemplate() {
    std::vector<WORD> t(sizeof(DLGTEMPLATE) / sizeof(WORD), 0);
    auto* dialog = reinterpret_cast<DLGTEMPLATE*>(t.data());
    dialog->style = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | DS_SETFONT;
    dialog->cdit = 1;
    dialog->cx = 240;
    dialog->cy = 120;
    t.insert(t.end(), {0, 0});  // no menu, the default class
    for (const char* c = "Bare list"; ; ++c) {
        t.push_back(static_cast<WORD>(*c));
        if (*c == '\0') break;
    }
    t.push_back(8);
    for (const char* c = "MS Shell Dlg"; ; ++c) {
        t.push_back(static_cast<WORD>(*c));
        if (*c == '\0') break;
    }
    if (t.size() % 2) t.push_back(0);  // items start on a DWORD boundary
    const std::size_t at = t.size();
    t.resize(at + sizeof(DLGITEMTEMPLATE) / sizeof(WORD), 0);
    auto* item = reinterpret_cast<DLGITEMTEMPLATE*>(t.data() + at);
    item->style = WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST | CBS_SORT;
    item->x = 10;
    item->y = 10;
    item->cx = 200;
    item->cy = 100;
    item->id = kBareComboId;
    t.insert(t.end(), {0xFFFF, 0x0085, 0, 0});  // the combo box class, no text, no creation data
    return t;
}

void FillListHeld(HWND list, const std::vector<std::string>& names) {
    std::size_t textBytes = 0;
    for (const std::string& name : names) textBytes += name.size() + 1;
    SendMessageA(list, CB_INITSTORAGE, names.size(), static_cast<LPARAM>(textBytes));
    SendMessageA(list, WM_SETREDRAW, FALSE, 0);
    for (const std::string& name : names) SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    SendMessageA(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
}

std::string ImplementationPath(const std::string& setupPath) {
    return setupPath.substr(0, setupPath.find_last_of("\\/") + 1) + "kelsetupimpl.dll";
}

std::vector<std::string> NumberedDatabases(int count) {
    std::vector<std::string> names;
    char name[16];
    for (int i = 1; i <= count; ++i) {
        wsprintfA(name, "DB%05d", i);
        names.push_back(name);
    }
    return names;
}

std::vector<int> CountList(const std::string& text) {
    std::vector<int> counts;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        counts.push_back(std::atoi(text.substr(start, end - start).c_str()));
        start = end + 1;
    }
    return counts;
}

}  // namespace kelbench
