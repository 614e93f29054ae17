// The picture box over the entry table's picture field, and the bytes a picture field holds.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <cstdint>

#include "UiFixture.h"
#include "platform/ui/BitmapFile.h"
#include "platform/ui/DataControls.h"

using namespace ui_test;

namespace {

// The field that the table fixtures and the picture boxes below have in common.
const QString kPicture = QStringLiteral("Picture");

// A small picture whose every pixel differs, of a width that needs row padding.
QImage samplePicture(int w = 5, int h = 3) {
    QImage img(w, h, QImage::Format_RGB32);
    // Pixel (4, 2) gets red 167, green 123 and blue 42. Each channel follows its own formula, so
    // swapped colours, rows or columns show up in a comparison. The values stay within 255 up to 7
    // x 5, the largest size used here.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.setPixel(x, y, qRgb(40 * x + 7, 60 * y + 3, 10 * x + y));
    return img;
}

// Compares colours only: the mask drops the alpha byte, which differs between formats with and
// without transparency. Sizes are compared first so that both pictures can be read at the same
// positions. Two null pictures count as equal, so a test that needs a picture to be there must
// check for null separately.
bool samePixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size())
        return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if ((a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF))
                return false;
    return true;
}

// Reads four bytes with the lowest first, starting from the highest: 66 00 00 00 gives 0x66, which
// is 102. The cast to unsigned char keeps bytes from 0x80 up from being sign-extended over the
// others. The caller makes sure that four bytes are there.
std::uint32_t le32(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
    return v;
}
std::uint16_t le16(const std::string& b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                      static_cast<unsigned char>(b[at + 1]) << 8);
}

// Encodes with Qt's own writer, for formats that the platform code does not write itself.
std::string encoded(const QImage& img, const char* format) {
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, format);
    return bytes.toStdString();
}

// Puts eight bytes before the body: four fixed ones and the length, lowest byte first. The length
// is passed in and not taken from the body, so that a test can build a header that does not match.
std::string withHeader(const std::string& body, std::uint32_t length) {
    std::string h = {'\x01', '\x00', '\x01', '\x00'};
    for (int i = 0; i < 4; ++i) h.push_back(static_cast<char>((length >> (8 * i)) & 0xFF));
    return h + body;
}

TEST(EncodeBitmapFile, WritesAStandard24BitBottomUpBmp) {
    const QImage img = samplePicture();
    const std::string b = ui::encodeBitmapFile(img);
    const std::uint32_t rowBytes = 16;  // 5 pixels * 3 bytes, padded to 4
    // The two BMP headers take 14 + 40 = 54 bytes and the three rows 48, so the file has 102
    // bytes. The size is asserted first because the reads below use fixed offsets.
    ASSERT_EQ(b.size(), 54u + rowBytes * 3);
    EXPECT_EQ(b.substr(0, 2), "BM");
    EXPECT_EQ(le32(b, 2), b.size());
    // Offset 10 holds where the pixels start. From 14 on comes the info header: its own size,
    // width, height, planes, bits per pixel, compression (0 for none) and the size of the pixel
    // data.
    EXPECT_EQ(le32(b, 10), 54u);
    EXPECT_EQ(le32(b, 14), 40u);
    EXPECT_EQ(le32(b, 18), 5u);
    EXPECT_EQ(le32(b, 22), 3u);  // positive height: bottom row first
    EXPECT_EQ(le16(b, 26), 1);
    EXPECT_EQ(le16(b, 28), 24);
    EXPECT_EQ(le32(b, 30), 0u);
    EXPECT_EQ(le32(b, 34), rowBytes * 3);
    // First stored pixel: bottom-left, blue green red.
    const QRgb bl = img.pixel(0, 2);
    // The sample's pixel (0, 2) has red 7, green 123 and blue 2, so the bytes here are 2, 123, 7.
    EXPECT_EQ(static_cast<unsigned char>(b[54]), qBlue(bl));
    EXPECT_EQ(static_cast<unsigned char>(b[55]), qGreen(bl));
    EXPECT_EQ(static_cast<unsigned char>(b[56]), qRed(bl));
    EXPECT_EQ(b.substr(54 + 15, 1), std::string(1, '\0'));  // padding

    // Qt's reader judges the file independently of the platform's own decoder.
    QImage back;
    ASSERT_TRUE(back.loadFromData(QByteArray::fromStdString(b), "BMP"));
    EXPECT_TRUE(samePixels(back, img));
}

