// Reader of classic dialog template bytes; every read is bounds-checked so a damaged template fails cleanly.
#include "dialog_template.h"

#include <cstring>

namespace kel::test {
namespace {

constexpr uint32_t kSetFontStyle = 0x40;  // DS_SETFONT: a point size and a face name follow the caption.

// The first error sticks: later reads return zero and do not move the offset. The parser can
// therefore read a run of fields and test ok() afterwards instead of after every read.
class Reader {
public:
    Reader(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    uint16_t word(const char* what) {
        uint16_t value = 0;
        take(&value, sizeof value, what);
        return value;
    }

    uint32_t dword(const char* what) {
        uint32_t value = 0;
        take(&value, sizeof value, what);
        return value;
    }

    // Positions are signed in a template, so the stored word 0xFFFF becomes -1.
    int16_t shortValue(const char* what) { return static_cast<int16_t>(word(what)); }

    std::u16string text(const char* what) {
        std::u16string result;
        for (;;) {
            const uint16_t unit = word(what);
            if (!ok() || unit == 0) return result;
            result.push_back(static_cast<char16_t>(unit));
        }
    }

    // The first word decides the form: 0 means empty, 0xFFFF announces an ordinal in the next
    // word, and anything else is already the first character of a text. The words FFFF 0080 give
    // ordinal 0x80.
    NameOrOrdinal nameOrOrdinal(const char* what) {
        NameOrOrdinal result;
        const std::size_t start = offset_;
        const uint16_t first = word(what);
        if (!ok() || first == 0) return result;
        if (first == 0xFFFF) {
            result.isOrdinal = true;
            result.ordinal = word(what);
            return result;
        }
        // The word just read belongs to the text, so it is read again from the start.
        offset_ = start;
        result.text = text(what);
        return result;
    }

    // Rounds up to a multiple of four, counted from the start of the template: 18 becomes 20, and
    // 20 stays 20. The result may lie past the end, which the next read reports.
    void alignToDword() { offset_ = (offset_ + 3) & ~std::size_t{3}; }

    void fail(std::string reason) {
        if (ok()) error_ = std::move(reason);
    }

private:
    void take(void* target, std::size_t count, const char* what) {
        if (!ok()) return;
        if (offset_ + count > size_) {
            fail(std::string("template ends inside ") + what + " at byte " + std::to_string(offset_));
            return;
        }
        std::memcpy(target, data_ + offset_, count);
        offset_ += count;
    }

    const uint8_t* data_;
    std::size_t size_;
    std::size_t offset_ = 0;
    std::string error_;
};

}  // namespace

bool ParseDialogTemplate(const void* data, std::size_t size, DialogTemplate& out, std::string& error) {
    // Clears what an earlier parse left behind. After a failure the fields read so far remain in
    // `out`, so callers must go by the return value.
    out = DialogTemplate{};
    Reader in(static_cast<const uint8_t*>(data), size);

    out.style = in.dword("the dialog style");
    // An extended template starts with the words 0001 and FFFF, which a little-endian read turns
    // into the style value 0xFFFF0001.
    if (in.ok() && (out.style & 0xFFFF) == 0x0001 && (out.style >> 16) == 0xFFFF) {
        error = "extended dialog template (DLGTEMPLATEEX) where a classic one was expected";
        return false;
    }
    out.exStyle = in.dword("the dialog extended style");
    const uint16_t count = in.word("the control count");
    out.x = in.shortValue("the dialog position");
    out.y = in.shortValue("the dialog position");
    out.cx = in.shortValue("the dialog size");
    out.cy = in.shortValue("the dialog size");
    out.menu = in.nameOrOrdinal("the menu");
    out.windowClass = in.nameOrOrdinal("the window class");
    out.caption = in.text("the caption");
    if (out.style & kSetFontStyle) {
        out.hasFont = true;
        out.pointSize = in.word("the point size");
        out.fontName = in.text("the font name");
    }

    // Testing ok() here keeps a damaged count, which can be as high as 65535, from adding empty
    // items after the data has run out.
    for (uint16_t i = 0; i < count && in.ok(); ++i) {
        in.alignToDword();
        DialogItem item;
        item.style = in.dword("a control style");
        item.exStyle = in.dword("a control extended style");
        item.x = in.shortValue("a control position");
        item.y = in.shortValue("a control position");
        item.cx = in.shortValue("a control size");
        item.cy = in.shortValue("a control size");
        item.id = in.word("a control id");
        item.windowClass = in.nameOrOrdinal("a control class");
        item.title = in.nameOrOrdinal("a control text");
        if (in.word("a control's creation data size") != 0)
            in.fail("control " + std::to_string(i) + " carries creation data, which no template here uses");
        out.items.push_back(std::move(item));
    }

    if (!in.ok()) {
        error = in.error();
        return false;
    }
    return true;
}

}  // namespace kel::test
