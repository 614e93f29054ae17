// End to end in a real window: the program itself under X with a window manager
// (with-desktop --wm; ctest runs this as media_e2e_picture). A picture is attached through the
// picture dialog by keyboard, seen stretched in the main window and at its natural size in the
// full picture window, and found in the table after the program has ended. The screenshots are
// kept in RUVA_SHOT_DIR.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include "MediaFixture.h"
#include "platform/ui/BitmapFile.h"

using namespace media_test;

namespace {

// Runs a tool to its end and returns its standard output without the surrounding blanks. A tool
// that cannot start gives an empty string, and one that overruns the timeout is killed and gives
// what it had written; exit codes are not looked at, so callers judge by the text.
QString run(const QString& program, const QStringList& args, int timeoutMs = 20000) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
    }
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

// With --sync the search waits for a matching window, limited by the 20 seconds of run(), after
// which the result is empty. The title is a regular expression, hence the anchors and the escaped
// dot in the callers. Of several ids, the first line is taken.
QString windowNamed(const QString& title) {
    return run(QStringLiteral("xdotool"),
               {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                QStringLiteral("--name"), title})
        .section(QLatin1Char('\n'), 0, 0);
}

// Without --sync the search answers at once, which lets the test watch for a window to go away.
bool visible(const QString& title) {
    return !run(QStringLiteral("xdotool"),
                {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                 QStringLiteral("--name"), title})
                .isEmpty();
}

// The window is activated first because the key goes to whichever window has the focus. The pause
// gives the program time to react before the next step.
void keys(const QString& id, const QString& keySequence) {
    run(QStringLiteral("xdotool"),
        {QStringLiteral("windowactivate"), QStringLiteral("--sync"), id});
    run(QStringLiteral("xdotool"),
        {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), keySequence});
    QTest::qWait(400);
}

// The client area of a window on the screen.
QRect clientArea(const QString& id) {
    const QString info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
    // Picks the number after a label and a colon, as in "Width: 640". The sign is allowed because
    // a window may start left of or above the screen; a label that is not found gives 0.
    auto value = [&info](const char* label) {
        const QRegularExpression re(QLatin1String(label) + QStringLiteral(R"(:\s+(-?\d+))"));
        return re.match(info).captured(1).toInt();
    };
    return {value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"),
            value("Height")};
}

QImage screenshot(const QString& path) {
    // Takes the whole root window, so pixel positions in the image are screen positions and agree
    // with clientArea().
    run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path});
    return QImage(path).convertToFormat(QImage::Format_RGB32);
}

// Left half red, right half blue, a yellow square in the top left corner.
QImage testPicture() {
    // The 120 x 80 shape is not square, so stretching shows in the proportions, and the corner
    // square tells a mirrored picture from a correct one. The two halves cover the whole image,
    // which starts out uninitialized.
    QImage img(120, 80, QImage::Format_RGB32);
    QPainter p(&img);
    p.fillRect(0, 0, 60, 80, Qt::red);
    p.fillRect(60, 0, 60, 80, Qt::blue);
    p.fillRect(0, 0, 10, 10, Qt::yellow);
    return img;
}

// The limits leave room for slightly altered colours. Yellow has a high green part and so counts
// as neither red nor blue.
bool isRed(QRgb c) {
    return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60;
}
bool isBlue(QRgb c) {
    return qBlue(c) > 200 && qRed(c) < 60 && qGreen(c) < 60;
}

// The smallest rectangle of area holding every red or blue pixel.
QRect pictureBounds(const QImage& shot, const QRect& area) {
    // Uniting with the empty starting box gives the pixel's own rectangle. The yellow corner is
    // not counted but does not shrink the box: red pixels to its right and below it still reach
    // the top row and the left column.
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (shot.rect().contains(x, y) && (isRed(shot.pixel(x, y)) || isBlue(shot.pixel(x, y))))
                box = box.united(QRect(x, y, 1, 1));
    return box;
}

