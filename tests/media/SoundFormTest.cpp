// The sound dialog: opening and placement, the linked browsing boxes in a real directory tree,
// Play, Save, Clear and Cancel on a real entry table, and its failures.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>

#include "MediaFixture.h"
#include "media/Placement.h"
#include "media/Sound.h"
#include "platform/core/AsciiCase.h"
#include "platform/ui/FileBoxes.h"

using namespace media_test;
using namespace testing_support;
using plat::lowerAsciiLetters;
using testing_support::writeFile;

namespace {

// The control the Tab key moves to from w once all are enabled (parts of w itself are passed).
QWidget* nextFocusable(QWidget* w) {
    // Qt keeps the focus chain circular, so the walk ends when it comes back to w, even if nothing
    // else takes the Tab key. Only the focus policy is tested and not the enabled state, because
    // Save and Play are disabled in a fresh dialog and would otherwise drop out of the cycle.
    for (QWidget* n = w->nextInFocusChain(); n != w; n = n->nextInFocusChain())
        if ((n->focusPolicy() & Qt::TabFocus) && !w->isAncestorOf(n))
            return n;
    return nullptr;
}

// The dialog over the stand-in main window, in a tree of sounds: Sounds/SONG.WAV,
// Sounds/quiet.wav, Sounds/notes.txt, Sounds/More/other.wav.
class SoundDialog : public ::testing::Test {
  protected:
    // The tree is written and made the current directory before the dialog is built, since the
    // tests expect its boxes to list that tree on the first opening. The current directory belongs
    // to the whole process, and names typed without a directory are looked up in it.
    void SetUp() override {
        root = parts.qfile("Sounds");
        std::filesystem::create_directories(parts.file("Sounds/More"));
        // Kept in the fixture so that a test can compare the stored blob byte for byte. The other
        // wave files hold different sounds, so the blob also tells which file was read.
        song = wavBytes({{440, 0.2}});
        writeFile(parts.file("Sounds/SONG.WAV"), song);
        writeFile(parts.file("Sounds/quiet.wav"), wavBytes({{880, 0.1}}, 0.1));
        writeFile(parts.file("Sounds/notes.txt"), "not a sound");
        writeFile(parts.file("Sounds/More/other.wav"), wavBytes({{220, 0.1}}));
        QDir::setCurrent(root);
        form = std::make_unique<TSoundForm>(parts.window.get(), parts.descriptionBox, *parts.table,
                                            parts.player);
    }
    // The dialog was built on the window, table and player in parts, so it has to go while they
    // still exist.
    void TearDown() override { form.reset(); }

    // Finds the row by its exact spelling and clicks the viewport, which is where an item view
    // takes its mouse events. A failed ASSERT leaves only this helper, so the calling test carries
    // on without the selection.
    void selectFile(const QString& name) {
        const QStringList names = form->FileBox->fileNames();
        const int i = static_cast<int>(names.indexOf(name));
        ASSERT_GE(i, 0) << name.toStdString();
        QTest::mouseClick(form->FileBox->viewport(), Qt::LeftButton, {},
                          form->FileBox->visualItemRect(form->FileBox->item(i)).center());
        ASSERT_EQ(form->FileBox->ItemIndex(), i);
    }

