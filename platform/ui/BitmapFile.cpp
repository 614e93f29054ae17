// Coding of bitmap files: the picture field's bytes, and the headers of bitmaps we read.
#include "BitmapFile.h"

#include <QBuffer>
#include <QPainter>

#include <algorithm>
#include <cstdlib>

#include "PictureLimit.h"
#include "platform/core/LittleEndian.h"

namespace le = plat::le;

namespace ui {
namespace {

// The file header (BITMAPFILEHEADER): "BM", the file's size, two reserved words, the offset of
// the pixels; then the bitmap header, whose first field is its own size.
constexpr std::uint32_t kFileHeaderSize = 14;
constexpr qsizetype kPixelOffsetAt = 10;
constexpr qsizetype kHeaderSizeAt = 14;
// The older, short bitmap header (BITMAPCOREHEADER): 16-bit width, height, planes, bits per pixel.
constexpr std::uint32_t kCoreHeaderSize = 12;
constexpr qsizetype kCoreWidthAt = 18, kCoreHeightAt = 20, kCoreBppAt = 24;
// The usual one (BITMAPINFOHEADER and its longer successors): 32-bit width and height, planes,
// bits per pixel, compression.
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr qsizetype kInfoWidthAt = 18, kInfoHeightAt = 22, kInfoBppAt = 28, kCompressionAt = 30;
constexpr qsizetype kXPelsPerMeterAt = 38, kYPelsPerMeterAt = 42, kColorsUsedAt = 46;
// A bitmap in a metafile record is a file without its file header: its fields sit this much
// earlier.
constexpr qsizetype kDibAt = kFileHeaderSize;
// Compressions whose pixel rows are stored whole: none, and bit fields.
constexpr std::uint32_t kBiRgb = 0, kBiBitFields = 3;

QImage fromBytes(const char* data, std::size_t size, const char* format) {
    if (size == 0 || size > static_cast<std::size_t>(INT32_MAX))
        return {};
    return QImage::fromData(reinterpret_cast<const uchar*>(data), static_cast<int>(size), format);
}

// Reads of a header field; 0 past the end of the bytes.
std::uint32_t get32At(const QByteArray& b, qsizetype at) {
    return at >= 0 && at + 4 <= b.size() ? le::get32(b.constData() + at) : 0;
}
std::uint16_t get16At(const QByteArray& b, qsizetype at) {
    return at >= 0 && at + 2 <= b.size() ? le::get16(b.constData() + at) : 0;
}

// The last picture decoded from shared bytes, and what it was decoded from.
struct Decoded {
    std::weak_ptr<const std::string> bytes;
    QImage image;
};
Decoded& lastDecoded() {
    static Decoded d;
    return d;
}

// One row of image as 32-bit pixels, transparent parts laid over white: the image itself where
// it already is so, else a converted copy of that row alone (never of the whole picture).
class RowsAsRgb32 {
  public:
    explicit RowsAsRgb32(const QImage& image)
        : m_image(image), m_direct(image.format() == QImage::Format_RGB32) {}
    const QRgb* row(int y) {
        if (m_direct)
            return reinterpret_cast<const QRgb*>(m_image.constScanLine(y));
        if (m_row.isNull())
            m_row = QImage(m_image.width(), 1, QImage::Format_RGB32);
        m_row.fill(Qt::white);
        QPainter p(&m_row);
        p.setCompositionMode(m_image.hasAlphaChannel() ? QPainter::CompositionMode_SourceOver
                                                       : QPainter::CompositionMode_Source);
        p.drawImage(QPoint(0, 0), m_image, QRect(0, y, m_image.width(), 1));
        return reinterpret_cast<const QRgb*>(m_row.constScanLine(0));
    }

