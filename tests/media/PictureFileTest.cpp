// Bitmap files whose headers lie, read as a chosen picture file and as a picture field's bytes:
// each is refused as invalid or as too large, before anything of its claimed size is held.
#include <gtest/gtest.h>

#include <QImage>

#include <cstdint>
#include <functional>
#include <string>

#include "media/PictureFile.h"
#include "platform/core/Error.h"
#include "platform/core/LittleEndian.h"
#include "platform/ui/BitmapFile.h"
#include "platform/ui/PictureLimit.h"
#include "support/EntryFixture.h"
#include "support/TempDir.h"

namespace le = plat::le;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

// The header fields a case changes; the pixels are those the honest header would need.
struct Head {
    // An honest row is 4 x 3 = 12 bytes, already a multiple of four, so it needs no padding. The
    // height is signed because a negative one means that the rows run from top to bottom.
    std::int32_t width = 4, height = 3;
    std::uint16_t bpp = 24;
    std::uint32_t compression = 0;
    // Just a claim: bitmap() writes a 40-byte header whatever is set here.
    std::uint32_t headerSize = 40;
    // Wider than the 32-bit field it fills, so that -1 can mean the default while offsets up to
    // 0xFFFFFFFF remain possible.
    std::int64_t offset = -1;  // -1: right after the headers
};

// Builds the 14-byte file header, the 40-byte info header and pixelBytes of pixels. The two size
// fields follow pixelBytes and stay true whatever h claims; the honest file has 14 + 40 + 36 = 90
// bytes.
std::string bitmap(const Head& h, std::int64_t pixelBytes) {
    std::string b = "BM";
    const std::uint32_t offset = h.offset < 0 ? 14 + 40 : static_cast<std::uint32_t>(h.offset);
    le::append32(b, static_cast<std::uint32_t>(14 + 40 + pixelBytes));
    le::append32(b, 0);
    le::append32(b, offset);
    le::append32(b, h.headerSize);
    // The cast keeps the bits, so a height of -3 is written as 0xFFFFFFFD and reads back as -3.
    le::append32(b, static_cast<std::uint32_t>(h.width));
    le::append32(b, static_cast<std::uint32_t>(h.height));
    le::append16(b, 1);
    le::append16(b, h.bpp);
    le::append32(b, h.compression);
    le::append32(b, static_cast<std::uint32_t>(pixelBytes));
    // The last four fields of the info header, which bring it to its 40 bytes.
    for (int i = 0; i < 4; ++i) le::append32(b, 0);
    for (std::int64_t i = 0; i < pixelBytes; ++i) b.push_back(static_cast<char>(i * 7));
    return b;
}

// The 4 x 3 24-bit rows are 12 bytes each.
constexpr std::int64_t kRows = 3 * 12;

enum class Outcome { Read, Invalid, TooLarge };

}  // namespace

TEST(BitmapFiles, ThatLieAreRefusedWithTheirMessage) {
    struct Case {
        const char* name;
        std::string bytes;
        Outcome outcome;
    };
    // Starts from the honest header and applies one change, so a case differs only in what its
    // name says. The file keeps its 36 pixel bytes unless the case asks for another number.
    const auto with = [](std::function<void(Head&)> change, std::int64_t pixels = kRows) {
        Head h;
        change(h);
        return bitmap(h, pixels);
    };
    // At 32 bits a pixel the rows would need 4 x 4 x 3 = 48 bytes where 36 exist, and an offset
    // one byte late leaves 35 of 36. The last case is honest in its sizes, 20000 x 3 = 60000
    // bytes, and fails for its width alone.
    const Case cases[] = {
        {"honest", bitmap(Head{}, kRows), Outcome::Read},
        {"top-down", with([](Head& h) { h.height = -3; }), Outcome::Read},
        {"empty file", "", Outcome::Invalid},
        {"only the mark", "BM", Outcome::Invalid},
        {"headers cut short", bitmap(Head{}, kRows).substr(0, 30), Outcome::Invalid},
        {"width 0", with([](Head& h) { h.width = 0; }), Outcome::Invalid},
        {"height 0", with([](Head& h) { h.height = 0; }), Outcome::Invalid},
        {"negative width", with([](Head& h) { h.width = -4; }), Outcome::Invalid},
        {"no bits a pixel", with([](Head& h) { h.bpp = 0; }), Outcome::Invalid},
        {"7 bits a pixel", with([](Head& h) { h.bpp = 7; }), Outcome::Invalid},
        {"32 bits a pixel claimed over 24-bit rows", with([](Head& h) { h.bpp = 32; }),
         Outcome::Invalid},
        {"an unknown header size", with([](Head& h) { h.headerSize = 20; }), Outcome::Invalid},
        {"last row one byte short", bitmap(Head{}, kRows - 1), Outcome::Invalid},
        {"pixels past the end", with([](Head& h) { h.offset = 14 + 40 + 1; }), Outcome::Invalid},
        {"offset far past the end", with([](Head& h) { h.offset = 0xFFFFFFF0; }), Outcome::Invalid},
        {"run-length pixels past the end", with([](Head& h) {
             // The length of run-length coded rows does not follow from width and height, so what
             // gives this file away is its offset, 4000 in a file of 90 bytes.
             h.bpp = 8;
             h.compression = 1;
             h.offset = 4000;
         }),
         Outcome::Invalid},
        {"16384 x 16384 claimed by a small file", with([](Head& h) { h.width = h.height = 16384; }),
         Outcome::Invalid},
        {"rows times height past 64 bits", with([](Head& h) {
             // A row comes to about 2^44 bytes, and 2^31 such rows to about 2^75, which would wrap
             // in 64-bit arithmetic.
             h.width = INT32_MAX;
             h.height = INT32_MAX;
             h.bpp = 0xFFFF;
         }),
         Outcome::Invalid},
        {"top-down past 64 bits", with([](Head& h) {
             // A row is 2^32 bytes and there are 2^31 rows: 2^63, one more than a signed 64-bit
             // number holds. INT32_MIN also has no positive counterpart in 32 bits.
             h.width = 1 << 30;
             h.height = INT32_MIN;
             h.bpp = 32;
         }),
         Outcome::Invalid},
        {"a side longer than any picture shown",
         with([](Head& h) { h.width = 20000, h.height = 1; }, 60000), Outcome::TooLarge},
    };
    TempDir dir;
    const std::string path = dir.file("picture.bmp");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(path, c.bytes);
        Outcome got = Outcome::Read;
        // Handlers are tried in order, so the one for PictureTooLarge stands before the general
        // one, which would take any type derived from plat::Error.
        try {
            const media::Picture p = media::Picture::load(QString::fromStdString(path));
            EXPECT_FALSE(p.toBitmap().isNull());
        } catch (const ui::PictureTooLarge&) {
            got = Outcome::TooLarge;
        } catch (const plat::Error& e) {
            got = Outcome::Invalid;
            EXPECT_EQ(std::string(e.what()), "The file " + path + " is not a valid bitmap");
        }
        EXPECT_EQ(got, c.outcome);
        // A picture field holding the same bytes shows the picture, or nothing for a lie (a
        // picture too large to choose is shown where it fits the memory limit).
        if (c.outcome != Outcome::TooLarge) {
            // The same lie that makes load throw gives a null image here, without an exception.
            EXPECT_EQ(ui::decodePictureField(c.bytes).isNull(), c.outcome == Outcome::Invalid);
        }
    }
}