    StandInMainWindow parts;
    QString root;
    std::string song;
    std::unique_ptr<TSoundForm> form;
};

// The dialog is never shown here, so these are the values its construction leaves. PictureForBox
// still holds its own name as text; an opening replaces that with the entry's description.
TEST_F(SoundDialog, IsLaidOutAsDesigned) {
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Ruva - Sound"));
    EXPECT_EQ(form->size(), QSize(398, 235));
    EXPECT_EQ(form->Label1->text(), QStringLiteral("Sound file to save:"));
    EXPECT_EQ(form->Label2->text(), QStringLiteral("Picture for:"));
    EXPECT_EQ(form->Label3->buddy(), form->FileBox);
    EXPECT_EQ(form->Label5->buddy(), form->DirectoryBox);
    EXPECT_EQ(form->PictureForBox->text(), QStringLiteral("PictureForBox"));
    EXPECT_FALSE(form->PictureForBox->isEnabled());
    EXPECT_FALSE(form->SaveButton->isEnabled());
    EXPECT_FALSE(form->PlayButton->isEnabled());
    for (QPushButton* b :
         {form->SaveButton, form->PlayButton, form->ClearButton, form->CloseButton}) {
        // Push buttons in a QDialog are auto-default unless told otherwise, and the Return key
        // would then press one of them.
        EXPECT_FALSE(b->autoDefault());
        EXPECT_TRUE(b->font().bold());
    }
    EXPECT_EQ(form->FileBox->geometry(), QRect(8, 84, 145, 97));
    EXPECT_EQ(form->CloseButton->geometry(), QRect(316, 92, 77, 25));
    // The Tab key's cycle.
    const QList<QWidget*> cycle{form->FileBox,     form->DirectoryBox, form->FilterBox,
                                form->DriveBox,    form->SaveButton,   form->PlayButton,
                                form->ClearButton, form->CloseButton,  form->FileToSaveBox};
    // Nine controls give eight neighbouring pairs; the step from the last control back to the
    // first is not among them.
    for (int i = 0; i + 1 < cycle.size(); ++i)
        EXPECT_EQ(nextFocusable(cycle[i]), cycle[i + 1]) << i;
}

TEST_F(SoundDialog, TheFirstOpeningListsOnlyTheWaveFilesOfTheCurrentDirectory) {
    form->show();
    EXPECT_EQ(form->FilterBox->currentText(), QStringLiteral("Wave files (*.wav)"));
    // Two rules show here: the filter *.wav also matches SONG.WAV, and the order ignores case,
    // since in byte order the capital S would come before the small q.
    EXPECT_EQ(form->FileBox->fileNames(), (QStringList{"quiet.wav", "SONG.WAV"}));
    EXPECT_EQ(form->FileBox->Directory(), root);
    EXPECT_EQ(form->DirectoryBox->Directory(), root);
    EXPECT_EQ(form->FileBox->ItemIndex(), -1);
    form->FilterBox->setCurrentIndex(1);  // All files: the filter box's change handler
    EXPECT_EQ(form->FileBox->fileNames(), (QStringList{"notes.txt", "quiet.wav", "SONG.WAV"}));
}

TEST_F(SoundDialog, SelectingAFileFillsItsLowerCasedPathAndEmptyingTheBoxDisablesSaveAndPlay) {
    form->show();
    selectFile(QStringLiteral("SONG.WAV"));
    // The whole path is lower-cased, directories included, so Sounds/SONG.WAV becomes
    // sounds/song.wav. Where file names are case-sensitive, this text need not name an existing
    // file, and Save has to find the real one.
    EXPECT_EQ(form->FileToSaveBox->text(), lowerAsciiLetters(root) + QStringLiteral("/song.wav"));
    EXPECT_TRUE(form->SaveButton->isEnabled());
    EXPECT_TRUE(form->PlayButton->isEnabled());
    // This change comes from code and not from the keyboard, so the buttons must follow every
    // change of the text and not just typing.
    form->FileToSaveBox->clear();
    EXPECT_FALSE(form->SaveButton->isEnabled());
    EXPECT_FALSE(form->PlayButton->isEnabled());
    QTest::keyClicks(form->FileToSaveBox, QStringLiteral("quiet.wav"));  // typing is enough
    EXPECT_TRUE(form->SaveButton->isEnabled());
    EXPECT_TRUE(form->PlayButton->isEnabled());
}

TEST_F(SoundDialog, OpeningADirectoryListsItsFilesAndMakesItTheProgramsDirectory) {
    form->show();
    const int more = static_cast<int>(form->DirectoryBox->count()) - 1;  // the only subdirectory
    ASSERT_EQ(form->DirectoryBox->directoryAt(more), root + QStringLiteral("/More"));
    // Worked out once before either click, so that both land on the same row.
    const QPoint at = form->DirectoryBox->visualItemRect(form->DirectoryBox->item(more)).center();
    QTest::mouseClick(form->DirectoryBox->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(form->DirectoryBox->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(form->FileBox->Directory(), root + QStringLiteral("/More"));
    EXPECT_EQ(form->FileBox->fileNames(), QStringList{"other.wav"});
    EXPECT_EQ(QDir::currentPath(), root + QStringLiteral("/More"));
    // The drive box's change moves the directory box only when the drive differs.
    form->DriveBoxChange();
    EXPECT_EQ(form->DirectoryBox->Directory(), root + QStringLiteral("/More"));
}

// The directory "Sounds" has a capital: the lower-cased path still finds the file.
TEST_F(SoundDialog, SaveStoresTheFilesBytesPostsAndCloses) {
    form->show();
    selectFile(QStringLiteral("SONG.WAV"));
    form->SaveButton->click();
    EXPECT_TRUE(parts.rec.errors.isEmpty()) << parts.rec.errors.join('\n').toStdString();
    EXPECT_FALSE(form->isVisible());
    // Browse shows that the edit was posted. The description next to the sound must come through
    // unchanged.
    EXPECT_EQ(parts.table->state(), data::State::Browse);
    EXPECT_EQ(parts.stored(QStringLiteral("Sound")), song);
    EXPECT_EQ(parts.stored(QStringLiteral("Descriptio")), "Alpha");
}

// Both names lower-case to song.wav, so the text alone cannot tell them apart and the selected row
// has to decide. The other file holds plain words, which makes a wrong pick visible in the stored
// bytes.
TEST_F(SoundDialog, TheLowerCasedNameStillMeansTheSelectedFileBesideOnesDifferingInCase) {
    writeFile(parts.file("Sounds/Song.wav"), "the other one");
    form->show();
    // Guards the premise: SONG.WAV, Song.wav and quiet.wav must be three separate files, which
    // needs a file system that tells case apart.
    ASSERT_EQ(form->FileBox->fileNames().size(), 3);
    selectFile(QStringLiteral("SONG.WAV"));
    form->SaveButton->click();
    EXPECT_EQ(parts.stored(QStringLiteral("Sound")), song);
    form->show();
    form->FileToSaveBox->setText(lowerAsciiLetters(root) + QStringLiteral("/quiet.wav"));
    form->SaveButton->click();  // typed, not selected: the file of that name in any case
    EXPECT_EQ(parts.stored(QStringLiteral("Sound")),
              testing_support::readFile(parts.file("Sounds/quiet.wav")));
}

TEST_F(SoundDialog, ANameWithoutADirectoryIsFoundInTheCurrentDirectory) {
    form->show();
    // Save copies the bytes without decoding them, so a text file is stored as it is. Play, in
    // contrast, refuses what is not a WAV.
    form->FileToSaveBox->setText(QStringLiteral("notes.txt"));  // any file, any format
    form->SaveButton->click();
    EXPECT_EQ(parts.stored(QStringLiteral("Sound")), "not a sound");
}

TEST_F(SoundDialog, SaveOfANameThatCannotBeOpenedLeavesTheTableEditingAndTheDialogOpen) {
    form->show();
    form->FileToSaveBox->setText(QStringLiteral("missing.wav"));
    form->SaveButton->click();
    // The message quotes the name as it was typed, without a directory added.
    EXPECT_EQ(parts.rec.errors, QStringList{"Cannot open file missing.wav"});
    EXPECT_TRUE(form->isVisible());
    // The table is already in Edit when the file fails to open, and the failure does not undo
    // that. The pending edit is given up below before the stored value is checked.
    EXPECT_EQ(parts.table->state(), data::State::Edit);
    parts.table->Cancel();
    EXPECT_EQ(parts.stored(QStringLiteral("Sound")), "");
}

TEST_F(SoundDialog, ClearEmptiesTheSoundPostsAndCloses) {
    form->show();
    // The entry starts without a sound, so one is saved first to give Clear something to remove.
    selectFile(QStringLiteral("SONG.WAV"));
    form->SaveButton->click();
    form->show();
    form->ClearButton->click();
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(parts.table->FieldByName(QStringLiteral("Sound")).IsNull());
    EXPECT_EQ(parts.stored(QStringLiteral("Sound")), "");
    form->show();
    form->ClearButton->click();  // on an entry without a sound: posted unchanged
    EXPECT_TRUE(parts.rec.errors.isEmpty());
    // Clearing twice posted to the same entry and added none.
    EXPECT_EQ(parts.storedCount(), 1);
}

TEST_F(SoundDialog, CancelAndEscCloseWithoutChangingAnything) {
    form->show();
    selectFile(QStringLiteral("SONG.WAV"));
    form->CloseButton->click();
    EXPECT_FALSE(form->isVisible());
    form->show();
    QTest::keyClick(form->FileToSaveBox, Qt::Key_Escape);
    EXPECT_FALSE(form->isVisible());
    QTest::keyClick(form->FileToSaveBox, Qt::Key_Return);  // no default button
    // A file was selected and the dialog closed without Save, so selecting alone must not put the
    // table into Edit.
    EXPECT_EQ(parts.table->state(), data::State::Browse);
    EXPECT_EQ(parts.stored(QStringLiteral("Sound")), "");
}

TEST_F(SoundDialog, EveryOpeningIsPlacedAndNamesTheEntryButKeepsTheFileName) {
    bool checked = false;
    // ShowModal blocks until the dialog closes, so the checks are queued beforehand and run inside
    // its event loop. They use EXPECT and not ASSERT, so a failed check still reaches the click on
    // Close that lets ShowModal return. The checked flag proves that they ran at all.
    QTimer::singleShot(0, form.get(), [&] {
        // The expected point comes from the placement function itself, so this tests that the
        // dialog applies it, frame included, and not its arithmetic.
        const QPoint expected = media::placement(100, 50, 600, 450, ui::frameWidth(form.get()),
                                                 ui::frameHeight(form.get()));
        EXPECT_EQ(ui::frameLeft(form.get()), expected.x());
        EXPECT_EQ(ui::frameTop(form.get()), expected.y());
        EXPECT_EQ(form->PictureForBox->text(), QStringLiteral("Alpha"));
        EXPECT_TRUE(form->isModal());
        selectFile(QStringLiteral("SONG.WAV"));
        checked = true;
        form->CloseButton->click();
    });
    form->ShowModal();
    ASSERT_TRUE(checked);
    parts.descriptionBox->setFocus();
    // The new text stays a pending edit, so the second opening must take the name from the
    // description box and not from the stored entry, which still says Alpha.
    parts.table->Edit();
    parts.descriptionBox->setText(QStringLiteral("typed, not saved"));
    checked = false;
    QTimer::singleShot(0, form.get(), [&] {
        EXPECT_EQ(form->PictureForBox->text(), QStringLiteral("typed, not saved"));
        EXPECT_EQ(form->FileToSaveBox->text(),
                  lowerAsciiLetters(root) + QStringLiteral("/song.wav"));
        EXPECT_TRUE(form->SaveButton->isEnabled());
        // Row 0 is quiet.wav and row 1 is SONG.WAV, so the selection from the first opening has
        // survived along with the text.
        EXPECT_EQ(form->FileBox->ItemIndex(), 1);
        checked = true;
        form->CloseButton->click();
    });
    form->ShowModal();
    EXPECT_TRUE(checked);
}

TEST_F(SoundDialog, PlayOfADamagedWaveFileSaysWhatIsWrongAndChangesNothing) {
    static const char kBroken[] = "RIFF\x10\x00\x00\x00WAVEjunkjunkjunk";
    // The explicit length keeps the zero bytes, at the first of which a plain C string would end,
    // and drops the terminator. The size field says 16, which fits the 4 bytes of WAVE plus 12 of
    // junk, so the outer header agrees with itself but no format or data chunk follows.
    writeFile(parts.file("Sounds/broken.wav"), std::string(kBroken, sizeof kBroken - 1));
    form->show();
    form->FileToSaveBox->setText(QStringLiteral("broken.wav"));
    form->PlayButton->click();
    ASSERT_EQ(parts.rec.errors.size(), 1);
    EXPECT_TRUE(
        parts.rec.errors[0].contains(QStringLiteral("is not a WAV sound file, or it is damaged")))
        << parts.rec.errors[0].toStdString();
    EXPECT_FALSE(parts.player.isOpen());
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(parts.table->state(), data::State::Browse);
}

TEST_F(SoundDialog, SaveOnAnEmptyTableCreatesAnEntryHoldingOnlyTheSound) {
    parts.table->First();
    // Removes the fixture's only entry, so Save has no record to edit and must insert one.
    parts.table->Delete();
    ASSERT_EQ(parts.table->RecordCount(), 0);
    form->show();
    selectFile(QStringLiteral("SONG.WAV"));
    form->SaveButton->click();
    EXPECT_TRUE(parts.rec.errors.isEmpty()) << parts.rec.errors.join('\n').toStdString();
    EXPECT_EQ(parts.table->RecordCount(), 1);
    EXPECT_EQ(parts.table->FieldByName(QStringLiteral("Descriptio")).Text(), QString());
    EXPECT_EQ(parts.table->FieldByName(QStringLiteral("Sound")).blob(), song);
}

TEST_F(SoundDialog, SaveWithANewEntryPendingStoresItTogetherWithTheSound) {
    // The table now holds an unposted new record and the description exists only as typed text.
    // Save must post both in one record instead of starting another edit.
    parts.table->Insert();
    parts.descriptionBox->setFocus();
    QTest::keyClicks(parts.descriptionBox, QStringLiteral("Brand new"));
    form->show();
    selectFile(QStringLiteral("quiet.wav"));
    form->SaveButton->click();
    EXPECT_TRUE(parts.rec.errors.isEmpty()) << parts.rec.errors.join('\n').toStdString();
    EXPECT_EQ(parts.storedCount(), 2);
    // FindKey searches by the current index, so the description index is chosen first.
    parts.table->setIndexName(QStringLiteral("Descriptio"));
    ASSERT_TRUE(parts.table->FindKey(QStringLiteral("Brand new")));
    EXPECT_EQ(parts.table->FieldByName(QStringLiteral("Sound")).blob(),
              testing_support::readFile(parts.file("Sounds/quiet.wav")));
}

}  // namespace
