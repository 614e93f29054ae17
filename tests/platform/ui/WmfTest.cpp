// The metafile player, on metafiles written here record by record.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <functional>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "platform/core/Error.h"
#include "platform/ui/Wmf.h"

namespace {

using namespace ui::wmf;

// Encodes small metafiles in memory, has ui::Metafile parse and draw them, and checks the
// resulting sizes, pixels or errors. Writer collects encoded records and the running totals that
// file() needs to put headers in front and an end record behind; render() turns that into an
// image, and rgb() drops the alpha so that pixels compare equal to the plain colour constants.
// Object slots are tracked by hand through m_objects, so the order of create and select calls
// matters. Simple drawing cases are a table of record lists and pixel probes run by one
// parameterized test, while the rest have tests of their own.
QRgb rgb(QImage& img, int x, int y) {
    return img.pixel(x, y) & 0xFFFFFF;
}
constexpr QRgb kWhite = 0xFFFFFF, kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF;

// Builds a metafile: records are given in the API's argument order and stored last first.
class Writer {
  public:
    // The record size counts 16-bit words and includes its own two words and the function word,
    // hence the 3. Odd parameter data is padded to a whole word: 5 bytes give 3 + 3 = 6 words.
    // Params must already be in stored order, since nothing is reversed here.
    void raw(std::uint16_t fn, const QByteArray& params) {
        const auto words = static_cast<std::uint32_t>(3 + (params.size() + 1) / 2);
        put32(m_records, words);
        put16(m_records, fn);
        m_records += params;
        if (params.size() % 2)
            m_records += '\0';
        m_max = std::max(m_max, words);
    }
    // Parameters as the API names them; stored in reverse.
    void rec(std::uint16_t fn, std::initializer_list<int> apiArgs) {
        // rectangle(10, 20, 50, 60) is stored as 60, 50, 20, 10. Negative arguments wrap to their
        // 16-bit two's complement form, so -1 becomes 0xFFFF.
        QByteArray p;
        for (auto it = std::rbegin(apiArgs); it != std::rend(apiArgs); ++it)
            put16(p, static_cast<std::uint16_t>(*it));
        raw(fn, p);
    }
    void color(std::uint16_t fn, QRgb c) {
        QByteArray p;
        putColor(p, c);
        raw(fn, p);
    }
    void windowOrg(int x, int y) { rec(kSetWindowOrg, {x, y}); }
    void windowExt(int x, int y) { rec(kSetWindowExt, {x, y}); }
    // Only creates the brush. It neither selects it nor advances m_objects, so the caller must do
    // both where later slot numbers depend on it.
    void brush(int style, QRgb color, int hatch = 0) {
        QByteArray p;
        put16(p, static_cast<std::uint16_t>(style));
        putColor(p, color);
        put16(p, static_cast<std::uint16_t>(hatch));
        raw(kCreateBrushIndirect, p);
    }
    void pen(int style, int width, QRgb color) {
        QByteArray p;
        put16(p, static_cast<std::uint16_t>(style));
        put16(p, static_cast<std::uint16_t>(width));
        // The pen width is stored as a point; this is its y half, and only the x half carries the
        // width.
        put16(p, 0);
        putColor(p, color);
        raw(kCreatePenIndirect, p);
    }
    // Without an outline, a shape's edge pixels come from the brush alone, which lets tests probe
    // them exactly. The slot number is right only if the objects created before were counted in
    // m_objects and none was deleted.
    void nullPen() {
        pen(kPenNull, 0, 0);
        rec(kSelectObject, {m_objects++});
    }
    // Creates, selects and counts a solid brush and returns its slot. After nullPen() has taken
    // slot 0, the first call returns 1.
    int solid(QRgb color) {
        brush(kBrushSolid, color);
        rec(kSelectObject, {m_objects});
        return m_objects++;
    }
    void rectangle(int l, int t, int r, int b) { rec(kRectangle, {l, t, r, b}); }
    // Unlike rec(), this keeps the given order: the point count, then x before y for each point.
    void polygon(std::uint16_t fn, std::initializer_list<QPoint> pts) {
        QByteArray p;
        put16(p, static_cast<std::uint16_t>(pts.size()));
        for (const QPoint& pt : pts) {
            put16(p, static_cast<std::uint16_t>(pt.x()));
            put16(p, static_cast<std::uint16_t>(pt.y()));
        }
        raw(fn, p);
    }
    // Leaves the writer unchanged, so one writer can be wrapped several times with different
    // frames. A null frame, the default, leaves out the 22-byte placeable header.
    QByteArray file(QRect frame = {}, int inch = 96) const {
        QByteArray out;
        if (!frame.isNull()) {
            QByteArray h;
            put32(h, 0x9AC6CDD7u);
            put16(h, 0);
            put16(h, static_cast<std::uint16_t>(frame.left()));
            put16(h, static_cast<std::uint16_t>(frame.top()));
            // QRect::right() is the last column inside, while the header holds the edge beyond it:
            // a frame 1440 wide from 0 has right() 1439 and is written as 1440. The bottom works
            // the same way.
            put16(h, static_cast<std::uint16_t>(frame.right() + 1));
            put16(h, static_cast<std::uint16_t>(frame.bottom() + 1));
            put16(h, static_cast<std::uint16_t>(inch));
            put32(h, 0);
            // The checksum is the XOR of the ten words before it. The bytes go through unsigned
            // char because a negative char would sign-extend and spoil the high byte.
            std::uint16_t sum = 0;
            for (int i = 0; i < 20; i += 2)
                sum ^= static_cast<std::uint16_t>(static_cast<unsigned char>(h[i]) |
                                                  static_cast<unsigned char>(h[i + 1]) << 8);
            put16(h, sum);
            out += h;
        }
        QByteArray body = m_records;
        // The end record has no parameters, so its size is the bare 3 words. It goes into a copy
        // to keep it out of m_records.
        put32(body, 3);
        put16(body, kEof);
        put16(out, 1);
        put16(out, 9);
        put16(out, 0x0300);
        // The total is in words and counts the 9-word header but not the placeable one. A single
        // rectangle gives 9 + 7 + 3 = 19.
        put32(out, static_cast<std::uint32_t>(9 + body.size() / 2));
        // The 4 spare slots cover objects a test creates without counting them, such as the
        // brushes in the slot reuse case.
        put16(out, static_cast<std::uint16_t>(m_objects + 4));
        // The end record bypasses raw(), so its 3 words are the lower limit for the largest
        // record.
        put32(out, std::max(m_max, 3u));
        put16(out, 0);
        return out + body;
    }
    // Low byte first, whatever the host's byte order: 0x0300 becomes 00 03.
    static void put16(QByteArray& b, std::uint16_t v) {
        b += static_cast<char>(v & 0xFF);
        b += static_cast<char>(v >> 8);
    }
    static void put32(QByteArray& b, std::uint32_t v) {
        put16(b, static_cast<std::uint16_t>(v & 0xFFFF));
        put16(b, static_cast<std::uint16_t>(v >> 16));
    }
    // Red comes first and a zero byte last, so the bytes of a QRgb can't be copied as they are.
    static void putColor(QByteArray& b, QRgb c) {
        b += static_cast<char>(qRed(c));
        b += static_cast<char>(qGreen(c));
        b += static_cast<char>(qBlue(c));
        b += '\0';
    }
    // The slot the next created object gets, as long as nothing is deleted. Public because tests
    // that call brush(), pen() or raw() directly select and count for themselves.
    int m_objects = 0;

