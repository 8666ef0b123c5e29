// Centring arithmetic of the setup dialogs, in 64 bits so that no rectangle can overflow it.
#include "dialogs/logic/placement.h"

#include <cstdint>

namespace kel {
namespace {

// One axis: centre the extent over the parent's, then keep it inside the desktop. The low edge is applied
// last, so an extent larger than the desktop starts at the desktop's low edge wherever the parent is.
int64_t PlaceOnAxis(int64_t parentLow, int64_t parentHigh, int64_t size, int64_t desktopLow, int64_t desktopHigh) {
    int64_t position = parentLow + (parentHigh - parentLow - size) / 2;
    if (position + size > desktopHigh) position = desktopHigh - size;
    if (position < desktopLow) position = desktopLow;
    return position;
}

int32_t Narrow(int64_t value) {
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

}  // namespace

ScreenPoint CentredPosition(const ScreenRect& parent, const ScreenRect& dialog, const ScreenRect& desktop) {
    const int64_t width = int64_t{dialog.right} - dialog.left;
    const int64_t height = int64_t{dialog.bottom} - dialog.top;
    return {Narrow(PlaceOnAxis(parent.left, parent.right, width, desktop.left, desktop.right)),
            Narrow(PlaceOnAxis(parent.top, parent.bottom, height, desktop.top, desktop.bottom))};
}

}  // namespace kel
