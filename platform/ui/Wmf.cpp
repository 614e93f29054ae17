// Reading a metafile: its headers, its records, and the size of its picture.
#include "Wmf.h"

#include <QFile>
#include <QPainter>

#include <cmath>
#include <optional>

#include "WmfPlayer.h"
#include "platform/core/Error.h"

namespace ui {
namespace {

using namespace wmf;

[[noreturn]] void bad(const std::string& why) {
    throw plat::Error("Invalid metafile: " + why);
}

// The placeable header: key, handle, the frame (left, top, right, bottom) in its units, the units
// per inch, a reserved word and a checksum.
constexpr qsizetype kFrameLeftAt = 6, kFrameTopAt = 8, kFrameRightAt = 10, kFrameBottomAt = 12;
constexpr qsizetype kUnitsPerInchAt = 14;
// The metafile header: type, header size in words, version, then sizes we do not need.
constexpr qsizetype kTypeAt = 0, kHeaderWordsAt = 2, kVersionAt = 4;
// The natural size is given at the screen's usual resolution.
constexpr double kScreenDpi = 96.0;

}  // namespace

bool Metafile::isPlaceable(const QByteArray& bytes) {
    return u32(bytes, 0) == kPlaceableKey;
}

Metafile Metafile::fromBytes(const QByteArray& bytes) {
    Metafile m;
    qsizetype at = 0;
    bool placeable = isPlaceable(bytes);
    if (placeable) {
        if (bytes.size() < kPlaceableSize + kHeaderSize)
            bad("the file is too short");
        const int left = s16(bytes, kFrameLeftAt), top = s16(bytes, kFrameTopAt),
                  right = s16(bytes, kFrameRightAt), bottom = s16(bytes, kFrameBottomAt);
        const int inch = u16(bytes, kUnitsPerInchAt);
        if (inch == 0 || right == left || bottom == top)
            bad("the picture has no size");
        m.m_frame = QRect(QPoint(std::min(left, right), std::min(top, bottom)),
                          QSize(std::abs(right - left), std::abs(bottom - top)));
        m.m_natural = QSize(static_cast<int>(std::lround(m.m_frame.width() * kScreenDpi / inch)),
                            static_cast<int>(std::lround(m.m_frame.height() * kScreenDpi / inch)));
        at = kPlaceableSize;
    }
    if (bytes.size() < at + kHeaderSize)
        bad("the file is too short");
    const int type = u16(bytes, at + kTypeAt), headerWords = u16(bytes, at + kHeaderWordsAt),
              version = u16(bytes, at + kVersionAt);
    if ((type != kMemoryMetafile && type != kDiskMetafile) || headerWords != kHeaderWords ||
        (version != kVersion100 && version != kVersion300))
        bad("the file has no metafile header");
    at += kHeaderSize;
    bool ended = false;
    while (at < bytes.size()) {
        if (at + kRecordHeaderSize > bytes.size())
            bad("a record is cut short");
        const std::uint32_t words = u32(bytes, at);
        const std::uint16_t function = u16(bytes, at + kRecordFunctionAt);
        if (words < kMinRecordWords ||
            static_cast<std::uint64_t>(words) * 2 > static_cast<std::uint64_t>(bytes.size() - at))
            bad("a record runs past the end of the file");
        if (function == kEof) {
            ended = true;
            break;
        }
        m.m_records.push_back(
            {function, bytes.mid(at + kRecordHeaderSize,
                                 static_cast<qsizetype>(words) * 2 - kRecordHeaderSize)});
        at += static_cast<qsizetype>(words) * 2;
    }
    if (!ended && m.m_records.empty())
        bad("the file holds no records");
    if (!placeable) {
        std::optional<QPoint> org, ext;
        for (const Record& r : m.m_records) {
            if (r.function == kSetWindowOrg && !org)
                org = QPoint(s16(r.params, 2), s16(r.params, 0));
            if (r.function == kSetWindowExt && !ext)
                ext = QPoint(s16(r.params, 2), s16(r.params, 0));
        }
        if (!ext || ext->x() == 0 || ext->y() == 0)
            bad("the picture has no size");
        m.m_frame = QRect(org.value_or(QPoint()), QSize(ext->x(), ext->y()));
        m.m_natural = QSize(std::abs(ext->x()), std::abs(ext->y()));
    }
    if (m.m_natural.isEmpty())
        bad("the picture has no size");
    if (m.m_records.empty())
        m.m_records.push_back({kSaveDC, {}});  // an empty picture is still a picture
    return m;
}

Metafile Metafile::fromFile(const QString& fileName) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw plat::IoError("Cannot open file " + fileName.toLocal8Bit().toStdString());
    return fromBytes(f.readAll());
}

void Metafile::play(QPainter& p, const QRectF& target) const {
    // The frame starts the mapping; a plain metafile's own window records set it again as they
    // are played, and may mirror an axis with a negative extent.
    playMetafile(p, target, m_frame, m_records);
}

QImage Metafile::toImage(QSize size, const QColor& background) const {
    if (size.isEmpty())
        size = m_natural;
    if (size.isEmpty())
        return {};
    QImage image(size, QImage::Format_RGB32);
    image.fill(background);
    QPainter p(&image);
    play(p, QRectF(QPointF(0, 0), QSizeF(size)));
    return image;
}

}  // namespace ui