// The clear pixel is stored as black with alpha 0. Dropping the alpha without blending would turn
// it black, so the test tells the two ways apart.
TEST(EncodeBitmapFile, TransparentPartsBecomeWhite) {
    QImage img(2, 1, QImage::Format_ARGB32);
    img.setPixel(0, 0, qRgba(0, 0, 0, 0));
    img.setPixel(1, 0, qRgba(10, 20, 30, 255));
    const QImage back = ui::decodePictureField(ui::encodeBitmapFile(img));
    ASSERT_EQ(back.size(), QSize(2, 1));
    EXPECT_EQ(back.pixel(0, 0) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(back.pixel(1, 0) & 0xFFFFFF, qRgb(10, 20, 30) & 0xFFFFFFu);
}

// Pictures of every pixel format are encoded a row at a time: each row as the whole picture
// converted (transparent parts over white) would give it.
TEST(EncodeBitmapFile, EveryPixelFormatGivesThePixelsOfThePictureOverWhite) {
    QImage argb(7, 5, QImage::Format_ARGB32);
    // Column 3 is half transparent and the rest opaque, so blending is tested with an alpha
    // between the extremes.
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            argb.setPixel(x, y, qRgba(x * 36, y * 60, (x ^ y) * 30, x == 3 ? 128 : 255));
    const QImage opaque = samplePicture(7, 5);
    const std::pair<QImage, QImage::Format> cases[] = {
        {opaque, QImage::Format_RGB32}, {opaque, QImage::Format_RGB888},
        {opaque, QImage::Format_RGB16}, {opaque, QImage::Format_Indexed8},
        {argb, QImage::Format_ARGB32},  {argb, QImage::Format_ARGB32_Premultiplied},
    };
    for (const auto& [picture, format] : cases) {
        SCOPED_TRACE(static_cast<int>(format));
        // The expected picture is built from the converted image, not from the source: 16-bit and
        // indexed formats may lose colour in the conversion, and that loss is not the encoder's.
        const QImage img = picture.convertToFormat(format);
        QImage expected(img.size(), QImage::Format_RGB32);
        expected.fill(Qt::white);
        // The painter is a temporary that ends with this statement, so nothing is still painting
        // on the picture when it is compared.
        QPainter(&expected).drawImage(0, 0, img);
        const QImage back = ui::decodePictureField(ui::encodeBitmapFile(img));
        EXPECT_TRUE(samePixels(back, expected));
    }
}

// The rows of a bitmap file turned top-down (a negative height), as some writers store them.
std::string topDown(std::string bmp, int w, int h) {
    // Rounds the row up to a multiple of four bytes: for width 5, 15 + 3 = 18, divided by 4 gives
    // 4, times 4 gives 16.
    const std::size_t row = (static_cast<std::size_t>(w) * 3 + 3) / 4 * 4;
    std::string pixels;
    // The stored rows run from bottom to top, so taking them from the last to the first puts the
    // top row first. Each row is moved whole, padding included.
    for (int y = h - 1; y >= 0; --y)
        pixels += bmp.substr(54 + static_cast<std::size_t>(y) * row, row);
    // A height of 3 becomes -3, stored as FD FF FF FF in the height field at offset 22.
    const auto negative = static_cast<std::uint32_t>(-h);
    for (int i = 0; i < 4; ++i) bmp[22 + i] = static_cast<char>((negative >> (8 * i)) & 0xFF);
    return bmp.substr(0, 54) + pixels;
}

// A 24-bit bitmap is read three bytes a pixel, with the pixels and resolution Qt's own reader
// gives, whatever the row padding and row order.
TEST(DecodePictureField, A24BitBitmapIsReadThreeBytesAPixelAsQtReadsIt) {
    // The widths 1 to 5 need 1, 2, 3, 0 and 1 bytes of row padding, which covers every possible
    // amount.
    for (const QSize size : {QSize(1, 1), QSize(2, 3), QSize(3, 2), QSize(4, 4), QSize(5, 3)}) {
        QImage img = samplePicture(size.width(), size.height());
        // The two resolutions differ, so exchanging them would be noticed.
        img.setDotsPerMeterX(3000);
        img.setDotsPerMeterY(4000);
        const std::string bottomUp = ui::encodeBitmapFile(img);
        for (const std::string& bytes :
             {bottomUp, topDown(bottomUp, size.width(), size.height())}) {
            SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()) +
                         (bytes == bottomUp ? " bottom-up" : " top-down"));
            const QImage qt = QImage::fromData(QByteArray::fromStdString(bytes), "BMP");
            ASSERT_FALSE(qt.isNull());
            const QImage ours = ui::decodePictureField(bytes);
            EXPECT_EQ(ours.format(), QImage::Format_RGB888);
            EXPECT_TRUE(samePixels(ours, qt));
            EXPECT_TRUE(samePixels(ours, img));
            EXPECT_EQ(ours.dotsPerMeterX(), qt.dotsPerMeterX());
            EXPECT_EQ(ours.dotsPerMeterY(), qt.dotsPerMeterY());
            // Encoding again gives the bottom-up file byte for byte, whichever row order was read.
            // This also shows that the resolution survives the round trip.
            EXPECT_TRUE(ui::encodeBitmapFile(ours) == bottomUp);
        }
    }
}

