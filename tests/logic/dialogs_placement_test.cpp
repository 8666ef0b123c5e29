// Centring a dialog over its parent and keeping it on the desktop, edge by edge.
#include "dialogs/logic/placement.h"

#include <gtest/gtest.h>

namespace {

struct PlacementCase {
    const char* what;
    kel::ScreenRect parent;
    kel::ScreenRect dialog;
    kel::ScreenPoint expected;
};

constexpr kel::ScreenRect kDesktop = {0, 0, 1024, 768};

// The dialog's own position never matters, only its size (here 200 x 100 unless stated).
const PlacementCase kCases[] = {
    {"centred inside the desktop", {100, 100, 500, 400}, {7, 9, 207, 109}, {200, 200}},
    {"odd remainder truncates", {0, 0, 301, 201}, {0, 0, 200, 100}, {50, 50}},
    {"parent far left: left edge at the desktop, height unaffected", {-900, 100, -500, 400}, {0, 0, 200, 100}, {0, 200}},
    {"parent far right", {900, 100, 1300, 400}, {0, 0, 200, 100}, {824, 200}},
    {"parent above the top", {100, -600, 500, -300}, {0, 0, 200, 100}, {200, 0}},
    {"parent below the bottom", {100, 700, 500, 1000}, {0, 0, 200, 100}, {200, 668}},
    {"negative half truncates toward zero", {0, 0, 101, 51}, {0, 0, 200, 100}, {0, 0}},
    {"dialog taller than the desktop: top edge at the top", {100, 100, 500, 400}, {0, 0, 200, 900}, {200, 0}},
    {"dialog wider than the desktop over a parent far right: left edge wins", {2000, 100, 2400, 400},
     {0, 0, 1500, 100}, {0, 200}},
    {"dialog taller than the desktop over a parent far down: top edge wins", {100, 2000, 500, 2300},
     {0, 0, 200, 1000}, {200, 0}},
    {"dialog exactly the desktop's size", {300, 300, 400, 400}, {0, 0, 1024, 768}, {0, 0}},
};

TEST(Placement, CentresAndKeepsOnTheDesktop) {
    for (const PlacementCase& c : kCases) {
        SCOPED_TRACE(c.what);
        const kel::ScreenPoint at = kel::CentredPosition(c.parent, c.dialog, kDesktop);
        EXPECT_EQ(c.expected.x, at.x);
        EXPECT_EQ(c.expected.y, at.y);
    }
}

TEST(Placement, DesktopNotAtTheOrigin) {
    // A second monitor's work area to the left of the primary one.
    const kel::ScreenRect desktop = {-1280, -100, 0, 924};
    const kel::ScreenPoint at = kel::CentredPosition({-3000, 0, -2600, 300}, {0, 0, 200, 100}, desktop);
    EXPECT_EQ(-1280, at.x);
    EXPECT_EQ(100, at.y);
}

TEST(Placement, ExtremeRectanglesDoNotOverflow) {
    const kel::ScreenRect huge = {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
    const kel::ScreenPoint at = kel::CentredPosition(huge, {0, 0, 200, 100}, kDesktop);
    EXPECT_EQ(0, at.x);  // centred at -101, just left of the desktop
    EXPECT_EQ(0, at.y);
}

}  // namespace
