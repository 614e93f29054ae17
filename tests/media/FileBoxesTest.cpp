// The file-browsing boxes on their own: masks, the file list's readings and events, the
// directory box's lines and opening, drives, and the filter box.
#include <gtest/gtest.h>

#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <filesystem>

#include "MediaFixture.h"
#include "platform/core/Error.h"
#include "platform/ui/FileBoxes.h"

using namespace testing_support;

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// dir/A.WAV, dir/b.wav, dir/c.txt, dir/.hidden.wav, dir/noext, dir/Sub/, dir/another/, dir/.git/
void makeTree(const TempDir& dir) {
    // Five names that differ in one respect each: upper case, lower case, another extension, a
    // leading dot, no extension at all.
    for (const char* f : {"A.WAV", "b.wav", "c.txt", ".hidden.wav", "noext"})
        writeFile(dir.file(f), "x");
    for (const char* d : {"Sub", "another", ".git"}) std::filesystem::create_directory(dir.file(d));
    // The name inner.wav occurs nowhere else in the tree, so a list that shows it must have read
    // Sub.
    writeFile(dir.file("Sub/inner.wav"), "x");
}

// One row of the table below. The members are bare pointers, so a row must be built from string
// literals, which outlive the run.
struct MaskCase {
    const char* name;
    const char* mask;
    bool matches;
};

// Carries the parameter and nothing else; TEST_P and the instantiation are tied together by this
// class name.
class Masks : public ::testing::TestWithParam<MaskCase> {};

// The failure message prints name and mask because the generated test names hold just a number for
// each case.
TEST_P(Masks, MatchWithoutRegardToCase) {
    EXPECT_EQ(ui::FileListBox::matchesMask(QLatin1String(GetParam().name),
                                           QLatin1String(GetParam().mask)),
              GetParam().matches)
        << GetParam().name << " " << GetParam().mask;
}

// Near misses stand beside the matches. A mask must cover the whole name, so song.wave and
// song.wav.txt fail "*.wav". "*.*" accepts noext although it has no dot. A semicolon separates
// alternatives of which one is enough, and "?" takes one character, so x1.bmp passes "x?.bmp" and
// x12.bmp does not.
INSTANTIATE_TEST_SUITE_P(
    Cases, Masks,
    ::testing::Values(MaskCase{"song.wav", "*.wav", true}, MaskCase{"SONG.WAV", "*.wav", true},
                      MaskCase{"song.wave", "*.wav", false},
                      MaskCase{"song.wav.txt", "*.wav", false}, MaskCase{"noext", "*.*", true},
                      MaskCase{"a.b.c", "*.*", true}, MaskCase{"pic.ico", "*.bmp;*.ico", true},
                      MaskCase{"pic.wmf", "*.bmp;*.ico", false}, MaskCase{"x1.bmp", "x?.bmp", true},
                      MaskCase{"x12.bmp", "x?.bmp", false}));

// OnChange is counted to see when the list is read: 1 at the first show, 2 after the new mask, 3
// after the new directory.
TEST(FileListBox, ReadsWhenFirstShownAndOnEveryChangeOfMaskOrDirectory) {
    TempDir dir;
    makeTree(dir);
    // The current directory belongs to the whole process, so the guard is made before the first
    // change to it. Declared after dir, it is destroyed before dir is.
    KeepCurrentDirectory keep;
    // This has to come before the box is made: the box takes its starting directory from the
    // current one.
    QDir::setCurrent(q(dir.path()));
    ui::FileListBox box;
    int changes = 0;
    box.OnChange = [&] { ++changes; };
    EXPECT_EQ(box.Directory(), q(dir.path()));
    EXPECT_EQ(box.Mask(), QStringLiteral("*.*"));
    EXPECT_EQ(box.count(), 0);  // not read before it is shown
    box.show();
    EXPECT_EQ(changes, 1);
    // The hidden file and the three directories are left out, while noext comes in through "*.*".
    EXPECT_EQ(box.fileNames(), (QStringList{"A.WAV", "b.wav", "c.txt", "noext"}));
    box.setMask(QStringLiteral("*.wav"));
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(box.fileNames(), (QStringList{"A.WAV", "b.wav"}));
    box.setMask(QStringLiteral("*.wav"));  // the same mask: nothing
    EXPECT_EQ(changes, 2);
    box.setDirectory(q(dir.file("Sub")));
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(box.fileNames(), QStringList{"inner.wav"});
    EXPECT_EQ(QDir::currentPath(), q(dir.file("Sub")));  // the program's directory follows
    // A fresh reading leaves nothing selected, and the file name is then empty, not the bare
    // directory.
    EXPECT_EQ(box.ItemIndex(), -1);
    EXPECT_EQ(box.FileName(), QString());
}

