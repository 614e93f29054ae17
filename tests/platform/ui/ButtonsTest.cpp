// Speed buttons, bitmap buttons, the glyphs, and the outer bounds of windows.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include "UiFixture.h"
#include "platform/ui/Buttons.h"
#include "platform/ui/FormGeometry.h"
#include "platform/ui/Icons.h"

using namespace ui_test;

namespace {

TEST(SpeedButton, ClickingLeavesTheFocusWhereItWas) {
    Host host;
    auto* edit = new QLineEdit(&host.window);
    auto* button = new ui::SpeedButton(ui::ownIcon(QStringLiteral("cut")), QStringLiteral("Cut"),
                                       &host.window);
    // The edit stays at the window's origin, and the button is moved aside so that the two do not
    // overlap.
    button->move(200, 0);
    edit->show();
    button->show();
    edit->setFocus();
    // Without this the later focus checks would prove nothing, since the edit might never have had
    // the focus.
    ASSERT_TRUE(edit->hasFocus());
    QSignalSpy clicked(button, &QAbstractButton::clicked);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_TRUE(edit->hasFocus());
    EXPECT_EQ(QApplication::focusWidget(), edit);
    // Tab does not stop at it either.
    QTest::keyClick(edit, Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), button);
    EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(button->size(), QSize(25, 25));
}

// The clicks of each case are played in order on two buttons of one group. With {0, 0} the second
// click raises button 0 if all may be up, and otherwise leaves it down. With {0, 1} button 1 goes
// down and button 0 comes up under either setting.
TEST(SpeedButton, GroupedButtonsStayDown) {
    struct Case {
        const char* name;
        bool allowAllUp;
        std::vector<int> clicks;  // which button: 0 or 1
        bool down0, down1;
    } cases[] = {
        {"one click", true, {0}, true, false},
        {"all up allowed: second click raises", true, {0, 0}, false, false},
        {"all up allowed: third click lowers", true, {0, 0, 0}, true, false},
        {"no all up: stays down", false, {0, 0}, true, false},
        {"the other goes up", false, {0, 1}, false, true},
        {"the other goes up, all up allowed", true, {0, 1}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Host host;
        ui::SpeedButton* b[2];
        for (int i = 0; i < 2; ++i) {
            b[i] = new ui::SpeedButton(&host.window);
            b[i]->setGroupIndex(1);
            b[i]->setAllowAllUp(c.allowAllUp);
            // The offsets 0 and 30 keep the buttons apart, as each is 25 pixels wide.
            b[i]->move(30 * i, 0);
            b[i]->show();
        }
        for (int i : c.clicks) QTest::mouseClick(b[i], Qt::LeftButton);
        EXPECT_EQ(b[0]->Down(), c.down0);
        EXPECT_EQ(b[1]->Down(), c.down1);
    }
}

TEST(SpeedButton, SetDownByProgramAndUngroupedButtons) {
    Host host;
    // These buttons live on the stack and have a parent. Declared after the host, they are
    // destroyed first and take themselves off the window's child list, so the window does not try
    // to delete them.
    ui::SpeedButton a(&host.window), b(&host.window), plain(&host.window);
    a.setGroupIndex(2);
    b.setGroupIndex(2);
    a.setDown(true);
    // Setting the second button of a group down by program raises the first, just as a click
    // would.
    b.setDown(true);
    EXPECT_FALSE(a.Down());
    EXPECT_TRUE(b.Down());
    plain.show();
    // A button without a group only clicks: it is not checkable, so there is no state for the
    // click to leave behind.
    QTest::mouseClick(&plain, Qt::LeftButton);
    EXPECT_FALSE(plain.Down());
    EXPECT_FALSE(plain.isCheckable());
}

TEST(SpeedButton, DisabledGlyphLooksDifferent) {
    const QIcon icon = ui::ownIcon(QStringLiteral("print"));
    const QImage normal = icon.pixmap(QSize(16, 16), QIcon::Normal).toImage();
    const QImage disabled = icon.pixmap(QSize(16, 16), QIcon::Disabled).toImage();
    ASSERT_FALSE(normal.isNull());
    ASSERT_FALSE(disabled.isNull());
    EXPECT_NE(normal, disabled);

    // Two plain colours show which pixmap was drawn. Qt derives a disabled look from the normal
    // pixmap when none is given, so an exact gray pixel shows that the supplied one was used.
    QPixmap n(16, 16), d(16, 16);
    n.fill(Qt::blue);
    d.fill(Qt::gray);
    ui::SpeedButton b;
    b.setGlyphs(n, d);
    EXPECT_EQ(b.icon().pixmap(16, QIcon::Disabled).toImage().pixel(3, 3), QColor(Qt::gray).rgb());
    EXPECT_EQ(b.icon().pixmap(16, QIcon::Normal).toImage().pixel(3, 3), QColor(Qt::blue).rgb());
}

// Glyph and caption replace each other: setting a glyph leaves the text empty and puts the name in
// the tool tip, and setting a caption afterwards removes the icon.
TEST(BitmapButton, GlyphOrCaption) {
    ui::BitmapButton b;
    b.setGlyph(ui::ownIcon(QStringLiteral("exit")), QStringLiteral("Exit"));
    EXPECT_TRUE(b.text().isEmpty());
    EXPECT_FALSE(b.icon().isNull());
    EXPECT_EQ(b.toolTip(), QStringLiteral("Exit"));
    b.setCaption(QStringLiteral("&Close"));
    EXPECT_TRUE(b.icon().isNull());
    EXPECT_EQ(b.text(), QStringLiteral("&Close"));
}

TEST(Icons, EveryGlyphRendersAndUnknownNamesGiveNothing) {
    const QStringList names = ui::iconNames();
    // Adding or removing a glyph means changing this count too.
    EXPECT_EQ(names.size(), 10);
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QIcon own = ui::ownIcon(name);
        ASSERT_FALSE(own.isNull());
        const QImage img =
            own.pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(img.size(), QSize(16, 16));
        // Counts the pixels that are not fully transparent, out of 256. An icon can be non-null
        // and still draw nothing, which the null check alone would miss.
        int inked = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) inked += qAlpha(img.pixel(x, y)) > 0;
        EXPECT_GT(inked, 20);
        EXPECT_FALSE(ui::icon(name).isNull());
    }
    EXPECT_TRUE(ui::icon(QStringLiteral("no-such-glyph")).isNull());
    EXPECT_TRUE(ui::ownIcon(QStringLiteral("no-such-glyph")).isNull());
    EXPECT_EQ(ui::themeIconName(QStringLiteral("cut")), QStringLiteral("edit-cut"));
    EXPECT_TRUE(ui::themeIconName(QStringLiteral("app")).isEmpty());
}

