// The picture dialog: the preview and its kinds of picture, the invalid-file message, Save
// through the clipboard into the main window's picture box, Clear, and its failures.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QTest>

#include <filesystem>

#include "MediaFixture.h"
#include "media/Picture.h"
#include "media/PictureBox.h"
#include "platform/core/AsciiCase.h"
#include "platform/ui/BitmapFile.h"
#include "platform/ui/FileBoxes.h"

#include "platform/ui/PictureLimit.h"

using namespace media_test;
using namespace testing_support;
using media::Picture;
using testing_support::readFile;
using testing_support::writeFile;

namespace {

// Message boxes are compared as whole texts, with the program's name in front.
const QString kInvalid = QStringLiteral("Ruva: ") + kInvalidBitmapMessage;

// The dialog shows paths in lower case, and a temporary directory may have capitals in its name,
// so expected paths go through the same conversion.
QString lowerAsciiLettersOf(const std::string& path) {
    return plat::lowerAsciiLetters(QString::fromStdString(path));
}

// A small placeable metafile: a red rectangle on white, 1 x 0.5 inch.
std::string metafileBytes() {
    // Writes the low byte first, as metafiles need: 1440, which is 0x05A0, becomes A0 05.
    auto p16 = [](std::string& b, int v) {
        b.push_back(static_cast<char>(v & 0xFF));
        b.push_back(static_cast<char>((v >> 8) & 0xFF));
    };
    // The low word goes first as well, so the mark below starts with the bytes D7 CD C6 9A.
    auto p32 = [&](std::string& b, std::uint32_t v) {
        p16(b, static_cast<int>(v & 0xFFFF));
        p16(b, static_cast<int>(v >> 16));
    };
    std::string head;
    p32(head, 0x9AC6CDD7u);
    // A zero handle, then left, top, right, bottom and the units per inch. 1440 by 720 units at
    // 1440 an inch make 1 by 0.5 inch, which is 96 x 48 pixels at 96 dots an inch.
    for (int v : {0, 0, 0, 1440, 720, 1440}) p16(head, v);
    p32(head, 0);
    std::uint16_t sum = 0;
    // The checksum is the exclusive or of the ten 16-bit words written so far: 4 + 12 + 4 = 20
    // bytes. Without the casts to unsigned char, a byte such as 0x9A could be extended with its
    // sign and spoil the high half.
    for (int i = 0; i < 20; i += 2)
        sum ^= static_cast<std::uint16_t>(static_cast<unsigned char>(head[i]) |
                                          static_cast<unsigned char>(head[i + 1]) << 8);
    p16(head, sum);
    std::string recs;
    // A record's size is counted in words and includes its own head: two words for the size and
    // one for the function, hence the 3. Parameters are stored last one first, so the rectangle
    // below reads bottom, right, top, left.
    auto rec = [&](int fn, std::initializer_list<int> stored) {
        p32(recs, static_cast<std::uint32_t>(3 + stored.size()));
        p16(recs, fn);
        for (int v : stored) p16(recs, v);
    };
    rec(0x02FA, {5, 0, 0, 0, 0});  // a null pen
    // Selects by number. Objects are numbered in the order of their creation, so the pen is 0 and
    // the brush is 1; swapping the two creating records would swap the numbers.
    rec(0x012D, {0});
    // Style, low and high word of the colour, hatch. Red sits in the lowest byte of the colour, so
    // 0x00FF is pure red.
    rec(0x02FC, {0, 0x00FF, 0, 0});  // a solid red brush
    rec(0x012D, {1});
    rec(0x041B, {720, 1440, 0, 0});  // the whole frame
    // The record that ends the metafile: no parameters, 3 words long.
    rec(0x0000, {});
    std::string h;
    p16(h, 1);
    p16(h, 9);
    p16(h, 0x0300);
    // The size of header and records in words: the header is 9 words, and the records have two
    // bytes to a word.
    p32(h, static_cast<std::uint32_t>(9 + recs.size() / 2));
    // Two objects, the pen and the brush. The next field is the longest record in words, the pen's
    // 3 + 5 = 8. Both must be kept in step when records are added.
    p16(h, 2);
    p32(h, 8);
    p16(h, 0);
    return head + h + recs;
}

bool clipboardHasText() {
    const QMimeData* m = QGuiApplication::clipboard()->mimeData();
    // A clipboard without any data object counts as having no text.
    return m && m->hasText();
}

QImage iconImage() {
    QImage img(32, 32, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it is cleared first. The blue square covers 8 to 23
    // on both axes and leaves a transparent border.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.fillRect(8, 8, 16, 16, Qt::blue);
    return img;
}

// A run-length coded 8-bit bitmap of w x h pixels, all of one grey: a picture far larger in
// memory (one byte a pixel) than on disk. Without its pixels, only the headers and the end mark.
std::string rle8Bitmap(std::uint32_t w, std::uint32_t h, bool withPixels) {
    std::string pixels;
    if (withPixels)
        for (std::uint32_t y = 0; y < h; ++y) {
            for (std::uint32_t left = w; left > 0;) {
                // A run's length is stored in one byte. A line of 12000 pixels becomes 47 runs of
                // 255 and one of 15, that is 96 bytes and 2 for the end of the line, so the whole
                // file stays under 1.2 MB for 144 million pixels.
                const std::uint32_t run = std::min<std::uint32_t>(left, 255);
                pixels.push_back(static_cast<char>(run));
                // The palette index of the run: entry 1, the grey.
                pixels.push_back('\1');
                left -= run;
            }
            // The length is given because the text begins with a zero byte and would otherwise be
            // taken as empty.
            pixels += std::string("\0\0", 2);  // end of the line
        }
    pixels += std::string("\0\1", 2);  // end of the bitmap
    std::string b;
    auto p16 = [&b](std::uint32_t v) {
        b.push_back(static_cast<char>(v & 0xFF));
        b.push_back(static_cast<char>((v >> 8) & 0xFF));
    };
    auto p32 = [&p16](std::uint32_t v) {
        p16(v & 0xFFFF);
        p16(v >> 16);
    };
    // The two headers and a palette of two entries of four bytes: 62. It must agree with the
    // number of colours written below.
    const std::uint32_t offset = 14 + 40 + 2 * 4;
    b += "BM";
    p32(offset + static_cast<std::uint32_t>(pixels.size()));
    p32(0);
    p32(offset);
    p32(40);
    p32(w);
    p32(h);
    p16(1);
    p16(8);
    p32(1);  // BI_RLE8
    // Compressed pixels need their size stated, since it cannot be worked out from width and
    // height.
    p32(static_cast<std::uint32_t>(pixels.size()));
    p32(2835);
    p32(2835);
    p32(2);  // two colours
    p32(0);
    p32(0x000000);
    p32(0x808080);
    return b + pixels;
}

// The dialog over the stand-in main window, in a directory of pictures.
class PictureDialog : public ::testing::Test {
  protected:
    // The pictures are written and the current directory is set before the form is made, because
    // the file box takes its directory from the current one at that moment.
    void SetUp() override {
        root = parts.qfile("Pictures");
        std::filesystem::create_directories(parts.file("Pictures"));
        photo = coordinateImage(60, 40);
        writeFile(parts.file("Pictures/PHOTO.BMP"), imageFile(photo, "BMP"));
        writeFile(parts.file("Pictures/other.bmp"), imageFile(coordinateImage(20, 30), "BMP"));
        writeFile(parts.file("Pictures/icon.ico"), imageFile(iconImage(), "ICO"));
        writeFile(parts.file("Pictures/drawing.wmf"), metafileBytes());
        writeFile(parts.file("Pictures/readme.txt"), "words");
        writeFile(parts.file("Pictures/fake.bmp"), "this is not a bitmap at all");
        std::string cut = imageFile(photo, "BMP");
        // The headers stay whole and only pixels at the end are missing, so the file still looks
        // like a bitmap at its start.
        cut.resize(cut.size() - 500);
        writeFile(parts.file("Pictures/cut.bmp"), cut);
        QDir::setCurrent(root);
        form = std::make_unique<TPictureForm>(parts.window.get(), parts.descriptionBox,
                                              *parts.table, *parts.picture);
        // A known text on the clipboard lets the tests tell whether Save replaced it or emptied
        // it.
        QGuiApplication::clipboard()->setText(QStringLiteral("what the user copied"));
    }
    // The form works on the window, table and picture box held by parts, so it goes before them.
    void TearDown() override { form.reset(); }

    // Clicks the line as a user would, since a selection made by program raises no events. The
    // form must be shown first, because the list is not read before. A failed ASSERT leaves this
    // helper but not the test that called it.
    void selectFile(const QString& name) {
        const int i = static_cast<int>(form->FileBox->fileNames().indexOf(name));
        ASSERT_GE(i, 0) << name.toStdString();
        QTest::mouseClick(form->FileBox->viewport(), Qt::LeftButton, {},
                          form->FileBox->visualItemRect(form->FileBox->item(i)).center());
    }
    // Entry 1 follows the bitmap filter and lets the icon, the metafile and the text file be
    // selected.
    void allFiles() { form->FilterBox->setCurrentIndex(1); }
    // Decodes the bytes held in the table, so it is independent of what the form or the main
    // window shows.
    QImage storedPicture() {
        return ui::decodePictureField(parts.stored(QStringLiteral("Picture")));
    }

    StandInMainWindow parts;
    QString root;
    QImage photo;
    std::unique_ptr<TPictureForm> form;
};

TEST_F(PictureDialog, IsLaidOutAsDesigned) {
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Ruva - Picture"));
    EXPECT_EQ(form->size(), QSize(398, 232));
    EXPECT_EQ(form->Panel1->geometry(), QRect(316, 148, 77, 77));
    // One pixel is left on each side within the panel: 1 + 75 + 1 = 77.
    EXPECT_EQ(form->Image1->geometry(), QRect(1, 1, 75, 75));
    EXPECT_EQ(form->ClearButton->geometry(), QRect(316, 36, 77, 25));
    EXPECT_EQ(form->CloseButton->geometry(), QRect(316, 64, 77, 25));
    EXPECT_FALSE(form->SaveButton->isEnabled());
    EXPECT_TRUE(form->Image1->picture().isNull());
}

TEST_F(PictureDialog, TheFirstOpeningListsOnlyBitmaps) {
    form->show();
    EXPECT_EQ(form->FilterBox->currentText(), QStringLiteral("BitMap files (*.bmp)"));
    // PHOTO.BMP comes last because the order disregards case; the icon, the metafile and the text
    // file do not fit the mask.
    EXPECT_EQ(form->FileBox->fileNames(),
              (QStringList{"cut.bmp", "fake.bmp", "other.bmp", "PHOTO.BMP"}));
}

TEST_F(PictureDialog, SelectingABitmapPreviewsItAndFillsTheLowerCasedPath) {
    form->show();
    selectFile(QStringLiteral("PHOTO.BMP"));
    EXPECT_TRUE(parts.rec.boxes.isEmpty());
    EXPECT_EQ(form->FileToSaveBox->text(),
              plat::lowerAsciiLetters(root) + QStringLiteral("/photo.bmp"));
    EXPECT_TRUE(form->SaveButton->isEnabled());
    ASSERT_EQ(form->Image1->picture().kind(), Picture::Kind::Bitmap);
    // QImage compares the format along with the pixels, so the picture is brought to the format of
    // photo first.
    EXPECT_EQ(sameFormat(form->Image1->picture().toBitmap()), photo);
    // Stretched to the whole preview: its far corner shows the picture's far corner.
    const QImage shown = form->Image1->grab().toImage();
    EXPECT_EQ(shown.size(), QSize(75, 75));
    // Pixel 74 of 75 falls on column 74 x 60 / 75 = 59 and row 74 x 40 / 75 = 39 of the picture,
    // whose red and green hold just these numbers. The 4 leaves room for smoothing.
    EXPECT_NEAR(qRed(shown.pixel(74, 74)), 59, 4);
    EXPECT_NEAR(qGreen(shown.pixel(74, 74)), 39, 4);
}

TEST_F(PictureDialog, AFileThatIsNoPictureOfItsKindGivesTheMessageAndKeepsThePreview) {
    form->show();
    allFiles();
    selectFile(QStringLiteral("PHOTO.BMP"));
    // Three ways to fail: another extension, a bitmap's extension on other content, and a real
    // bitmap that has been cut. The record is cleared in each round, so each file must give
    // exactly one message.
    for (const char* name : {"readme.txt", "fake.bmp", "cut.bmp"}) {
        parts.rec.boxes.clear();
        selectFile(QLatin1String(name));
        EXPECT_EQ(parts.rec.boxes, QStringList{kInvalid}) << name;
        EXPECT_EQ(form->FileToSaveBox->text(),
                  plat::lowerAsciiLetters(root) + QLatin1Char('/') + QLatin1String(name));
        EXPECT_TRUE(form->SaveButton->isEnabled());
        EXPECT_EQ(sameFormat(form->Image1->picture().toBitmap()), photo) << name;
    }
    // Save then stores the picture still shown, which belongs to the file chosen before.
    form->SaveButton->click();
    EXPECT_EQ(sameFormat(storedPicture()), photo);
}

// 12000 x 12000 at one byte a pixel is past Qt's own 128 MB; 33000 x 33000 is past what this
// machine shows, and is refused before anything of it is decoded.
TEST_F(PictureDialog, ALargePicturePreviewsAndOneBeyondTheLimitIsCalledTooLargeNotInvalid) {
    std::filesystem::create_directories(parts.file("Pictures/Large"));
    writeFile(parts.file("Pictures/Large/large.bmp"), rle8Bitmap(12000, 12000, true));
    // The headers are enough here: a reader that went on to the pixels would find none and could
    // not give the message expected below.
    writeFile(parts.file("Pictures/Large/huge.bmp"), rle8Bitmap(33000, 33000, false));
    form->show();
    // The directory was created after the form, yet its files are found, since a change of
    // directory reads the list anew.
    form->FileBox->setDirectory(root + QStringLiteral("/Large"));
    selectFile(QStringLiteral("large.bmp"));
    EXPECT_TRUE(parts.rec.boxes.isEmpty()) << parts.rec.boxes.join('\n').toStdString();
    EXPECT_EQ(form->Image1->picture().naturalSize(), QSize(12000, 12000));

    selectFile(QStringLiteral("huge.bmp"));
    const std::string path = parts.file("Pictures/Large/huge.bmp");
    // The memory limit depends on the machine, so its figure is asked for and not written out. The
    // pixel counts come from the file's header.
    const QString expected = QString::fromStdString(
        "Ruva: The picture in the file " + path +
        " is too large to be shown: it has 33000 x 33000 pixels, and this computer shows pictures "
        "of up to 16384 pixels a side and " +
        std::to_string(ui::pictureLimitMiB()) + " MB.");
    EXPECT_EQ(parts.rec.boxes, QStringList{expected});
    EXPECT_EQ(form->Image1->picture().naturalSize(), QSize(12000, 12000));  // kept
    // The path moves on to the refused file although the preview does not.
    EXPECT_EQ(form->FileToSaveBox->text(), lowerAsciiLettersOf(path));
}

TEST_F(PictureDialog, SaveStoresAFreshBitmapOfThePreviewThroughTheClipboard) {
    form->show();
    selectFile(QStringLiteral("PHOTO.BMP"));
    form->SaveButton->click();
    EXPECT_TRUE(parts.rec.errors.isEmpty()) << parts.rec.errors.join('\n').toStdString();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(parts.table->state(), data::State::Browse);
    const std::string stored = parts.stored(QStringLiteral("Picture"));
    // Guards the reads below, which need at least the 54 bytes of the two headers.
    ASSERT_GE(stored.size(), 54u);
    EXPECT_EQ(stored.substr(0, 2), "BM");
    // Byte 28 is the low byte of the bits a pixel: 14 bytes of file header and 14 into the info
    // header.
    EXPECT_EQ(static_cast<int>(stored[28]), 24);  // encoded afresh, 24 bits a pixel
    EXPECT_EQ(sameFormat(storedPicture()), photo);
    EXPECT_EQ(sameFormat(parts.picture->picture()), photo);  // the main window shows it at once
    EXPECT_EQ(sameFormat(QGuiApplication::clipboard()->image()), photo);
    // The image has replaced the text that SetUp put there.
    EXPECT_FALSE(clipboardHasText());
}

TEST_F(PictureDialog, AnIconOrAMetafileIsStoredAsABitmapAtItsNaturalSize) {
    form->show();
    allFiles();
    selectFile(QStringLiteral("icon.ico"));
    EXPECT_TRUE(parts.rec.boxes.isEmpty());
    EXPECT_EQ(form->Image1->picture().kind(), Picture::Kind::Icon);
    form->SaveButton->click();
    EXPECT_TRUE(parts.rec.errors.isEmpty()) << parts.rec.errors.join('\n').toStdString();
    QImage icon = storedPicture();
    ASSERT_EQ(icon.size(), QSize(32, 32));
    // The mask drops the alpha byte, leaving red, green and blue. Pixel (16, 16) lies in the blue
    // square, (2, 2) in the transparent border.
    EXPECT_EQ(icon.pixel(16, 16) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(icon.pixel(2, 2) & 0xFFFFFF, 0xFFFFFFu);  // transparent parts are white

    // Save closed the form, but its filter is still the one for all files, so the metafile can be
    // selected without setting it again.
    form->show();
    selectFile(QStringLiteral("drawing.wmf"));
    EXPECT_TRUE(parts.rec.boxes.isEmpty());
    EXPECT_EQ(form->Image1->picture().kind(), Picture::Kind::Metafile);
    form->SaveButton->click();
    QImage drawing = storedPicture();
    // The metafile's 1 by 0.5 inch at 96 dots an inch.
    ASSERT_EQ(drawing.size(), QSize(96, 48));
    EXPECT_EQ(drawing.pixel(48, 24) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(sameFormat(parts.picture->picture()), sameFormat(drawing));
}

TEST_F(PictureDialog, SaveWithAnEmptyPreviewEmptiesTheClipboardAndPostsUnchanged) {
    form->show();
    // Typing a name is enough to enable Save. A click on a disabled button does nothing, so the
    // closed form below proves that it was enabled.
    form->FileToSaveBox->setText(QStringLiteral("typed.bmp"));
    form->SaveButton->click();
    EXPECT_TRUE(parts.rec.errors.isEmpty());
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(clipboardHasText());
    EXPECT_EQ(parts.stored(QStringLiteral("Picture")), "");
    EXPECT_EQ(parts.table->state(), data::State::Browse);
}

TEST_F(PictureDialog, ClearRemovesThePicture) {
    form->show();
    selectFile(QStringLiteral("PHOTO.BMP"));
    form->SaveButton->click();
    // Makes sure there is a picture to remove; otherwise the checks after Clear would pass without
    // it doing anything.
    ASSERT_FALSE(parts.table->FieldByName(QStringLiteral("Picture")).IsNull());
    form->show();
    form->ClearButton->click();
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(parts.table->FieldByName(QStringLiteral("Picture")).IsNull());
    EXPECT_EQ(parts.stored(QStringLiteral("Picture")), "");
    EXPECT_TRUE(parts.picture->picture().isNull());
}

TEST_F(PictureDialog, AnotherEntryGetsTheOldPreviewAtOnce) {
    // Adds a second entry beside Alpha. The index on the description is set before FindKey, which
    // then looks entries up by that text.
    parts.table->Insert();
    parts.table->FieldByName(QStringLiteral("Descriptio")).setText(QStringLiteral("Beta"));
    parts.table->Post();
    parts.table->setIndexName(QStringLiteral("Descriptio"));
    parts.table->FindKey(QStringLiteral("Alpha"));
    form->show();
    selectFile(QStringLiteral("PHOTO.BMP"));
    form->SaveButton->click();
    // No file is selected after this move: the form keeps its preview and path while closed, and
    // Save gives them to whichever entry is current.
    parts.table->FindKey(QStringLiteral("Beta"));
    form->show();
    EXPECT_EQ(form->PictureForBox->text(), QStringLiteral("Beta"));
    EXPECT_EQ(form->FileToSaveBox->text(),
              plat::lowerAsciiLetters(root) + QStringLiteral("/photo.bmp"));
    form->SaveButton->click();
    // Shows that the table still stands on Beta, so the picture read next is Beta's and not
    // Alpha's.
    EXPECT_EQ(parts.table->FieldByName(QStringLiteral("Descriptio")).Text(),
              QStringLiteral("Beta"));
    EXPECT_EQ(sameFormat(ui::decodePictureField(
                  parts.table->FieldByName(QStringLiteral("Picture")).blob())),
              photo);
}

TEST_F(PictureDialog, OnAnEmptyTableAndWithAPendingEntrySaveStoresThatEntryWithThePicture) {
    // Deletes the entry the table starts with, so that Save finds none and has to create one, with
    // an empty description.
    parts.table->First();
    parts.table->Delete();
    form->show();
    selectFile(QStringLiteral("other.bmp"));
    form->SaveButton->click();
    EXPECT_TRUE(parts.rec.errors.isEmpty()) << parts.rec.errors.join('\n').toStdString();
    EXPECT_EQ(parts.table->RecordCount(), 1);
    EXPECT_EQ(parts.table->FieldByName(QStringLiteral("Descriptio")).Text(), QString());

    // The entry is left unposted, with its description typed in the main window's box and not yet
    // stored.
    parts.table->Insert();
    parts.descriptionBox->setFocus();
    QTest::keyClicks(parts.descriptionBox, QStringLiteral("Pending"));
    form->show();
    form->ClearButton->click();  // Clear stores the pending entry too, without a picture
    EXPECT_EQ(parts.storedCount(), 2);
    parts.table->setIndexName(QStringLiteral("Descriptio"));
    // Finding the entry by the typed text proves that the text was stored along with it.
    ASSERT_TRUE(parts.table->FindKey(QStringLiteral("Pending")));
    EXPECT_TRUE(parts.table->FieldByName(QStringLiteral("Picture")).IsNull());
}

TEST_F(PictureDialog, APaletteBitmapIsStoredEncodedAfresh) {
    QImage indexed = photo.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
    const std::string file = imageFile(indexed, "BMP");
    // Checks the premise: the file on disk really has 8 bits a pixel, so the 24 found below must
    // come from encoding it again.
    ASSERT_EQ(static_cast<int>(file[28]), 8);
    writeFile(parts.file("Pictures/indexed.bmp"), file);
    form->show();
    form->FileBox->Update();
    selectFile(QStringLiteral("indexed.bmp"));
    form->SaveButton->click();
    const std::string stored = parts.stored(QStringLiteral("Picture"));
    ASSERT_GE(stored.size(), 54u);
    EXPECT_TRUE(stored != file);
    EXPECT_EQ(static_cast<int>(stored[28]), 24);
    // Compared with the indexed picture and not with photo, because the reduction to a palette has
    // changed the colours.
    EXPECT_EQ(sameFormat(ui::decodePictureField(stored)), sameFormat(indexed));
}

TEST(PictureKinds, TheExtensionChoosesTheKindAndUnknownOnesFail) {
    testing_support::TempDir dir;
    writeFile(dir.file("a.BmP"), imageFile(coordinateImage(4, 4), "BMP"));
    // This file and noext hold valid bitmap bytes, so their refusal shows that the extension
    // decides and not the content.
    writeFile(dir.file("a.jpeg"), imageFile(coordinateImage(4, 4), "BMP"));
    writeFile(dir.file("noext"), imageFile(coordinateImage(4, 4), "BMP"));
    writeFile(dir.file("a.png"), imageFile(coordinateImage(4, 4), "PNG"));
    EXPECT_EQ(Picture::load(QString::fromStdString(dir.file("a.BmP"))).kind(),
              Picture::Kind::Bitmap);
    for (const char* name : {"a.jpeg", "noext", "a.png"})
        EXPECT_THROW(Picture::load(QString::fromStdString(dir.file(name))), plat::Error) << name;
    // That this load throws is settled by the loop above; it is repeated to read the message.
    try {
        Picture::load(QString::fromStdString(dir.file("a.png")));
    } catch (const plat::Error& e) {
        EXPECT_STREQ(e.what(), "Unknown picture file extension (.png)");
    }
    // The extension is a known one, so here the failure comes from the missing file.
    EXPECT_THROW(Picture::load(QString::fromStdString(dir.file("missing.bmp"))), plat::Error);
}

TEST(PictureKinds, AWholeBitmapIsToldFromACutOne) {
    const QByteArray whole = QByteArray::fromStdString(imageFile(coordinateImage(10, 10), "BMP"));
    // Only the headers are passed on, together with the size of the whole file, so the answer
    // rests on comparing the two without reading pixels.
    const QByteArray head = whole.left(ui::kBitmapHeadersSize);
    EXPECT_TRUE(ui::isWholeBitmapFile(head, whole.size()));
    EXPECT_FALSE(ui::isWholeBitmapFile(head, whole.size() - 1));
    // Twenty bytes stop 6 bytes into the info header, too few to hold the dimensions.
    EXPECT_FALSE(ui::isWholeBitmapFile(whole.left(20), 20));
    // The size given is the true length of the text, 36, but the "BM" mark is missing.
    EXPECT_FALSE(ui::isWholeBitmapFile(QByteArray("PK not a bitmap, long enough to read"), 36));
}

}  // namespace