TEST(EndToEnd, APictureAttachedThroughTheDialogShowsStretchedAndAtNaturalSize) {
    const QString exe = qEnvironmentVariable("RUVA_EXE");
    if (exe.isEmpty() || qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP()
            << "needs the program and a real X display: ctest runs this as media_e2e_picture";
    for (const char* tool : {"xdotool", "xwininfo", "import"})
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    testing_support::TempDir work;
    const QString shots =
        qEnvironmentVariable("RUVA_SHOT_DIR", QString::fromStdString(work.path()));
    QDir().mkpath(shots);
    const QString data = QString::fromStdString(work.file("data"));
    QDir().mkpath(data);
    QDir().mkpath(QString::fromStdString(work.file("home")));
    const QImage picture = testPicture();
    // The picture must be in the program's working directory before the dialog lists the files
    // there.
    ASSERT_TRUE(picture.save(data + QStringLiteral("/photo.bmp"), "BMP"));

    QProcess ruva;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Sets the platform for the child whatever the test itself runs on. The two home variables
    // keep the user's own settings out of the run.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("HOME"), QString::fromStdString(work.file("home")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString(work.file("home")));
    ruva.setProcessEnvironment(env);
    ruva.setWorkingDirectory(data);
    ruva.setProcessChannelMode(QProcess::ForwardedChannels);
    ruva.start(exe, {});
    ASSERT_TRUE(ruva.waitForStarted());
    // A failed ASSERT returns from the test at once, so this guard stops a program still running.
    // It is declared after ruva and is thus destroyed before it, while its reference is still
    // valid.
    struct Stop {
        QProcess& p;
        ~Stop() {
            if (p.state() != QProcess::NotRunning) {
                p.kill();
                p.waitForFinished();
            }
        }
    } stop{ruva};

    const QString main = windowNamed(QStringLiteral("^Ruva 3\\.0$"));
    ASSERT_FALSE(main.isEmpty()) << "no main window appeared";
    QTest::qWait(500);
    keys(main, QStringLiteral("alt+m"));
    // Sent through run() and not keys(), so no window is activated while the menu is open.
    run(QStringLiteral("xdotool"),
        {QStringLiteral("key"), QStringLiteral("e")});  // Select pictur&e
    const QString dialog = windowNamed(QStringLiteral("^Ruva - Picture$"));
    ASSERT_FALSE(dialog.isEmpty()) << "the picture dialog did not open";
    QTest::qWait(300);
    keys(dialog, QStringLiteral("alt+f"));  // &Files:
    keys(dialog, QStringLiteral("Down"));   // the first bitmap: photo.bmp, into the preview
    screenshot(shots + QStringLiteral("/1-picture-dialog.png"));
    keys(dialog, QStringLiteral("alt+s"));  // &Save
    // Pauses for up to 50 x 100 ms, plus the time of the searches, and stops as soon as the dialog
    // is gone.
    for (int i = 0; i < 50 && visible(QStringLiteral("^Ruva - Picture$")); ++i) QTest::qWait(100);
    ASSERT_FALSE(visible(QStringLiteral("^Ruva - Picture$"))) << "Save did not close the dialog";
    QTest::qWait(300);
    const QImage mainShot = screenshot(shots + QStringLiteral("/2-main-window.png"));

    // Stretched to the main window's square picture box.
    const QRect mainArea = clientArea(main);
    const QRect stretched = pictureBounds(mainShot, mainArea);
    ASSERT_FALSE(stretched.isEmpty()) << "the main window shows no picture";
    EXPECT_NE(stretched.size(), picture.size());
    // A square box gives nearly equal sides, with 3 pixels allowed; at its natural size the
    // picture's sides would differ by 40.
    EXPECT_LE(std::abs(stretched.width() - stretched.height()), 3)
        << stretched.width() << " x " << stretched.height();

    keys(main, QStringLiteral("ctrl+p"));  // View full &picture
    const QString full = windowNamed(QStringLiteral("^Ruva - Full Picture$"));
    ASSERT_FALSE(full.isEmpty()) << "the full picture window did not open";
    QTest::qWait(500);
    const QImage fullShot = screenshot(shots + QStringLiteral("/3-full-picture.png"));
    const QRect client = clientArea(full);
    const QRect natural = pictureBounds(fullShot, client);
    EXPECT_EQ(natural.size(), picture.size());
    // The picture has to be centred: in a client area 640 wide it starts at (640 - 120) / 2 = 260.
    EXPECT_EQ(natural.topLeft() - client.topLeft(),
              QPoint((client.width() - 120) / 2, (client.height() - 80) / 2));
    const QPoint at = natural.topLeft();
    // The mask drops the alpha byte. Point (5, 5) lies in the yellow square; mirrored top to
    // bottom it would be red, and left to right blue.
    EXPECT_EQ(fullShot.pixel(at + QPoint(5, 5)) & 0xFFFFFF, 0xFFFF00u);  // not mirrored
    EXPECT_TRUE(isBlue(fullShot.pixel(at + QPoint(100, 70))));

    // The program ends through its shutdown routine; the entry holds the bitmap.
    keys(main, QStringLiteral("alt+F4"));
    // The state is asked first because waitForFinished() also returns false for a process that has
    // already ended.
    if (ruva.state() != QProcess::NotRunning && !ruva.waitForFinished(10000)) {
        screenshot(shots + QStringLiteral("/4-not-closed.png"));
        FAIL() << "the program did not end after the close command";
    }
    // A normal end is expected to give exit code 1 here, not 0.
    EXPECT_EQ(ruva.exitCode(), 1);
    // The table is opened after the program has ended, so what is read is what the program left on
    // disk.
    auto table = testing_support::openEntryTable(data.toStdString(), true);
    ASSERT_EQ(table->RecordCount(), 1);
    table->First();
    // Decodes the stored field and compares it, pixel by pixel, with the image made in memory at
    // the start.
    EXPECT_EQ(
        sameFormat(ui::decodePictureField(table->FieldByName(QStringLiteral("Picture")).blob())),
        picture);
}

}  // namespace