// ---- window bounds -----------------------------------------------------------------------

TEST(FormGeometry, RequestBeforeShowHoldsOnceShown) {
    // The bounds are asked for before the window is shown, when its frame may not be known yet.
    // They must read back at once and still hold when the real frame is there, with a menu bar
    // taking its space from the inside.
    QMainWindow w;
    w.menuBar()->addMenu(QStringLiteral("&File"));
    ui::setFrameBounds(&w, 50, 60, 400, 300);
    EXPECT_EQ(ui::frameBounds(&w), QRect(50, 60, 400, 300));
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_EQ(ui::frameLeft(&w), 50);
    EXPECT_EQ(ui::frameTop(&w), 60);
    EXPECT_EQ(ui::frameWidth(&w), 400);
    EXPECT_EQ(ui::frameHeight(&w), 300);
    EXPECT_EQ(w.frameGeometry(), QRect(50, 60, 400, 300));
    // The client area is the outer rectangle less the frame margins, so the requested 400 x 300
    // includes the frame.
    const QMargins m = w.windowHandle()->frameMargins();
    EXPECT_EQ(w.geometry(), QRect(50, 60, 400, 300).marginsRemoved(m));
    // The menu bar is inside the client area, so inside the frame.
    EXPECT_EQ(w.menuBar()->geometry().top(), 0);
}

TEST(FormGeometry, RequestWhileShownAppliesAtOnce) {
    QWidget w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ui::setFrameBounds(&w, 30, 40, 320, 240);
    EXPECT_EQ(w.frameGeometry(), QRect(30, 40, 320, 240));
    EXPECT_EQ(ui::frameBounds(&w), QRect(30, 40, 320, 240));
    // Moving the window by Qt's own call checks that the bounds are read from the window and not
    // remembered from the last request.
    w.move(70, 80);  // Qt's move places the frame too
    EXPECT_EQ(ui::frameLeft(&w), 70);
    EXPECT_EQ(ui::frameTop(&w), 80);
}

// For a child widget the bounds are simply its geometry in the parent's coordinates, with nothing
// added or removed for a frame.
TEST(FormGeometry, ChildWidgetsHaveNoFrame) {
    Host host;
    auto* child = new QWidget(&host.window);
    ui::setFrameBounds(child, 5, 6, 70, 80);
    EXPECT_EQ(child->geometry(), QRect(5, 6, 70, 80));
    EXPECT_EQ(ui::frameBounds(child), QRect(5, 6, 70, 80));
}

}  // namespace