  private:
    QByteArray m_records;
    std::uint32_t m_max = 0;
};

// With the default frame, 100 units at 96 per inch make a 100 x 100 image, so logical coordinates
// equal pixels.
QImage render(const Writer& w, QRect frame = QRect(0, 0, 100, 100), int inch = 96) {
    return ui::Metafile::fromBytes(w.file(frame, inch)).toImage();
}

TEST(Metafile, NaturalSizeComesFromThePlaceableFrameOrTheWindowExtent) {
    Writer w;
    w.rectangle(0, 0, 10, 10);
    // 1440 units at 1440 per inch are one inch, or 96 pixels; 720 units are 48.
    EXPECT_EQ(ui::Metafile::fromBytes(w.file(QRect(0, 0, 1440, 720), 1440)).naturalSize(),
              QSize(96, 48));
    EXPECT_EQ(ui::Metafile::fromBytes(w.file(QRect(-50, -50, 300, 150), 96)).naturalSize(),
              QSize(300, 150));
    Writer plain;
    plain.windowOrg(0, 0);
    // The negative y extent flips the axis but must count by its absolute value in the size.
    plain.windowExt(200, -100);
    plain.rectangle(0, 0, 10, 10);
    EXPECT_EQ(ui::Metafile::fromBytes(plain.file()).naturalSize(), QSize(200, 100));
    EXPECT_TRUE(ui::Metafile::isPlaceable(w.file(QRect(0, 0, 10, 10))));
    EXPECT_FALSE(ui::Metafile::isPlaceable(plain.file()));
}

// Records drawn into a 100 x 100 picture, and what some of its pixels then are.
struct Probe {
    int x, y;
    QRgb color;
};
struct DrawCase {
    const char* name;
    std::function<void(Writer&)> draw;
    std::vector<Probe> probes;
};

// Lets GoogleTest show a case by its name in messages instead of dumping the struct's bytes.
void PrintTo(const DrawCase& c, std::ostream* os) {
    *os << c.name;
}

class Drawing : public ::testing::TestWithParam<DrawCase> {};

TEST_P(Drawing, PixelsAreWhereTheRecordsPutThem) {
    const DrawCase& c = GetParam();
    Writer w;
    c.draw(w);
    QImage img = render(w);
    // Fatal on purpose: with a wrong size the probes could fall outside the image.
    ASSERT_EQ(img.size(), QSize(100, 100));
    for (const Probe& p : c.probes)
        EXPECT_EQ(rgb(img, p.x, p.y), p.color) << "at " << p.x << "," << p.y;
}

INSTANTIATE_TEST_SUITE_P(
    Metafile, Drawing,
    ::testing::Values(
        DrawCase{
            "ARectangleFillsExactlyItsLogicalArea",
            [](Writer& w) {
                w.nullPen();
                w.solid(kRed);
                // Right and bottom are exclusive, so columns 10 to 49 and rows 20 to 59 are
                // filled.
                w.rectangle(10, 20, 50, 60);
            },
            {{10, 20, kRed}, {49, 59, kRed}, {9, 20, kWhite}, {50, 40, kWhite}, {30, 60, kWhite}}},
        DrawCase{"LinesUseTheSelectedPenFromTheCurrentPosition",
                 [](Writer& w) {
                     w.pen(kPenSolid, 0, kGreen);
                     w.rec(kSelectObject, {w.m_objects++});
                     w.rec(kMoveTo, {10, 50});
                     w.rec(kLineTo, {90, 50});
                     // Starts where the previous line ended. The probe at (90, 70) is green only
                     // if LineTo moved the current position to (90, 50).
                     w.rec(kLineTo, {90, 90});
                 },
                 {{50, 50, kGreen}, {90, 70, kGreen}, {50, 70, kWhite}}},
        // The box's corner lies outside the ellipse; (1, 61) is in a rounded corner.
        DrawCase{"EllipsesAndRoundRectsFillInsideTheirBox",
                 [](Writer& w) {
                     w.nullPen();
                     w.solid(kRed);
                     w.rec(kEllipse, {0, 0, 100, 50});
                     // The last two arguments are the corner ellipse's width and height, so the
                     // radius is 15. Pixel (1, 61) is about 19 from the corner's centre at (15,
                     // 75) and stays white.
                     w.rec(kRoundRect, {0, 60, 100, 100, 30, 30});
                 },
                 {{50, 25, kRed}, {2, 2, kWhite}, {50, 80, kRed}, {1, 61, kWhite}}},
        DrawCase{"ADeletedObjectsSlotIsTakenByTheNextOne",
                 [](Writer& w) {
                     w.nullPen();                   // slot 0
                     w.brush(kBrushSolid, kRed);    // slot 1
                     w.brush(kBrushSolid, kGreen);  // slot 2
                     w.rec(kDeleteObject, {1});
                     w.brush(kBrushSolid, kBlue);  // takes slot 1
                     // Red here would mean that the deletion had no effect, and green that the
                     // slots had shifted.
                     w.rec(kSelectObject, {1});
                     w.rectangle(0, 0, 100, 100);
                 },
                 {{50, 50, kBlue}}},
        // The clip goes with the restore.
        DrawCase{"RestoreDCTakesBackTheSelectedObjectsAndTheClip",
                 [](Writer& w) {
                     w.nullPen();
                     w.solid(kRed);
                     w.rec(kSaveDC, {});
                     w.solid(kGreen);
                     w.rec(kIntersectClipRect, {0, 0, 50, 100});
                     // -1 means the most recent save. A green pixel at (25, 50) would show that
                     // the brush was kept, a white one at (75, 50) that the clip was.
                     w.rec(kRestoreDC, {-1});
                     w.rectangle(0, 0, 100, 100);
                 },
                 {{25, 50, kRed}, {75, 50, kRed}}},
        DrawCase{"ClipRectanglesIntersectAndExclude",
                 [](Writer& w) {
                     w.nullPen();
                     w.solid(kGreen);
                     w.rec(kIntersectClipRect, {0, 0, 50, 100});
                     // The first clip leaves columns 0 to 49, and this one takes away their upper
                     // half, so only the lower left quarter is painted.
                     w.rec(kExcludeClipRect, {0, 0, 50, 50});
                     w.rectangle(0, 0, 100, 100);
                 },
                 {{25, 75, kGreen}, {25, 25, kWhite}, {75, 75, kWhite}}},
        // From 3 o'clock to 12 o'clock: the upper right quarter.
        DrawCase{"APieRunsCounterClockwiseFromItsStartToItsEnd",
                 [](Writer& w) {
                     w.nullPen();
                     w.solid(kRed);
                     // After the bounding box come the start point (100, 50) and the end point
                     // (50, 0). They only give directions from the centre (50, 50).
                     w.rec(kPie, {0, 0, 100, 100, 100, 50, 50, 0});
                 },
                 {{70, 30, kRed}, {30, 30, kWhite}, {70, 70, kWhite}}}),
    [](const ::testing::TestParamInfo<DrawCase>& info) { return std::string(info.param.name); });

TEST(Metafile, TheWindowMapsOntoTheTargetEvenMirrored) {
    Writer w;
    w.windowOrg(1000, 1000);
    w.windowExt(2000, -2000);  // y grows upward
    w.nullPen();
    w.solid(kBlue);
    // On a 100-pixel target, x 2000 maps to (2000 - 1000) / 2000 * 100 = 50, and y 0 to (0 - 1000)
    // / -2000 * 100 = 50.
    w.rectangle(1000, 1000, 2000, 0);  // the upper left quarter of the picture
    const ui::Metafile m = ui::Metafile::fromBytes(w.file());
    QImage img = m.toImage(QSize(100, 100));
    EXPECT_EQ(rgb(img, 25, 25), kBlue);
    EXPECT_EQ(rgb(img, 75, 25), kWhite);
    EXPECT_EQ(rgb(img, 25, 75), kWhite);
    // Played into a part of a larger image, it stays inside that part.
    QImage big(200, 200, QImage::Format_RGB32);
    // A new QImage has undefined pixels, so the white check outside the target needs this fill.
    big.fill(Qt::white);
    QPainter p(&big);
    m.play(p, QRectF(100, 100, 100, 100));
    p.end();
    EXPECT_EQ(rgb(big, 125, 125), kBlue);
    EXPECT_EQ(rgb(big, 25, 25), kWhite);
}

TEST(Metafile, PolygonsFollowThePolyFillMode) {
    auto star = [](int mode) {
        Writer w;
        w.nullPen();
        w.solid(kBlue);
        w.rec(kSetPolyFillMode, {mode});
        // A five-pointed star drawn in one stroke, so its edges cross and wind around the centre
        // twice. An even count is outside in alternate mode, a nonzero one inside in winding mode.
        w.polygon(kPolygon, {{50, 0}, {79, 90}, {2, 35}, {98, 35}, {21, 90}});
        return render(w);
    };
    QImage alternate = star(kFillAlternate), winding = star(kFillWinding);
    EXPECT_EQ(rgb(alternate, 50, 50), kWhite);  // the star's centre is crossed twice
    EXPECT_EQ(rgb(winding, 50, 50), kBlue);
    // The tip is wound only once, so alternate mode fills it too; this rules out a polygon that
    // was not drawn at all.
    EXPECT_EQ(rgb(alternate, 50, 10), kBlue);
}

TEST(Metafile, HatchedBrushesFillTheirGapsWithTheBackgroundWhenOpaque) {
    Writer w;
    w.nullPen();
    // No record sets the background mode, so the test also relies on the player starting out
    // opaque.
    w.color(kSetBkColor, kRed);
    w.brush(kBrushHatched, 0x000000, kHatchCross);
    w.rec(kSelectObject, {w.m_objects++});
    w.rectangle(0, 0, 100, 100);
    QImage img = render(w);
    // Counts along a row rather than probing fixed pixels, so the exact position of the hatch
    // lines doesn't matter. More than half of the 80 pixels must be background.
    int black = 0, red = 0;
    for (int x = 10; x < 90; ++x) {
        const QRgb c = rgb(img, x, 50);
        black += c == 0;
        red += c == kRed;
    }
    EXPECT_GT(black, 0);
    EXPECT_GT(red, 40);
}

TEST(Metafile, ABitmapRecordIsStretchedToItsDestination) {
    // A 2 x 2 24-bit bitmap, bottom row first: blue, green / red, white.
    QByteArray dib;
    Writer::put32(dib, 40);
    Writer::put32(dib, 2);
    Writer::put32(dib, 2);
    Writer::put16(dib, 1);
    Writer::put16(dib, 24);
    // The remaining 24 bytes of the 40-byte header; zero compression means plain pixel data.
    for (int i = 0; i < 6; ++i) Writer::put32(dib, 0);
    auto px = [&dib](QRgb c) {
        dib += static_cast<char>(qBlue(c));
        dib += static_cast<char>(qGreen(c));
        dib += static_cast<char>(qRed(c));
    };
    px(kBlue);
    px(kGreen);
    // Bitmap rows are padded to a multiple of 4 bytes: two pixels take 6, so 2 more follow.
    dib += QByteArray(2, '\0');
    px(kRed);
    px(kWhite);
    dib += QByteArray(2, '\0');
    QByteArray p;
    Writer::put32(p, kSrcCopy);
    Writer::put16(p, 0);  // colours are RGB
    // Already in stored order, the reverse of the API: source height and width, source y and x,
    // then the same for the destination. rec() can't be used because the raster operation before
    // them is 32 bits wide.
    for (int v : {2, 2, 0, 0, 100, 100, 0, 0}) Writer::put16(p, static_cast<std::uint16_t>(v));
    p += dib;
    Writer w;
    w.raw(kStretchDib, p);
    QImage img = render(w);
    EXPECT_EQ(rgb(img, 25, 25), kRed);
    EXPECT_EQ(rgb(img, 75, 25), kWhite);
    EXPECT_EQ(rgb(img, 25, 75), kBlue);
    EXPECT_EQ(rgb(img, 75, 75), kGreen);
}

TEST(Metafile, TextIsDrawnInTheTextColourAtItsAlignment) {
    Writer w;
    QByteArray font;
    // Height, width, escapement, orientation and weight. A negative height asks for the character
    // height without internal leading.
    for (int v : {-40, 0, 0, 0, 700}) Writer::put16(font, static_cast<std::uint16_t>(v));
    font += QByteArray(8, '\0');
    font += QByteArray("DejaVu Sans").leftJustified(32, '\0');
    w.raw(kCreateFontIndirect, font);
    w.rec(kSelectObject, {w.m_objects++});
    w.rec(kSetBkMode, {1});  // transparent
    w.color(kSetTextColor, kBlue);
    w.rec(kSetTextAlign, {0});  // top left
    QByteArray text;
    Writer::put16(text, 2);
    // An even number of characters needs no padding; an odd one would need a filler byte to keep y
    // and x on word boundaries.
    text += "HI";
    Writer::put16(text, 30);  // y
    Writer::put16(text, 10);  // x
    w.raw(kTextOut, text);
    QImage img = render(w);
    int inBox = 0, outside = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) {
            const QRgb c = rgb(img, x, y);
            // The limits let in slightly blended edge pixels. The red test is what keeps out
            // white, whose blue is 255 as well.
            const bool bluish = qBlue(c) > 200 && qRed(c) < 100;
            (x >= 10 && y >= 30 && y < 75 ? inBox : outside) += bluish;
        }
    EXPECT_GT(inBox, 100);
    EXPECT_EQ(outside, 0);
}