// Each entry records FileName at the moment of the event, so the log shows the order of the two
// events and also that the new selection is already in place when OnClick runs.
TEST(FileListBox, AUserSelectionRaisesClickThenChangeAndNamesTheFullPath) {
    TempDir dir;
    makeTree(dir);
    KeepCurrentDirectory keep;
    QDir::setCurrent(q(dir.path()));
    ui::FileListBox box;
    box.resize(145, 97);
    box.show();
    QStringList events;
    box.OnClick = [&] { events << "click " + box.FileName(); };
    box.OnChange = [&] { events << "change " + box.FileName(); };
    box.setFocus();
    QTest::keyClick(&box, Qt::Key_Down);  // nothing selected yet: the first file
    QTest::keyClick(&box, Qt::Key_Down);
    const QString a = q(dir.file("A.WAV")), b = q(dir.file("b.wav"));
    EXPECT_EQ(events, (QStringList{"click " + a, "change " + a, "click " + b, "change " + b}));
    events.clear();
    // visualItemRect gives viewport coordinates, so the click is sent to the viewport and not to
    // the box itself.
    QTest::mouseClick(box.viewport(), Qt::LeftButton, {}, box.visualItemRect(box.item(0)).center());
    EXPECT_EQ(events, (QStringList{"click " + a, "change " + a}));
    events.clear();
    box.setItemIndex(3);  // by program: no events
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(box.FileName(), q(dir.file("noext")));
    // The four files have the indices 0 to 3, so 4 is the first one out of range.
    EXPECT_THROW(box.setItemIndex(4), plat::ListError);
}

TEST(DirectoryListBox, ShowsThePathFromTheDriveRootThenTheSubdirectories) {
    TempDir dir;
    makeTree(dir);
    KeepCurrentDirectory keep;
    QDir::setCurrent(q(dir.path()));
    ui::DirectoryListBox box;
    // With "/" as the sole root, the path is shown from the top of the file system.
    box.setRoots({QStringLiteral("/")});
    const QStringList parts = q(dir.path()).split('/', Qt::SkipEmptyParts);
    // One line for the root, one for each part of the path, and two for another and Sub: a
    // directory /tmp/x would give 2 + 1 + 2 = 5. A wrong count ends the test here, since item()
    // returns null for a missing row and the lines below dereference it.
    ASSERT_EQ(box.count(), parts.size() + 1 + 2);
    EXPECT_EQ(box.item(0)->text(), QStringLiteral("/"));
    for (int i = 0; i < parts.size(); ++i) EXPECT_EQ(box.item(i + 1)->text(), parts[i]);
    // "another" stands before "Sub" although a capital S has the lower character code, so the
    // order disregards case.
    EXPECT_EQ(box.item(parts.size() + 1)->text(), QStringLiteral("another"));  // no hidden ones
    EXPECT_EQ(box.item(parts.size() + 2)->text(), QStringLiteral("Sub"));
    // The root takes row 0, which puts the last part of the path at row parts.size().
    EXPECT_EQ(box.currentRow(), parts.size());  // the directory itself
    EXPECT_EQ(box.directoryAt(0), QStringLiteral("/"));
}

TEST(DirectoryListBox, OpeningALineByEnterOrDoubleClickMovesThereAndRaisesChange) {
    TempDir dir;
    makeTree(dir);
    KeepCurrentDirectory keep;
    QDir::setCurrent(q(dir.path()));
    ui::DirectoryListBox box;
    box.resize(145, 97);
    box.show();
    int changes = 0;
    box.OnChange = [&] { ++changes; };
    box.setFocus();
    // End goes to the last line, which is Sub, as it sorts after another.
    QTest::keyClick(&box, Qt::Key_End);  // selecting a line does not open it
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(box.Directory(), q(dir.path()));
    QTest::keyClick(&box, Qt::Key_Return);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(box.Directory(), q(dir.file("Sub")));
    EXPECT_EQ(QDir::currentPath(), q(dir.file("Sub")));
    // After the move the current row is the line of Sub itself, so the row above it is its parent,
    // the directory the test began in.
    const QPoint parent = box.visualItemRect(box.item(box.currentRow() - 1)).center();
    QTest::mouseClick(box.viewport(), Qt::LeftButton, {}, parent);
    QTest::mouseDClick(box.viewport(), Qt::LeftButton, {}, parent);
    // Two and not three: the single click selected the line, and the double click alone opened it.
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(box.Directory(), q(dir.path()));
    box.setDirectory(q(dir.path()));  // the same directory: nothing
    EXPECT_EQ(changes, 2);
}

TEST(DirectoryListBox, ADirectoryThatCannotBeEnteredFailsAndNothingMoves) {
    TempDir dir;
    KeepCurrentDirectory keep;
    QDir::setCurrent(q(dir.path()));
    ui::DirectoryListBox box;
    try {
        box.setDirectory(q(dir.file("gone")));
        // Reached when setDirectory did not throw; it ends the test as failed.
        FAIL();
    } catch (const plat::IoError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open the directory " + dir.file("gone"));
    }
    // Both the box and the process must still be where they were, so a box that noted the new
    // directory before entering it would fail here.
    EXPECT_EQ(box.Directory(), q(dir.path()));
    EXPECT_EQ(QDir::currentPath(), q(dir.path()));
}

