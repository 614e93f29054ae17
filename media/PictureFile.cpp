// Loading the pictures of picture files.
#include "PictureFile.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cstdint>

#include "platform/core/Error.h"
#include "platform/ui/BitmapFile.h"
#include "platform/ui/PictureLimit.h"

namespace media {
namespace {

std::string local(const QString& s) {
    return s.toLocal8Bit().toStdString();
}

QByteArray readWhole(const QString& fileName) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw plat::IoError("Cannot open file " + local(fileName));
    QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        throw plat::IoError("Cannot read file " + local(fileName));
    return bytes;
}

// Refuses, before anything is decoded, a picture larger than this machine holds.
void requireFits(QImageReader& reader, const QString& fileName) {
    ui::requirePictureFits(reader.size(), reader.imageFormat(),
                           "The picture in the file " + local(fileName));
}

QImage readImage(const QString& fileName, const char* format, bool largest) {
    QImageReader reader(fileName, format);
    reader.setAutoDetectImageFormat(false);
    reader.setDecideFormatFromContent(false);
    requireFits(reader, fileName);
    QImage best = reader.read();
    if (best.isNull())
        throw plat::Error("The file " + local(fileName) + " is not a valid " + format + " image");
    if (largest)
        while (reader.jumpToNextImage()) {
            requireFits(reader, fileName);
            const QImage next = reader.read();
            if (!next.isNull() && next.width() * next.height() > best.width() * best.height())
                best = next;
        }
    return best;
}

// A bitmap file decoded straight from the file: its bytes are never held beside the picture, and
// a 24-bit one keeps three bytes a pixel.
// The file's size is checked before and after, so that one cut short meanwhile is not taken.
QImage readBitmap(const QString& fileName) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw plat::IoError("Cannot open file " + local(fileName));
    const QByteArray head = f.peek(ui::kBitmapHeadersSize);
    const auto invalid = [&] {
        return plat::Error("The file " + local(fileName) + " is not a valid bitmap");
    };
    if (!ui::isWholeBitmapFile(head, f.size()))
        throw invalid();
    if (ui::isPlain24BitBitmap(head)) {
        const ui::BitmapHeader h = *ui::bitmapHeader(head);
        ui::requirePictureFits(
            QSize(static_cast<int>(h.width), static_cast<int>(std::abs(h.height))),
            QImage::Format_RGB888, "The picture in the file " + local(fileName));
        QImage image = ui::readBitmap24(f, head);
        if (image.isNull() || f.error() != QFileDevice::NoError ||
            !ui::isWholeBitmapFile(head, f.size()))
            throw invalid();
        return image;
    }
    QImageReader reader(&f, "BMP");
    if (!reader.size().isValid()) {
        // Qt's reader refuses sides it cannot hold; the header still tells the size.
        const ui::BitmapHeader h = *ui::bitmapHeader(head);
        ui::requirePictureFits(QSize(static_cast<int>(std::min<std::int64_t>(h.width, INT32_MAX)),
                                     static_cast<int>(std::min<std::int64_t>(
                                         h.height < 0 ? -h.height : h.height, INT32_MAX))),
                               QImage::Format_RGB32, "The picture in the file " + local(fileName));
    }
    requireFits(reader, fileName);
    QImage image = reader.read();
    if (image.isNull() || f.error() != QFileDevice::NoError ||
        !ui::isWholeBitmapFile(head, f.size()))
        throw invalid();
    return image;
}

// The extension that chooses the kind: after the last dot of the file's name, at most three
// characters, upper-cased.
QString kindExtension(const QString& fileName) {
    const QString name = QFileInfo(fileName).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return {};
    const QString ext = name.mid(dot + 1);
    return ext.size() <= 3 ? ext.toUpper() : QString();
}

}  // namespace

Picture Picture::load(const QString& fileName) {
    ui::pictureLimitMiB();  // Qt's readers take no more than that
    const QString ext = kindExtension(fileName);
    Picture p;
    if (ext == QLatin1String("BMP")) {
        p.m_image = readBitmap(fileName);
        p.m_kind = Kind::Bitmap;
    } else if (ext == QLatin1String("ICO")) {
        readWhole(fileName);  // the same message as the others for a file that cannot be opened
        p.m_image = readImage(fileName, "ico", true);
        p.m_kind = Kind::Icon;
    } else if (ext == QLatin1String("WMF")) {
        p.m_metafile = ui::Metafile::fromBytes(readWhole(fileName));
        p.m_kind = Kind::Metafile;
    } else {
        throw plat::Error("Unknown picture file extension (." + local(ext.toLower()) + ")");
    }
    return p;
}

Picture Picture::fromBitmap(const QImage& image) {
    Picture p;
    if (!image.isNull()) {
        p.m_image = image;
        p.m_kind = Kind::Bitmap;
    }
    return p;
}

QSize Picture::naturalSize() const {
    switch (m_kind) {
        case Kind::Bitmap:
        case Kind::Icon:
            return m_image.size();
        case Kind::Metafile:
            return m_metafile.naturalSize();
        case Kind::None:
            break;
    }
    return {};
}

QImage Picture::toBitmap() const {
    switch (m_kind) {
        case Kind::Bitmap:
            return m_image;
        case Kind::Icon: {
            QImage out(m_image.size(), QImage::Format_RGB32);
            out.fill(Qt::white);
            QPainter p(&out);
            p.drawImage(0, 0, m_image);
            return out;
        }
        case Kind::Metafile:
            return m_metafile.toImage();
        case Kind::None:
            break;
    }
    return {};
}

void Picture::draw(QPainter& p, const QRect& r) const {
    switch (m_kind) {
        case Kind::Bitmap:
        case Kind::Icon:
            p.save();
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(r, m_image);
            p.restore();
            break;
        case Kind::Metafile:
            m_metafile.play(p, r);
            break;
        case Kind::None:
            break;
    }
}

}  // namespace media
