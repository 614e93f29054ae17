// The placement rule of both attachment dialogs.
#include <gtest/gtest.h>

#include "media/Placement.h"

namespace {

// Each row gives the main window's rectangle, the dialog's size and the top-left corner expected
// for the dialog, in the order placement() takes its arguments.
struct Case {
    const char* what;
    int mLeft, mTop, mWidth, mHeight, dWidth, dHeight;
    int left, top;
};

class Placement : public ::testing::TestWithParam<Case> {};

TEST_P(Placement, LowerEdge20AboveAndCentredTruncatingTowardZero) {
    const Case& c = GetParam();
    const QPoint at = media::placement(c.mLeft, c.mTop, c.mWidth, c.mHeight, c.dWidth, c.dHeight);
    EXPECT_EQ(at.x(), c.left) << c.what;
    EXPECT_EQ(at.y(), c.top) << c.what;
}

// The first row traced: x is 100 + (600 - 405) / 2 = 100 + 97 = 197, and y is 50 + 450 - 20 - 262
// = 218. In the first 16-bit row 32700 + 200 wraps to -32636, and taking off 20 and 100 leaves
// -32756.
INSTANTIATE_TEST_SUITE_P(
    Cases, Placement,
    ::testing::Values(
        Case{"the designed example", 100, 50, 600, 450, 405, 262, 197, 218},
        Case{"an even difference", 0, 0, 600, 450, 400, 262, 100, 168},
        Case{"a dialog 105 wider: -105 / 2 is -52", 100, 50, 300, 450, 405, 262, 48, 218},
        Case{"a dialog 1 wider: -1 / 2 is 0", 100, 50, 404, 450, 405, 262, 100, 218},
        Case{"taller than the main window: above it", 100, 50, 600, 200, 405, 262, 197, -32},
        Case{"off the screen to the left: nothing clamps", -500, 10, 600, 450, 405, 262, -403, 178},
        Case{"16-bit: the sum wraps past 32767", 0, 32700, 600, 200, 400, 100, 100, -32756},
        Case{"16-bit: the difference wraps", 32000, 0, -32000, 450, 1000, 262, -17268, 168},
        Case{"16-bit: the left edge wraps", 32767, 0, 600, 450, 400, 262, -32669, 168}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

}  // namespace
