// Where a dialog goes when centred over its parent and kept on the desktop (no Win32 calls).
#pragma once

#include <cstdint>

namespace kel {

// A screen rectangle with the Win32 meaning: right and bottom lie just outside.
struct ScreenRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

struct ScreenPoint {
    int32_t x;
    int32_t y;
};

// The top-left corner for dialog centred over parent, then pushed inside desktop; when the dialog is larger
// than the desktop, its left and top edges stay at the desktop's.
ScreenPoint CentredPosition(const ScreenRect& parent, const ScreenRect& dialog, const ScreenRect& desktop);

}  // namespace kel
