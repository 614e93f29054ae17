// The main window's play and view commands: their enabling as entries change, playing an entry's
// sound from memory, and the full picture window that follows the current entry.
#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPushButton>
#include <QTest>

#include <filesystem>

#include "MediaFixture.h"
#include "media/AttachmentCommands.h"
#include "media/Fullpic.h"
#include "media/PictureBox.h"
#include "platform/ui/BitmapFile.h"
#include "support/FaultyFileSystem.h"

using namespace media_test;
using namespace testing_support;

namespace {

// Kept as the bytes of a WAV file, so the same constant can be stored in an entry's Sound field or
// written out for the sound dialog to load.
const std::string kTone = wavBytes({{440, 0.1}});

// Each command can be reached by a button and by an action, and both must agree, so a snapshot
// holds the pair for the picture and then the pair for the sound.
struct Commands {
    bool showPicture, fullpicture1, playSound, playsound1;
    bool operator==(const Commands&) const = default;
};
// GoogleTest finds this operator when a comparison fails. Bools print as digits, so an entry with
// a picture alone reads {picture 11, sound 00}.
std::ostream& operator<<(std::ostream& os, const Commands& c) {
    return os << "{picture " << c.showPicture << c.fullpicture1 << ", sound " << c.playSound
              << c.playsound1 << "}";
}
Commands commandsOf(TRuvaForm& f) {
    return {f.ShowPictureButton->isEnabled(), f.Fullpicture1->isEnabled(),
            f.PlaySoundButton->isEnabled(), f.Playsound1->isEnabled()};
}

// The leading letters make description order the same as the order of this list, so Next and Prev
// walk through it one by one. Between them the four entries cover every combination of sound and
// picture.
std::vector<EntryValues> fourEntries() {
    const std::string pic = imageFile(coordinateImage(20, 10), "BMP");
    return {{.description = QStringLiteral("A none")},
            {.description = QStringLiteral("B sound"), .sound = kTone},
            {.description = QStringLiteral("C picture"), .picture = pic},
            {.description = QStringLiteral("D both"), .sound = kTone, .picture = pic}};
}

// Walks forward through the four entries and back again, so each change of state is seen in both
// directions. A command that was switched on but not off again when the entry changed would fail
// here.
TEST(AttachmentCommands, AreEnabledOnlyForEntriesThatHoldASoundOrAPicture) {
    forceNoSoundServer();
    Program p(fourEntries());
    p.start();
    ASSERT_TRUE(p.rec.errors.isEmpty()) << p.rec.errors.join('\n').toStdString();
    p.go(QStringLiteral("A none"));
    // The rows follow fourEntries(), and the columns follow the members of Commands: the picture
    // pair, then the sound pair.
    const Commands expected[] = {{false, false, false, false},
                                 {false, false, true, true},
                                 {true, true, false, false},
                                 {true, true, true, true}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(commandsOf(*p.form), expected[i]) << "entry " << i;
        // No click after the last entry, so the walk back starts from entry 3.
        if (i < 3)
            p.form->NextButton->click();
    }
    for (int i = 3; i > 0; --i) {
        p.form->PrevButton->click();
        EXPECT_EQ(commandsOf(*p.form), expected[i - 1]) << "back at entry " << i - 1;
    }
}

// With no sound server, an attempt to play always leaves an error behind. The error list therefore
// tells whether the shortcut reached the command: no entry means it did not run, one entry means
// it did. With a server present that signal would be lost, hence the skip.
TEST(AttachmentCommands, CtrlSOnlyPlaysWhileTheCommandIsEnabled) {
    if (!forceNoSoundServer())
        GTEST_SKIP() << "a sound server is running here";
    Program p(fourEntries());
    p.start();
    p.form->activateWindow();
    // Shortcuts are matched against the active window, so a key sent too early would be ignored.
    // The first half of the test would then pass for the wrong reason.
    ASSERT_TRUE(QTest::qWaitForWindowActive(p.form.get()));
    p.go(QStringLiteral("A none"));
    QTest::keyClick(p.form.get(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(p.rec.errors.isEmpty());  // disabled: nothing ran
    p.go(QStringLiteral("B sound"));
    QTest::keyClick(p.form.get(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(p.rec.errors.size(), 1);  // it ran, and there is no audio output here
    EXPECT_TRUE(p.rec.errors[0].contains(QStringLiteral("no audio output")));
}

// Covers the missing fields twice: through the whole main window, and then by calling
// enableAttachmentCommands directly on a table with loose buttons and actions.
TEST(AttachmentCommands, ATableWithoutTheTwoFieldsOpensAtStartUpWithoutFailing) {
    Program p({{.description = QStringLiteral("old entry")}}, {.withAttachments = false});
    p.start();
    EXPECT_TRUE(p.rec.errors.isEmpty()) << p.rec.errors.join('\n').toStdString();
    EXPECT_EQ(commandsOf(*p.form), (Commands{false, false, false, false}));

    auto old = std::make_unique<data::Table>();
    testing_support::TempDir dir;
    testing_support::createEntryTable(dir.path(), false);
    auto t = testing_support::openEntryTable(dir.path());
    QPushButton a, b;
    QAction c(nullptr), d(nullptr);
    // Enabled beforehand, so the check below can tell commands that were switched off from
    // commands that were left alone. The buttons and actions stand in pairs: a and c for one
    // attachment, b and d for the other.
    a.setEnabled(true);
    c.setEnabled(true);
    media::enableAttachmentCommands(*t, &a, &c, &b, &d);  // no such fields: none held
    EXPECT_FALSE(a.isEnabled() || b.isEnabled() || c.isEnabled() || d.isEnabled());
    t->Close();
    // The call above left this button disabled, so it has to be enabled again for the closed table
    // to prove anything.
    a.setEnabled(true);
    media::enableAttachmentCommands(*t, &a, &c, &b, &d);  // a closed table holds none either
    EXPECT_FALSE(a.isEnabled());
}

// The entry stays current throughout and no navigation takes place, so a change in the commands
// can only come from the dialog's own save or clear.
TEST(AttachmentCommands, FollowTheDialogsAsSoonAsTheyPost) {
    Program p({{.description = QStringLiteral("Entry")}});
    p.start();
    testing_support::writeFile(p.file("tone.wav"), kTone);
    EXPECT_FALSE(p.form->PlaySoundButton->isEnabled());
    p.sound->show();
    p.sound->FileToSaveBox->setText(QStringLiteral("tone.wav"));
    p.sound->SaveButton->click();
    EXPECT_TRUE(p.form->PlaySoundButton->isEnabled());
    EXPECT_TRUE(p.form->Playsound1->isEnabled());
    // Shown again before the second action, so the test does not depend on whether a save leaves
    // the dialog open.
    p.sound->show();
    p.sound->ClearButton->click();
    EXPECT_FALSE(p.form->PlaySoundButton->isEnabled());
    EXPECT_FALSE(p.form->Playsound1->isEnabled());
}

// A full disk refuses the dialog's post: the entry keeps what it had, and so do the commands.
TEST(AttachmentCommands, FollowWhatIsStoredWhenADialogsSaveFails) {
    // The cases cross two questions: which dialog saves, and whether the entry already held an
    // attachment. Both answers are needed, because after a failed save the commands must stay off
    // in one case and on in the other.
    struct Case {
        const char* name;
        bool hadOne;
        bool sound;  // the sound dialog, else the picture dialog
    };
    const Case cases[] = {{"sound into an entry without one", false, true},
                          {"sound over a stored one", true, true},
                          {"picture into an entry without one", false, false},
                          {"picture over a stored one", true, false}};
    const std::string pic = imageFile(coordinateImage(20, 10), "BMP");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::FaultyFileSystem disk(0);  // outlives the table that writes through it
        // An empty string means the entry starts without that attachment. The entry is stored
        // before the faulty disk is put in place, so this part succeeds.
        Program p({{.description = QStringLiteral("Entry"),
                    .sound = c.hadOne ? kTone : std::string(),
                    .picture = c.hadOne ? pic : std::string()}});
        p.start();
        testing_support::writeFile(p.file("new.wav"), wavBytes({{660, 0.1}}));
        testing_support::writeFile(p.file("new.bmp"), imageFile(coordinateImage(8, 8), "BMP"));
        // The file system is exchanged while the table is closed, so everything the reopened table
        // writes goes through the failing disk. Reopening also loses the place in the table, hence
        // the go() that follows.
        p.form->VelloTable.Close();
        p.form->VelloTable.setFileSystem(&disk);
        p.form->VelloTable.Open();
        p.go(QStringLiteral("Entry"));
        QPushButton* command = c.sound ? p.form->PlaySoundButton : p.form->ShowPictureButton;
        QAction* item = c.sound ? p.form->Playsound1 : p.form->Fullpicture1;
        // Confirms the starting point after the reopening. Without it, the same comparison after
        // the failed save could pass or fail for reasons that have nothing to do with the save.
        ASSERT_EQ(command->isEnabled(), c.hadOne);
        if (c.sound) {
            p.sound->show();
            p.sound->FileToSaveBox->setText(QStringLiteral("new.wav"));
            p.sound->SaveButton->click();
        } else {
            p.picture->show();
            p.picture->FileToSaveBox->setText(QStringLiteral("new.bmp"));
            // The preview is loaded here by the test itself, from the same file that the box
            // names.
            p.picture->Image1->setPicture(
                media::Picture::load(QString::fromStdString(p.file("new.bmp"))));
            p.picture->SaveButton->click();
        }
        ASSERT_EQ(p.rec.errors.size(), 1);
        // Ties the one reported error to the disk: the dialog got as far as writing and was
        // refused there.
        EXPECT_TRUE(disk.failed());
        EXPECT_EQ(p.form->VelloTable.state(), data::State::Edit);  // still pending, as it was
        // The record is still being edited at this point, so commands that looked at the unsaved
        // edit could differ from what is stored. They must match the stored entry now, and again
        // after Cancel() has dropped the edit.
        EXPECT_EQ(command->isEnabled(), c.hadOne);
        EXPECT_EQ(item->isEnabled(), c.hadOne);
        p.form->VelloTable.Cancel();
        EXPECT_EQ(command->isEnabled(), c.hadOne);
        p.sound->hide();
        p.picture->hide();
    }
}

TEST(PlaySound, WithoutASoundServerSaysSoClearlyAndNothingElseBreaks) {
    if (!forceNoSoundServer())
        GTEST_SKIP() << "a sound server is running here";
    Program p(fourEntries());
    p.start();
    p.go(QStringLiteral("B sound"));
    p.form->PlaySoundButton->click();
    // The second click shows that a failed open leaves the player able to try again: it has to
    // give the same message, not a different error about a device left half open.
    p.form->PlaySoundButton->click();
    const QString message = QStringLiteral(
        "The wave-audio device cannot be opened: this computer has no audio output (no sound "
        "card, or no sound server running).");
    EXPECT_EQ(p.rec.errors, (QStringList{message, message}));
    EXPECT_FALSE(p.form->SoundPlayer->isOpen());
    // Playing only reads the entry, so it must not put the table into the edit state, where moving
    // on would involve a post.
    EXPECT_EQ(p.form->VelloTable.state(), data::State::Browse);
    EXPECT_TRUE(p.form->PlaySoundButton->isEnabled());
    p.form->NextButton->click();  // the window goes on working
    EXPECT_EQ(p.form->DescriptionBox->text(), QStringLiteral("C picture"));
}

// Everything below the directory, with sizes: what a play may have left behind.
QStringList listing(const QString& dir) {
    QStringList out;
    // Directories are listed without a size, files with one. The iterator promises no order, so
    // the list is sorted to make it stable.
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.toStdString()))
        out << QString::fromStdString(e.path().string()) +
                   (e.is_regular_file() ? QStringLiteral(" ") + QString::number(e.file_size())
                                        : QString());
    out.sort();
    return out;
}

// Points the temporary directory at an empty one, plays a good sound and then a bad one, and
// finally looks for files left there or beside the table. The result of forceNoSoundServer() is
// not needed, because the test accepts both a played sound and a missing output.
TEST(PlaySound, TheStoredSoundIsPlayedFromMemoryAndNothingOfItReachesADisk) {
    forceNoSoundServer();
    Program p(fourEntries());
    p.start();
    testing_support::TempDir tmp;
    // Puts TMPDIR back even when an ASSERT leaves the test early. Whether it was set is kept apart
    // from its value, since an unset variable and an empty one are different things. Being
    // declared after tmp, this object is destroyed first, so the variable no longer names the
    // directory when tmp goes.
    struct Restore {
        bool had = qEnvironmentVariableIsSet("TMPDIR");
        QByteArray v = qgetenv("TMPDIR");
        ~Restore() {
            if (had)
                qputenv("TMPDIR", v);
            else
                qunsetenv("TMPDIR");
        }
    } restore;
    qputenv("TMPDIR", QByteArray::fromStdString(tmp.path()));
    // Proves that Qt now takes its temporary directory from here. Otherwise the final check would
    // look into a directory nobody uses and find it empty whatever happened.
    ASSERT_EQ(QDir(QDir::tempPath()).absolutePath(),
              QDir(QString::fromStdString(tmp.path())).absolutePath());

    const QString tableDir = QString::fromStdString(p.path());
    p.go(QStringLiteral("B sound"));
    p.form->PlaySoundButton->click();
    p.form->PlaySoundButton->click();
    // The sound was decoded (the output is all that is missing here), or it plays.
    for (const QString& e : p.rec.errors)
        EXPECT_TRUE(e.contains(QStringLiteral("no audio output"))) << e.toStdString();
    // Whatever name the player reports for the stored sound, no file may exist under it.
    EXPECT_FALSE(QFileInfo::exists(p.form->SoundPlayer->FileName()));

    // Bytes that are no sound are refused as the stored sound, not as some file.
    p.form->VelloTable.Edit();
    p.form->VelloTable.FieldByName(QStringLiteral("Sound")).setBlob("no sound at all");
    p.form->VelloTable.Post();
    // The number of earlier errors depends on whether an output was found, so they are dropped to
    // let the next check compare the whole list.
    p.rec.errors.clear();
    p.form->PlaySoundButton->click();
    EXPECT_EQ(p.rec.errors,
              QStringList{QStringLiteral("The stored sound cannot be played on the wave-audio "
                                         "device: it is not a WAV sound file, or it is damaged.")});

    EXPECT_TRUE(listing(QString::fromStdString(tmp.path())).isEmpty())
        << listing(QString::fromStdString(tmp.path())).join('\n').toStdString();
    // The table directory cannot be expected to stay unchanged, because the Post above writes to
    // it. Only names that contain .wav, in either case, or a dollar sign are looked for.
    QStringList tableAfter = listing(tableDir);
    EXPECT_EQ(tableAfter.filter(QStringLiteral(".wav"), Qt::CaseInsensitive), QStringList{});
    EXPECT_EQ(tableAfter.filter(QStringLiteral("$")), QStringList{});
}

// Does not call forceNoSoundServer(): the expected message is about the bytes, so it must appear
// with or without an audio output.
TEST(PlaySound, AStoredSoundThatIsNoWavFailsToOpenWithAClearMessageAndChangesNothing) {
    Program p({{.description = QStringLiteral("Text as sound"),
                .sound = "just some words, not a sound"}});
    p.start();
    p.go(QStringLiteral("Text as sound"));
    p.form->PlaySoundButton->click();
    ASSERT_EQ(p.rec.errors.size(), 1);
    EXPECT_TRUE(
        p.rec.errors[0].contains(QStringLiteral("it is not a WAV sound file, or it is damaged")))
        << p.rec.errors[0].toStdString();
    EXPECT_FALSE(p.form->SoundPlayer->isOpen());
    // The refused bytes stay in the entry as they were, and the table is still browsing, so a
    // failed play neither cleans up nor edits the record.
    EXPECT_EQ(p.form->VelloTable.FieldByName(QStringLiteral("Sound")).blob(),
              "just some words, not a sound");
    EXPECT_EQ(p.form->VelloTable.state(), data::State::Browse);
}

// Three entries in description order, small, none and large, so one step of Next or Prev always
// changes what the window has to show.
class FullPicture : public ::testing::Test {
  protected:
    FullPicture()
        : small(coordinateImage(50, 30)),
          large(coordinateImage(300, 200)),
          p({{.description = QStringLiteral("1 small"), .picture = imageFile(small, "BMP")},
             {.description = QStringLiteral("2 none")},
             {.description = QStringLiteral("3 large"), .picture = imageFile(large, "BMP")}}) {
        p.start();
    }
    // Renders the widget as it is painted, with its background, whereas picture() returns the
    // image it holds. Tests of position and cropping need the painted form.
    QImage shown() { return p.full->DBImage->grab().toImage(); }
    // Must stay declared before p. Members are initialised in the order of declaration, and the
    // entries given to p are built from these two images.
    QImage small, large;
    Program p;
};

// Follows one window object through showing, moving, hiding and showing again, and compares its
// picture with the current entry at each stop.
TEST_F(FullPicture, TheWindowFollowsNextAndPrevAndKeepsFollowingWhenShownAgain) {
    p.go(QStringLiteral("1 small"));
    EXPECT_FALSE(p.full->isVisible());
    p.form->ShowPictureButton->click();
    ASSERT_TRUE(p.full->isVisible());
    EXPECT_EQ(p.full->windowTitle(), QStringLiteral("Ruva - Full Picture"));
    EXPECT_EQ(sameFormat(p.full->DBImage->picture()), small);
    p.form->NextButton->click();
    EXPECT_TRUE(p.full->DBImage->picture().isNull());  // an empty window
    p.form->NextButton->click();
    EXPECT_EQ(sameFormat(p.full->DBImage->picture()), large);
    p.form->PrevButton->click();
    p.form->PrevButton->click();
    EXPECT_EQ(sameFormat(p.full->DBImage->picture()), small);
    p.full->close();  // only hides
    // Moves from the first entry to the third while the window is hidden. When shown again it must
    // have the large picture, not the one it had when it was closed.
    p.form->NextButton->click();
    p.form->NextButton->click();
    p.form->Fullpicture1->trigger();
    EXPECT_TRUE(p.full->isVisible());
    EXPECT_EQ(sameFormat(p.full->DBImage->picture()), large);
    EXPECT_TRUE(p.rec.errors.isEmpty()) << p.rec.errors.join('\n').toStdString();
}

TEST_F(FullPicture, APictureIsDrawnAtItsNaturalSizeCentredAndALargerOneIsCutEqually) {
    p.go(QStringLiteral("1 small"));
    p.form->ShowPictureButton->click();
    // The odd width leaves odd differences, which makes the rounding visible: 201 - 50 = 151 gives
    // a left edge of 75, and 201 - 300 = -99 gives -49.
    p.full->resize(201, 150);
    // The offsets below are worked out from the size of the box, so it has to fill the window
    // exactly.
    ASSERT_EQ(p.full->DBImage->size(), QSize(201, 150));
    QImage img = shown();
    // (201 - 50) / 2 = 75 and (150 - 30) / 2 = 60.
    EXPECT_EQ(img.pixel(75, 60) & 0xFFFFFF, small.pixel(0, 0) & 0xFFFFFF);
    // The opposite corner of the 50 by 30 picture: 75 + 49 = 124 and 60 + 29 = 89. With both
    // corners in place the picture cannot have been scaled.
    EXPECT_EQ(img.pixel(124, 89) & 0xFFFFFF, small.pixel(49, 29) & 0xFFFFFF);
    const QRgb background = p.full->palette().color(QPalette::Window).rgb() & 0xFFFFFF;
    // One pixel to the left of the picture, which shows that its edge is exactly at 75. The mask
    // removes the alpha byte, so only the colours are compared.
    EXPECT_EQ(img.pixel(74, 60) & 0xFFFFFF, background);
    EXPECT_EQ(img.pixel(5, 5) & 0xFFFFFF, background);

    p.go(QStringLiteral("3 large"));
    img = shown();
    // (201 - 300) / 2 = -49 (toward zero) and (150 - 200) / 2 = -25: cut on all four sides.
    EXPECT_EQ(img.pixel(0, 0) & 0xFFFFFF, large.pixel(49, 25) & 0xFFFFFF);
    // With 49 columns and 25 rows cut off at the top left, the last visible pixel is 200 + 49 =
    // 249 across and 149 + 25 = 174 down.
    EXPECT_EQ(img.pixel(200, 149) & 0xFFFFFF, large.pixel(249, 174) & 0xFFFFFF);
    p.full->resize(400, 300);  // more of it, never scaled
    img = shown();
    // Now the window is the larger one: (400 - 300) / 2 = 50 and (300 - 200) / 2 = 50, so the
    // whole picture is visible from (50, 50) to (349, 249).
    EXPECT_EQ(img.pixel(50, 50) & 0xFFFFFF, large.pixel(0, 0) & 0xFFFFFF);
    EXPECT_EQ(img.pixel(349, 249) & 0xFFFFFF, large.pixel(299, 199) & 0xFFFFFF);
    EXPECT_EQ(img.pixel(49, 50) & 0xFFFFFF, background);
}

// A large picture is held once: the dialog's preview, the main window's box and the full window
// show one decoded image (the very same pixels in memory), also after the entry is stored again
// and after it is left and come back to.
TEST_F(FullPicture, OneDecodedImageIsSharedByThePreviewAndBothPictureBoxes) {
    const QImage photo = coordinateImage(80, 60);
    writeFile(p.file("photo.bmp"), imageFile(photo, "BMP"));
    p.go(QStringLiteral("2 none"));
    p.picture->FileToSaveBox->setText(p.qfile("photo.bmp"));
    p.picture->Image1->setPicture(media::Picture::load(p.qfile("photo.bmp")));
    p.picture->SaveButton->click();
    p.form->ShowPictureButton->click();
    // constBits() does not detach a shared QImage, so equal addresses mean one shared buffer. The
    // pointer is only compared and never read through.
    const uchar* pixels = p.picture->Image1->picture().toBitmap().constBits();
    EXPECT_EQ(p.form->DBImage->picture().constBits(), pixels);
    EXPECT_EQ(p.full->DBImage->picture().constBits(), pixels);
    p.form->UpdateButton->click();
    EXPECT_EQ(p.form->DBImage->picture().constBits(), pixels);
    EXPECT_EQ(p.full->DBImage->picture().constBits(), pixels);

    p.form->NextButton->click();
    p.form->PrevButton->click();
    // Coming back may decode the picture afresh, so the two boxes are compared with each other and
    // not with the earlier address. Checking the content first matters, because two empty images
    // would both give a null pointer and look shared.
    ASSERT_EQ(sameFormat(p.full->DBImage->picture()), photo);
    EXPECT_EQ(p.form->DBImage->picture().constBits(), p.full->DBImage->picture().constBits());
    EXPECT_TRUE(p.rec.errors.isEmpty()) << p.rec.errors.join('\n').toStdString();
}

TEST_F(FullPicture, KeepsThePictureBoxsKeyboardCommands) {
    p.go(QStringLiteral("1 small"));
    p.form->ShowPictureButton->click();
    // The focus check and the key events below need the window to be active. The box must then
    // have the focus without being clicked.
    ASSERT_TRUE(QTest::qWaitForWindowActive(p.full.get()));
    ui::DBImage* box = p.full->DBImage;
    EXPECT_TRUE(box->hasFocus());
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(sameFormat(QGuiApplication::clipboard()->image()), small);
    // Cleared between the two shortcuts, so the picture left by Ctrl+C cannot make Ctrl+Insert
    // appear to work.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(box, Qt::Key_Insert, Qt::ControlModifier);
    EXPECT_EQ(sameFormat(QGuiApplication::clipboard()->image()), small);

    // Cut, then Esc takes it back before anything is posted.
    QTest::keyClick(box, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(p.form->VelloTable.state(), data::State::Edit);
    EXPECT_TRUE(box->picture().isNull());
    // The main window's box shows the same field, so the cut has to empty it too, before anything
    // is posted.
    EXPECT_TRUE(p.form->DBImage->picture().isNull());
    QTest::keyClick(box, Qt::Key_Escape);
    EXPECT_EQ(sameFormat(box->picture()), small);
    EXPECT_FALSE(p.form->VelloTable.FieldByName(QStringLiteral("Picture")).IsNull());

    // Shift+Delete cuts too; the next post removes the picture from the entry.
    QTest::keyClick(box, Qt::Key_Delete, Qt::ShiftModifier);
    p.form->VelloTable.Post();
    // An empty result means the entry was found and its picture is gone.
    EXPECT_EQ(p.storedPicture(QStringLiteral("1 small")), "");
    EXPECT_FALSE(p.form->ShowPictureButton->isEnabled());

    // Paste puts the clipboard's picture into the entry (Ctrl+V and Shift+Insert).
    p.go(QStringLiteral("2 none"));
    // The clipboard still holds the small picture from the copies and cuts above, and that is what
    // the last comparison expects.
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(p.form->VelloTable.state(), data::State::Edit);
    QTest::keyClick(box, Qt::Key_Escape);  // an entry that had none: back to none
    EXPECT_TRUE(p.form->VelloTable.FieldByName(QStringLiteral("Picture")).IsNull());
    // The Esc before this undid the first paste, so the picture stored by the Post can only come
    // from Shift+Insert.
    QTest::keyClick(box, Qt::Key_Insert, Qt::ShiftModifier);
    p.form->VelloTable.Post();
    // Compares decoded pixels, so the test does not require the pasted picture to be stored in the
    // very bytes the entry was first given.
    EXPECT_EQ(sameFormat(ui::decodePictureField(p.storedPicture(QStringLiteral("2 none")))), small);
    EXPECT_TRUE(p.rec.errors.isEmpty()) << p.rec.errors.join('\n').toStdString();
}

}  // namespace
