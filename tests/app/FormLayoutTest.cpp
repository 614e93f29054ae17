// The main window's layout rule: the worked example at the smallest size, and the key boxes'
// widths for every remainder of the description box's width.
#include <gtest/gtest.h>

#include "app/FormLayout.h"

namespace {

QRect at(const app::Places& p, const char* name) {
    return p.at(QString::fromLatin1(name));
}

TEST(FormLayout, WorkedExampleAtTheSmallestSize) {
    app::Places p = app::designedPlaces();
    app::layOutMainWindow(500, 413, p);
    for (const char* b : {"SearchButton", "ExitButton", "NewButton", "DeleteButton", "UpdateButton",
                          "NextButton", "PrevButton", "SaveButton", "CancelButton"})
        EXPECT_EQ(at(p, b).left(), 409) << b;
    for (const char* b : {"QuickFindBox", "DescriptionList", "DescriptionBox"})
        EXPECT_EQ(at(p, b).width(), 326) << b;
    const int lefts[] = {72, 138, 204, 270, 336};
    const int widths[] = {63, 63, 63, 63, 62};
    for (int i = 0; i < 5; ++i) {
        QRect k = at(p, ("Key" + std::to_string(i + 1) + "Box").c_str());
        EXPECT_EQ(k.left(), lefts[i]);
        EXPECT_EQ(k.width(), widths[i]);
    }
    EXPECT_EQ(at(p, "DBImage").left(), 289);
    EXPECT_EQ(at(p, "TextMemo").size(), QSize(214, 134));
    EXPECT_EQ(at(p, "EditPictureButton").topLeft(), QPoint(289, 336));
    EXPECT_EQ(at(p, "ShowPictureButton").topLeft(), QPoint(314, 336));
    EXPECT_EQ(at(p, "EditSoundButton").topLeft(), QPoint(348, 336));
    EXPECT_EQ(at(p, "PlaySoundButton").topLeft(), QPoint(373, 336));
    EXPECT_EQ(at(p, "LinePanel").width(), 390);
}

struct KeyCase {
    int W;
    int firstFour, fifth;
};

class KeyBoxWidths : public ::testing::TestWithParam<KeyCase> {};

// Description box width W - 174 = 5q + r: the first four are q - 2 wide, the fifth q + r - 4.
TEST_P(KeyBoxWidths, FifthBoxTakesTheRemainder) {
    const KeyCase c = GetParam();
    app::Places p = app::designedPlaces();
    app::layOutMainWindow(c.W, 500, p);
    for (const char* k : {"Key1Box", "Key2Box", "Key3Box", "Key4Box"})
        EXPECT_EQ(at(p, k).width(), c.firstFour);
    EXPECT_EQ(at(p, "Key5Box").width(), c.fifth);
    // Right edges that line up at W - 102, and the memo 3 pixels left of the picture.
    for (const char* b :
         {"QuickFindBox", "DescriptionList", "DescriptionBox", "Key5Box", "DBImage"})
        EXPECT_EQ(at(p, b).left() + at(p, b).width(), c.W - 102) << b;
    EXPECT_EQ(at(p, "LinePanel").left() + at(p, "LinePanel").width(), c.W - 102);
    EXPECT_EQ(at(p, "TextMemo").left() + at(p, "TextMemo").width() + 3, at(p, "DBImage").left());
}

INSTANTIATE_TEST_SUITE_P(Remainders, KeyBoxWidths,
                         ::testing::Values(KeyCase{674, 98, 96},        // 500 = 5*100 + 0
                                           KeyCase{675, 98, 97},        // r = 1
                                           KeyCase{676, 98, 98},        // r = 2
                                           KeyCase{677, 98, 99},        // r = 3
                                           KeyCase{678, 98, 100},       // r = 4
                                           KeyCase{583 + 8, 81, 81}));  // the designed window

TEST(FormLayout, RunningTwiceGivesTheSameLayout) {
    app::Places once = app::designedPlaces();
    app::layOutMainWindow(800, 600, once);
    app::Places twice = once;
    app::layOutMainWindow(800, 600, twice);
    EXPECT_EQ(once, twice);
}

TEST(FormLayout, SixteenBitDivisionTruncatesTowardZero) {
    EXPECT_EQ(app::divide16(326, 5), 65);
    EXPECT_EQ(app::divide16(-7, 5), -1);
    EXPECT_EQ(app::divide16(70000, 5), static_cast<std::int16_t>(70000) / 5);
}

}  // namespace