  private:
    const QImage& m_image;
    const bool m_direct;
    QImage m_row;
};

}  // namespace

// BITMAPFILEHEADER (14 bytes) and BITMAPINFOHEADER (40 bytes), then 24-bit pixels in blue, green,
// red order, the bottom row first, each row padded to a multiple of 4 bytes. Transparent parts
// are laid over white.
std::string encodeBitmapFile(const QImage& image) {
    if (image.isNull())
        return {};
    const std::uint32_t w = static_cast<std::uint32_t>(image.width());
    const std::uint32_t h = static_cast<std::uint32_t>(image.height());
    const std::uint32_t rowBytes = (w * 3 + 3) & ~3u;
    const std::uint32_t pixelBytes = rowBytes * h;
    const std::uint32_t offset = kFileHeaderSize + kInfoHeaderSize;

    std::string b;
    b.reserve(offset + pixelBytes);
    b += "BM";
    le::append32(b, offset + pixelBytes);
    le::append16(b, 0);
    le::append16(b, 0);
    le::append32(b, offset);
    le::append32(b, kInfoHeaderSize);
    le::append32(b, w);
    le::append32(b, h);  // positive: bottom-up
    le::append16(b, 1);  // planes
    le::append16(b, 24);
    le::append32(b, kBiRgb);
    le::append32(b, pixelBytes);
    le::append32(b, static_cast<std::uint32_t>(qMax(0, image.dotsPerMeterX())));
    le::append32(b, static_cast<std::uint32_t>(qMax(0, image.dotsPerMeterY())));
    le::append32(b, 0);
    le::append32(b, 0);
    RowsAsRgb32 rows(image);
    const bool rgb888 = image.format() == QImage::Format_RGB888;
    for (int y = static_cast<int>(h) - 1; y >= 0; --y) {
        if (rgb888) {
            const uchar* p = image.constScanLine(y);
            for (std::uint32_t x = 0; x < w; ++x) {
                b.push_back(static_cast<char>(p[3 * x + 2]));
                b.push_back(static_cast<char>(p[3 * x + 1]));
                b.push_back(static_cast<char>(p[3 * x]));
            }
            for (std::uint32_t pad = w * 3; pad < rowBytes; ++pad) b.push_back('\0');
            continue;
        }
        const QRgb* line = rows.row(y);
        for (std::uint32_t x = 0; x < w; ++x) {
            b.push_back(static_cast<char>(qBlue(line[x])));
            b.push_back(static_cast<char>(qGreen(line[x])));
            b.push_back(static_cast<char>(qRed(line[x])));
        }
        for (std::uint32_t pad = w * 3; pad < rowBytes; ++pad) b.push_back('\0');
    }
    return b;
}

void rememberDecoded(const std::shared_ptr<const std::string>& bytes, const QImage& image) {
    lastDecoded() = Decoded{bytes, image};
}

QImage decodePictureField(const std::shared_ptr<const std::string>& bytes) {
    if (!bytes)
        return {};
    Decoded& last = lastDecoded();
    if (last.bytes.lock() == bytes)
        return last.image;
    last = Decoded{};  // let the old image go first
    QImage image = decodePictureField(*bytes);
    if (!image.isNull())
        last = Decoded{bytes, image};
    return image;
}

QImage decodePictureField(const std::string& bytes) {
    pictureLimitMiB();  // Qt's readers take as large a picture as this machine holds
    if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') {
        // What this program stores: read three bytes a pixel, as the field holds it.
        const QByteArray whole = QByteArray::fromRawData(
            bytes.data(), static_cast<qsizetype>(std::min<std::size_t>(bytes.size(), INT32_MAX)));
        const QByteArray head = whole.left(kBitmapHeadersSize);
        // Qt's reader fills a bitmap cut short up silently, at the size its header claims.
        if (!isWholeBitmapFile(head, whole.size()))
            return {};
        if (isPlain24BitBitmap(head)) {
            const std::optional<BitmapHeader> h = bitmapHeader(head);
            const QSize size(static_cast<int>(h->width), static_cast<int>(std::abs(h->height)));
            if (pictureBytes(size, QImage::Format_RGB888) >
                static_cast<std::uint64_t>(pictureLimitMiB()) << 20)
                return {};
            QBuffer buffer;
            buffer.setData(whole);
            if (!buffer.open(QIODevice::ReadOnly))
                return {};
            return readBitmap24(buffer, head);
        }
        return fromBytes(bytes.data(), bytes.size(), "BMP");
    }
    if (bytes.size() > 8 && le::get32(bytes, 4) == bytes.size() - 8)
        return fromBytes(bytes.data() + 8, bytes.size() - 8, nullptr);
    return {};
}

std::optional<BitmapHeader> bitmapHeader(const QByteArray& b) {
    if (b.size() < kCoreBppAt + 2 || b.at(0) != 'B' || b.at(1) != 'M')
        return std::nullopt;
    BitmapHeader h;
    h.offset = le::get32(b.constData() + kPixelOffsetAt);
    const std::uint32_t header = le::get32(b.constData() + kHeaderSizeAt);
    if (header == kCoreHeaderSize) {
        h.width = le::get16(b.constData() + kCoreWidthAt);
        h.height = le::get16(b.constData() + kCoreHeightAt);
        h.bpp = le::get16(b.constData() + kCoreBppAt);
    } else if (header >= kInfoHeaderSize && b.size() >= kCompressionAt + 4) {
        h.width = static_cast<std::int32_t>(le::get32(b.constData() + kInfoWidthAt));
        h.height = static_cast<std::int32_t>(le::get32(b.constData() + kInfoHeightAt));
        h.bpp = le::get16(b.constData() + kInfoBppAt);
        h.compression = le::get32(b.constData() + kCompressionAt);
    } else {
        return std::nullopt;
    }
    if (h.width <= 0 || h.height == 0 || h.bpp == 0)
        return std::nullopt;
    return h;
}

