// Bitmap (BMP) files: the bytes a picture field stores, and the headers of bitmaps read from
// picture files and metafiles.
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QImage>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace ui {

// The bytes a picture field stores: a BMP file encoded afresh from the bitmap.
std::string encodeBitmapFile(const QImage& image);
// Reads a picture field: a BMP file, or a BMP (or another image format) after an 8-byte header
// whose last four bytes hold the length that follows; anything else gives a null image.
QImage decodePictureField(const std::string& bytes);
// The same for bytes shared with the table: the picture boxes showing one field's bytes share
// one decoded image instead of each holding its own.
QImage decodePictureField(const std::shared_ptr<const std::string>& bytes);
// Tells the shared decoding that bytes decode to image (a picture just pasted and encoded).
void rememberDecoded(const std::shared_ptr<const std::string>& bytes, const QImage& image);

// What a bitmap file's headers say about its pixels.
struct BitmapHeader {
    std::int64_t width = 0, height = 0;  // height negative: rows top-down
    int bpp = 0;
    std::uint32_t offset = 0, compression = 0;
};
// The headers of a bitmap file (either header kind), or nothing when bytes hold no bitmap file
// or a bitmap without pixels.
std::optional<BitmapHeader> bitmapHeader(const QByteArray& bytes);
// The most bytes of a bitmap file's start that bitmapHeader reads.
constexpr qsizetype kBitmapHeadersSize = 54;
// Whether a bitmap file that starts with head and is fileSize bytes long holds all its pixel
// rows (Qt's reader fills a cut-off file up silently).
bool isWholeBitmapFile(const QByteArray& head, std::int64_t fileSize);

// Whether the headers are those of a bitmap that readBitmap24 reads: 24 bits a pixel, without
// compression, in the usual (40-byte or longer) header.
bool isPlain24BitBitmap(const QByteArray& head);
// Such a bitmap, of a file that starts with head, read from in (positioned anywhere in it, the
// file starting at offset 0) into a 24-bit image: three bytes a pixel, as the file holds them,
// where Qt's reader would make four. Null if the rows cannot all be read or the image cannot be
// had; the caller has checked that the picture fits (requirePictureFits).
QImage readBitmap24(QIODevice& in, const QByteArray& head);

// A device-independent bitmap as metafile records hold it (a bitmap file without its file
// header), made into an image; null when it is not one.
QImage imageFromDib(const QByteArray& dib);

}  // namespace ui