TEST(Metafile, RecordsItDoesNotKnowArePassedOver) {
    Writer w;
    w.nullPen();
    w.solid(kRed);
    // The length is passed explicitly because the data contains zero bytes, at which the
    // one-argument constructor would stop.
    w.raw(0x0626, QByteArray("\x0f\x00\x04\x00"
                             "abcd",
                             8));                      // an escape
    w.raw(0x0231, QByteArray("\x01\x00\x00\x00", 4));  // mapper flags
    // Painted only if the player steps over both records by their stated sizes and goes on
    // reading.
    w.rectangle(0, 0, 100, 100);
    QImage img = render(w);
    EXPECT_EQ(rgb(img, 50, 50), kRed);
}

TEST(Metafile, DamagedFilesAreRefused) {
    Writer w;
    w.rectangle(0, 0, 10, 10);
    const QByteArray good = w.file(QRect(0, 0, 100, 100));
    QByteArray badType = good;
    // The placeable header takes 22 bytes, so this is the low byte of the type word, which was 1.
    badType[22] = 7;
    QByteArray longRecord = good;
    // The first record starts after 22 + 18 header bytes. Its size goes from 7 words to 127, or
    // 254 bytes, in a file of 60.
    longRecord[22 + 18] = '\x7f';  // the first record claims more than the file holds
    QByteArray tinyRecord = good;
    // Two words can't even hold a record's own size and function.
    tinyRecord[22 + 18] = 2;
    tinyRecord[22 + 19] = 0;
    QByteArray noSize = good;
    noSize[14] = 0;  // zero units per inch
    noSize[15] = 0;
    Writer plain;
    plain.rectangle(0, 0, 10, 10);  // no placeable header, no window extent
    // The two cut files end at different places: 30 bytes stop inside the standard header, while
    // dropping 5 bytes leaves just one byte of the end record.
    const QByteArray cases[] = {QByteArray(),
                                good.left(30),
                                badType,
                                longRecord,
                                tinyRecord,
                                noSize,
                                plain.file(),
                                good.left(good.size() - 5),
                                QByteArray("BM not a metafile at all, just some bytes here")};
    int i = 0;
    for (const QByteArray& bytes : cases) {
        try {
            ui::Metafile::fromBytes(bytes);
            ADD_FAILURE() << "case " << i << " was accepted";
        } catch (const plat::Error& e) {
            // rfind with position 0 matches only at the start, so this checks the message's
            // prefix. Another exception type would not be caught here and would fail the test.
            EXPECT_EQ(std::string(e.what()).rfind("Invalid metafile: ", 0), 0u) << e.what();
        }
        ++i;
    }
}

}  // namespace