bool isWholeBitmapFile(const QByteArray& head, std::int64_t fileSize) {
    const std::optional<BitmapHeader> h = bitmapHeader(head);
    if (!h || fileSize < head.size())
        return false;
    if (h->compression != kBiRgb && h->compression != kBiBitFields)
        return h->offset < static_cast<std::uint64_t>(fileSize);  // run-length data: Qt checks it
    // Width and bits a pixel are at most 2^31 and 2^16: a row fits in 64 bits, the rows times
    // the height of a lying header need not, so the room for them is divided instead.
    const std::int64_t rowBytes = (h->width * h->bpp + 31) / 32 * 4;
    const std::int64_t rows = h->height < 0 ? -h->height : h->height;
    const std::int64_t room = fileSize - static_cast<std::int64_t>(h->offset);
    return room >= 0 && rowBytes <= room / rows;
}

bool isPlain24BitBitmap(const QByteArray& head) {
    const std::optional<BitmapHeader> h = bitmapHeader(head);
    return h && h->bpp == 24 && h->compression == kBiRgb &&
           get32At(head, kHeaderSizeAt) >= kInfoHeaderSize && h->width <= kMostPictureSide &&
           std::abs(h->height) <= kMostPictureSide;
}

QImage readBitmap24(QIODevice& in, const QByteArray& head) {
    if (!isPlain24BitBitmap(head))
        return {};
    const BitmapHeader h = *bitmapHeader(head);
    const int w = static_cast<int>(h.width);
    const int rows = static_cast<int>(std::abs(h.height));
    QImage image(w, rows, QImage::Format_RGB888);
    if (image.isNull() || !in.seek(h.offset))
        return {};
    const qint64 rowBytes = (qint64{w} * 3 + 3) / 4 * 4;
    std::string row(static_cast<std::size_t>(rowBytes), '\0');
    for (int i = 0; i < rows; ++i) {
        if (in.read(row.data(), rowBytes) != rowBytes)
            return {};
        uchar* out = image.scanLine(h.height > 0 ? rows - 1 - i : i);
        for (int x = 0; x < w; ++x) {  // blue, green, red in the file
            out[3 * x] = static_cast<uchar>(row[3 * x + 2]);
            out[3 * x + 1] = static_cast<uchar>(row[3 * x + 1]);
            out[3 * x + 2] = static_cast<uchar>(row[3 * x]);
        }
    }
    if (const auto dpm = static_cast<std::int32_t>(get32At(head, kXPelsPerMeterAt)); dpm > 0)
        image.setDotsPerMeterX(dpm);
    if (const auto dpm = static_cast<std::int32_t>(get32At(head, kYPelsPerMeterAt)); dpm > 0)
        image.setDotsPerMeterY(dpm);
    return image;
}

// The file header put before the bitmap says where the pixels begin, after the colour table (three
// bytes an entry after a short header, four after a long one) and, for bit fields in a 40-byte
// header, the three masks.
QImage imageFromDib(const QByteArray& dib) {
    if (dib.size() < static_cast<qsizetype>(kCoreHeaderSize))
        return {};
    const std::uint32_t headerSize = get32At(dib, kHeaderSizeAt - kDibAt);
    std::uint32_t colors = 0, entry = 4, extra = 0;
    if (headerSize == kCoreHeaderSize) {
        const int bpp = get16At(dib, kCoreBppAt - kDibAt);
        colors = bpp <= 8 ? 1u << bpp : 0;
        entry = 3;
    } else if (headerSize >= kInfoHeaderSize) {
        const int bpp = get16At(dib, kInfoBppAt - kDibAt);
        const std::uint32_t compression = get32At(dib, kCompressionAt - kDibAt);
        const std::uint32_t used = get32At(dib, kColorsUsedAt - kDibAt);
        colors = used ? used : (bpp <= 8 ? 1u << bpp : 0);
        if (compression == kBiBitFields && headerSize == kInfoHeaderSize)
            extra = 12;  // the three masks of a bit-field bitmap
    } else {
        return {};
    }
    const std::uint64_t offset =
        kFileHeaderSize + std::uint64_t{headerSize} + colors * entry + extra;
    if (offset > 0x7FFFFFFF)
        return {};
    std::string file = "BM";
    le::append32(file, static_cast<std::uint32_t>(kFileHeaderSize + dib.size()));
    le::append32(file, 0);
    le::append32(file, static_cast<std::uint32_t>(offset));
    file.append(dib.constData(), static_cast<std::size_t>(dib.size()));
    return fromBytes(file.data(), file.size(), "BMP");
}

}  // namespace ui