TEST(DirectoryListBox, OpeningALineWhoseDirectoryHasGoneSaysSoAndStaysPut) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("gone"));
    KeepCurrentDirectory keep;
    QDir::setCurrent(q(dir.path()));
    // Opening by key runs inside a Qt event handler, which an exception must not leave. The
    // failure is therefore expected as a recorded message and not as the IoError that a direct
    // setDirectory throws.
    Recorder rec;
    ui::DirectoryListBox box;
    box.show();
    // Removed after the box has read the directory, so its line is still listed. It is the one
    // subdirectory, hence the last line, where End lands.
    std::filesystem::remove(dir.file("gone"));
    box.setFocus();
    QTest::keyClick(&box, Qt::Key_End);
    QTest::keyClick(&box, Qt::Key_Return);
    EXPECT_EQ(rec.errors, QStringList{"Cannot open the directory " + q(dir.file("gone"))});
    EXPECT_EQ(box.Directory(), q(dir.path()));
    EXPECT_EQ(QDir::currentPath(), q(dir.path()));
}

TEST(DirectoryListBox, AnotherDriveMovesToItsLastDirectoryAndTheSameDriveDoesNothing) {
    TempDir a, b;
    std::filesystem::create_directory(b.file("deep"));
    // Two temporary directories serve as drives. Both also lie under "/", so the tests below need
    // the longest matching root to win over "/".
    const QStringList roots{QStringLiteral("/"), q(a.path()), q(b.path())};
    KeepCurrentDirectory keep;
    QDir::setCurrent(q(a.path()));
    ui::DirectoryListBox box;
    box.setRoots(roots);
    int changes = 0;
    box.OnChange = [&] { ++changes; };
    EXPECT_EQ(box.Drive(), q(a.path()));
    EXPECT_EQ(box.item(0)->text(), q(a.path()));  // the path starts at its drive's root
    box.setDrive(q(a.path()));
    EXPECT_EQ(changes, 0);
    box.setDrive(q(b.path()));  // never visited: its root
    EXPECT_EQ(box.Directory(), q(b.path()));
    box.setDirectory(q(b.file("deep")));
    box.setDrive(q(a.path()));
    box.setDrive(q(b.path()));  // back where it was left
    EXPECT_EQ(box.Directory(), q(b.file("deep")));
    // Counted are the first move to b, the step into deep, the move back to a and the return to b;
    // setting drive a while already on it added nothing.
    EXPECT_EQ(changes, 4);
    EXPECT_EQ(ui::driveOf(q(b.file("deep")), roots), q(b.path()));
    EXPECT_EQ(ui::driveOf(QStringLiteral("/usr"), roots), QStringLiteral("/"));
}

TEST(DriveComboBox, ListsTheRootsStartsOnTheCurrentDriveAndReportsChanges) {
    const QStringList roots = ui::driveRoots();
    // The next line calls first(), which must not be called on an empty list.
    ASSERT_FALSE(roots.isEmpty());
    EXPECT_EQ(roots.first(), QStringLiteral("/"));
    TempDir a;
    KeepCurrentDirectory keep;
    QDir::setCurrent(q(a.path()));
    ui::DriveComboBox box;
    box.setRoots({QStringLiteral("/"), q(a.path())});
    EXPECT_EQ(box.Drive(), q(a.path()));
    EXPECT_EQ(box.count(), 2);
    int changes = 0;
    box.OnChange = [&] { ++changes; };
    box.setDrive(q(a.path()));
    // A drive that is not among the roots is ignored without an error, just as the drive already
    // selected is.
    box.setDrive(QStringLiteral("/nowhere"));
    EXPECT_EQ(changes, 0);
    box.setDrive(QStringLiteral("/"));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(box.currentIndex(), 0);
}

TEST(FilterComboBox, MasksOfTheSelectedEntryTheLastWhenNoneAndAllFilesWhenEmpty) {
    ui::FilterComboBox box;
    EXPECT_EQ(box.Mask(), QStringLiteral("*.*"));
    // Texts and masks take turns between the bars, so these four parts make two entries.
    box.setFilter(QStringLiteral("Wave files (*.wav)|*.wav|All files (*.*)|*.*"));
    EXPECT_EQ(box.count(), 2);
    EXPECT_EQ(box.currentText(), QStringLiteral("Wave files (*.wav)"));
    EXPECT_EQ(box.Mask(), QStringLiteral("*.wav"));
    box.setCurrentIndex(-1);
    EXPECT_EQ(box.Mask(), QStringLiteral("*.*"));  // selects the last entry first
    EXPECT_EQ(box.currentIndex(), 1);
    // Connected this late, the counter leaves out the changes made by program above.
    int changes = 0;
    box.OnChange = [&] { ++changes; };
    box.show();
    box.setFocus();
    // Up moves from entry 1 to entry 0, even with the drop-down list closed.
    QTest::keyClick(&box, Qt::Key_Up);  // the user's choice
    EXPECT_EQ(box.Mask(), QStringLiteral("*.wav"));
    EXPECT_EQ(changes, 1);
}

}  // namespace
