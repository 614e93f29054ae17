// Window bounds brought onto the screens: a table of stored bounds over one and two screens.
#include <gtest/gtest.h>

#include "platform/ui/ScreenFit.h"

namespace {

// Runs each row's stored bounds and screen list through fitOntoScreens and compares the resulting
// rectangle exactly, so a row pins both place and size.
struct FitCase {
    const char* name;
    QRect stored;
    QList<QRect> screens;
    QRect expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must share FitCase's namespace; a
// failure then prints the row's name.
void PrintTo(const FitCase& c, std::ostream* os) {
    *os << c.name;
}

// The screens meet at x = 1280 with level tops; the right one reaches 56 pixels lower.
const QRect kLeftScreen(0, 0, 1280, 1024);
const QRect kRightScreen(1280, 0, 1920, 1080);

class FitOntoScreens : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitOntoScreens, KeepsReachableBoundsAndBringsTheOthersOntoTheNearestScreen) {
    const FitCase& c = GetParam();
    EXPECT_EQ(ui::fitOntoScreens(c.stored, c.screens), c.expected);
}

// A straddling window at x 1180, 640 wide, has 100 columns on the left screen and 540 on the
// right, so it moves to 1280. One at y 1050, 480 high, rises to 1080 - 480 = 600. Row names become
// test names, so they must be unique and without spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, FitOntoScreens,
    ::testing::Values(
        FitCase{"InsideStaysExactly", {138, 97, 640, 480}, {kLeftScreen}, {138, 97, 640, 480}},
        FitCase{"FillingTheScreenStays", {0, 0, 1280, 1024}, {kLeftScreen}, {0, 0, 1280, 1024}},
        FitCase{"HugeWidthShrinksAndKeepsItsTop",
                {138, 97, 99999, 480},
                {kLeftScreen},
                {0, 97, 1280, 480}},
        FitCase{"HugeBothFillsTheScreen", {5, 5, 99999, 99999}, {kLeftScreen}, {0, 0, 1280, 1024}},
        FitCase{"RightEdgeOverhangMovesLeft",
                {1000, 100, 640, 480},
                {kLeftScreen},
                {640, 100, 640, 480}},
        FitCase{"NegativePlaceMovesOnto", {-300, -50, 640, 480}, {kLeftScreen}, {0, 0, 640, 480}},
        FitCase{"GoneMonitorToTheRightComesToTheNearest",
                {3500, 200, 640, 480},
                {kLeftScreen},
                {640, 200, 640, 480}},
        FitCase{"SecondScreenKeepsItsWindow",
                {2000, 300, 800, 600},
                {kLeftScreen, kRightScreen},
                {2000, 300, 800, 600}},
        FitCase{"StraddlingGoesWhereMostOfItIs",
                {1180, 100, 640, 480},
                {kLeftScreen, kRightScreen},
                {1280, 100, 640, 480}},
        FitCase{"BelowTheShorterScreenComesUpOnIt",
                {1500, 1050, 640, 480},
                {kLeftScreen, kRightScreen},
                {1500, 600, 640, 480}},
        FitCase{"NoScreensLeavesItAlone", {3500, 200, 640, 480}, {}, {3500, 200, 640, 480}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