// Another program must read what we write: ImageMagick, when it is installed.
TEST(EncodeBitmapFile, ImageMagickReadsTheSamePixels) {
    const QString convert = QStandardPaths::findExecutable(QStringLiteral("convert"));
    if (convert.isEmpty())
        GTEST_SKIP() << "ImageMagick's convert is not installed; the outside reader is not tried";
    testing_support::TempDir dir;
    const QImage img = samplePicture();
    testing_support::writeFile(dir.file("p.bmp"), ui::encodeBitmapFile(img));
    QProcess p;
    // The ppm: prefix tells convert which format to write, and PPM is simple enough to be read
    // back without the BMP code.
    p.start(convert, {QString::fromStdString(dir.file("p.bmp")),
                      QString::fromStdString("ppm:" + dir.file("p.ppm"))});
    ASSERT_TRUE(p.waitForFinished(30000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    QImage back;
    ASSERT_TRUE(back.load(QString::fromStdString(dir.file("p.ppm")), "PPM"));
    EXPECT_TRUE(samePixels(back, img));
}

// A bitmap is accepted bare or behind the 8-byte header, a PNG only behind it. The length in the
// header must match what follows: one byte too many is enough to refuse the picture. Whatever is
// refused comes back as a null image, not as an exception.
TEST(DecodePictureField, Forms) {
    const QImage img = samplePicture(4, 4);
    const std::string bmp = ui::encodeBitmapFile(img);
    const std::string png = encoded(img, "PNG");
    struct Case {
        const char* name;
        std::string bytes;
        bool decodes;
    } cases[] = {
        {"bmp", bmp, true},
        {"header+bmp", withHeader(bmp, static_cast<std::uint32_t>(bmp.size())), true},
        {"header+png", withHeader(png, static_cast<std::uint32_t>(png.size())), true},
        {"header with a wrong length", withHeader(bmp, static_cast<std::uint32_t>(bmp.size() + 1)),
         false},
        {"png without header", png, false},
        {"empty", "", false},
        {"truncated bmp", bmp.substr(0, 30), false},
        {"text", "not a picture at all", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage got = ui::decodePictureField(c.bytes);
        EXPECT_EQ(!got.isNull(), c.decodes);
        if (c.decodes) {
            EXPECT_TRUE(samePixels(got, img));
        }
    }
}

// A table whose first record holds a picture (or none).
struct PictureTable {
    explicit PictureTable(bool withPicture, bool readOnly = false) {
        if (withPicture) {
            bt.table->Edit();
            bt.table->FieldByName(kPicture).setBlob(ui::encodeBitmapFile(samplePicture()));
            bt.table->Post();
        }
        // The picture has to be stored before the table becomes read-only. The setting is changed
        // while the table is closed, and it is open again when the test starts.
        if (readOnly) {
            bt.table->Close();
            bt.table->setReadOnly(true);
            bt.table->Open();
        }
    }
    BoundTable bt;
};

// The three clipboard operations, each by both of its keys.
struct KeyCase {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers mods;
};
const KeyCase kPasteKeys[] = {{"CtrlV", Qt::Key_V, Qt::ControlModifier},
                              {"ShiftInsert", Qt::Key_Insert, Qt::ShiftModifier}};
const KeyCase kCopyKeys[] = {{"CtrlC", Qt::Key_C, Qt::ControlModifier},
                             {"CtrlInsert", Qt::Key_Insert, Qt::ControlModifier}};
const KeyCase kCutKeys[] = {{"CtrlX", Qt::Key_X, Qt::ControlModifier},
                            {"ShiftDelete", Qt::Key_Delete, Qt::ShiftModifier}};

TEST(DBImage, PasteOfAPictureStoresABmpOfTheSamePixels) {
    for (const KeyCase& k : kPasteKeys) {
        SCOPED_TRACE(k.name);
        // Each key starts with a new table, since the paste before it has changed its own.
        PictureTable pt(false);
        Host host;
        // The box is declared after the table and the window, so it is destroyed before the data
        // source it is bound to and the parent that holds it.
        ui::DBImage box(&host.window);
        box.bind(pt.bt.source.get(), kPicture);
        ASSERT_TRUE(box.picture().isNull());
        const QImage img = samplePicture();
        QGuiApplication::clipboard()->setImage(img);
        QTest::keyClick(&box, k.key, k.mods);
        // The paste itself puts the table into edit state. Nothing is stored until Post, and only
        // then is the stored blob read.
        EXPECT_EQ(pt.bt.table->state(), data::State::Edit);
        EXPECT_TRUE(samePixels(box.picture(), img));
        pt.bt.table->Post();
        const std::string stored = pt.bt.storedBlob(kPicture);
        EXPECT_EQ(stored.substr(0, 2), "BM");
        EXPECT_TRUE(samePixels(ui::decodePictureField(stored), img));
    }
}

TEST(DBImage, PasteOnAnEmptyTableInserts) {
    BoundTable bt({0, false, true});
    Host host;
    ui::DBImage box(&host.window);
    box.bind(bt.source.get(), kPicture);
    QGuiApplication::clipboard()->setImage(samplePicture());
    box.PasteFromClipboard();
    // Here the paste ends in Insert state, where a table that already has a record goes into Edit.
    EXPECT_EQ(bt.table->state(), data::State::Insert);
    EXPECT_FALSE(box.picture().isNull());
}

TEST(DBImage, PasteOfTextDoesNothing) {
    PictureTable pt(true);
    Host host;
    ui::DBImage box(&host.window);
    box.bind(pt.bt.source.get(), kPicture);
    QGuiApplication::clipboard()->setText(QStringLiteral("just words"));
    QTest::keyClick(&box, Qt::Key_V, Qt::ControlModifier);
    // The clipboard is examined before the table is touched: text must not even start an edit, let
    // alone clear the picture.
    EXPECT_EQ(pt.bt.table->state(), data::State::Browse);
    EXPECT_TRUE(samePixels(box.picture(), samplePicture()));
}

TEST(DBImage, PasteIntoAReadOnlyTableIsRefused) {
    PictureTable pt(false, true);
    Host host;
    ui::DBImage box(&host.window);
    box.bind(pt.bt.source.get(), kPicture);
    QGuiApplication::clipboard()->setImage(samplePicture());
    box.PasteFromClipboard();
    // A refused paste raises no error here. The table stays in Browse state and the box stays
    // empty.
    EXPECT_EQ(pt.bt.table->state(), data::State::Browse);
    EXPECT_TRUE(box.picture().isNull());
}

TEST(DBImage, CopyPutsThePictureOnTheClipboardAndLeavesTheTableAlone) {
    for (const KeyCase& k : kCopyKeys) {
        SCOPED_TRACE(k.name);
        PictureTable pt(true);
        Host host;
        ui::DBImage box(&host.window);
        box.bind(pt.bt.source.get(), kPicture);
        // The old text makes sure that the picture found afterwards came from this copy and not
        // from an earlier test.
        QGuiApplication::clipboard()->setText(QStringLiteral("old"));
        QTest::keyClick(&box, k.key, k.mods);
        EXPECT_TRUE(samePixels(QGuiApplication::clipboard()->image(), samplePicture()));
        EXPECT_EQ(pt.bt.table->state(), data::State::Browse);
        EXPECT_FALSE(pt.bt.table->Modified());
    }
}

TEST(DBImage, CutClearsTheFieldAndEntersEditState) {
    for (const KeyCase& k : kCutKeys) {
        SCOPED_TRACE(k.name);
        PictureTable pt(true);
        Host host;
        ui::DBImage box(&host.window);
        box.bind(pt.bt.source.get(), kPicture);
        // An empty clipboard at the start shows that the picture found there later was put there
        // by the cut.
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(&box, k.key, k.mods);
        EXPECT_EQ(pt.bt.table->state(), data::State::Edit);
        EXPECT_TRUE(pt.bt.table->FieldByName(kPicture).IsNull());
        EXPECT_TRUE(box.picture().isNull());
        EXPECT_TRUE(samePixels(QGuiApplication::clipboard()->image(), samplePicture()));
        pt.bt.table->Post();
        // Once posted, a cut picture reads back from storage as an empty blob.
        EXPECT_EQ(pt.bt.storedBlob(kPicture), std::string());
    }
}

TEST(DBImage, CutOnAReadOnlyTableKeepsEverything) {
    PictureTable pt(true, true);
    Host host;
    ui::DBImage box(&host.window);
    box.bind(pt.bt.source.get(), kPicture);
    QGuiApplication::clipboard()->setText(QStringLiteral("old"));
    box.CutToClipboard();
    EXPECT_EQ(pt.bt.table->state(), data::State::Browse);
    EXPECT_FALSE(box.picture().isNull());
    // A refused cut must not act as a copy either, so the old text has to be still on the
    // clipboard.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("old"));
}

TEST(DBImage, ShowsThePictureOfEachRecordAndNothingWhenClosed) {
    PictureTable pt(true);
    Host host;
    ui::DBImage box(&host.window);
    box.bind(pt.bt.source.get(), kPicture);
    EXPECT_FALSE(box.picture().isNull());
    pt.bt.table->Close();
    // Closing the table empties the box and opening it again brings the picture back, with no new
    // call to bind.
    EXPECT_TRUE(box.picture().isNull());
    pt.bt.table->Open();
    EXPECT_FALSE(box.picture().isNull());
    // A picture stored with the 8-byte header is shown as well.
    const std::string bmp = ui::encodeBitmapFile(samplePicture(3, 2));
    pt.bt.table->Edit();
    pt.bt.table->FieldByName(kPicture).setBlob(
        withHeader(bmp, static_cast<std::uint32_t>(bmp.size())));
    // The box follows the field as soon as it is set, before any Post.
    EXPECT_TRUE(samePixels(box.picture(), samplePicture(3, 2)));
}

TEST(DBImage, TakesTheFocusByClickAndByTab) {
    Host host;
    // The edit is created before the box, and Qt's default tab order follows creation, so Tab
    // leads from one to the other.
    auto* before = new QLineEdit(&host.window);
    auto* box = new ui::DBImage(&host.window);
    box->setGeometry(10, 40, 50, 50);
    before->show();
    box->show();
    before->setFocus();
    // The point is in the box's own coordinates and marks the middle of its 50 x 50 area.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(25, 25));
    EXPECT_TRUE(box->hasFocus());
    before->setFocus();
    QTest::keyClick(before, Qt::Key_Tab);
    EXPECT_TRUE(box->hasFocus());
}

TEST(DBImage, StretchedOrCentred) {
    PictureTable pt(false);
    Host host;
    ui::DBImage box(&host.window);
    box.bind(pt.bt.source.get(), kPicture);
    box.setGeometry(0, 0, 60, 40);
    box.show();
    box.clearFocus();
    // The picture is much smaller than the 60 x 40 box, so each layout leaves different pixels
    // red. Stretched, it must reach both (10, 10) and (50, 30).
    QImage red(4, 2, QImage::Format_RGB32);
    red.fill(Qt::red);
    pt.bt.table->Edit();
    pt.bt.table->FieldByName(kPicture).setBlob(ui::encodeBitmapFile(red));
    // The background colour is taken from the palette, so the test does not depend on the style in
    // use.
    const QRgb base = box.palette().color(QPalette::Base).rgb();

    box.setStretch(true);
    QImage shot = box.grab().toImage();
    EXPECT_EQ(shot.pixel(10, 10), qRgb(255, 0, 0));
    EXPECT_EQ(shot.pixel(50, 30), qRgb(255, 0, 0));

    box.setStretch(false);
    box.setCenter(true);
    shot = box.grab().toImage();
    // Centred, the left edge is (60 - 4) / 2 = 28 and the top edge (40 - 2) / 2 = 19.
    EXPECT_EQ(shot.pixel(29, 19), qRgb(255, 0, 0));  // 28..31 x 19..20
    EXPECT_EQ(shot.pixel(10, 10), base);

    box.setCenter(false);
    shot = box.grab().toImage();
    // Neither stretched nor centred, the picture sits in the top left corner over columns 0 to 3
    // and rows 0 to 1, so this is its last column, and the middle of the box shows the background
    // again.
    EXPECT_EQ(shot.pixel(3, 0), qRgb(255, 0, 0));
    EXPECT_EQ(shot.pixel(29, 19), base);
}

}  // namespace
