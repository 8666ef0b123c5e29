// Reader of classic dialog template bytes (DLGTEMPLATE and its items), so tests can check templates field by field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kel::test {

// A name-or-ordinal field of a template: either a text or a 16-bit ordinal (class atoms such as 0x0080 for buttons).
struct NameOrOrdinal {
    bool isOrdinal = false;
    uint16_t ordinal = 0;
    std::u16string text;
};

struct DialogItem {
    uint32_t style = 0;
    uint32_t exStyle = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    uint16_t id = 0;
    NameOrOrdinal windowClass;
    NameOrOrdinal title;
};

struct DialogTemplate {
    uint32_t style = 0;
    uint32_t exStyle = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    NameOrOrdinal menu;
    NameOrOrdinal windowClass;
    std::u16string caption;
    bool hasFont = false;
    uint16_t pointSize = 0;
    std::u16string fontName;
    std::vector<DialogItem> items;
};

// Parses a classic template of `size` bytes. Extended templates, item creation data and any read past the end
// are errors: false, with the reason in `error`.
bool ParseDialogTemplate(const void* data, std::size_t size, DialogTemplate& out, std::string& error);

}  // namespace kel::test
