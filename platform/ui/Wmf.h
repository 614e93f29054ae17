// A small player of Windows metafiles (WMF, placeable or plain) on QPainter: lines, shapes,
// polygons, arcs, text, bitmaps, pens, brushes, fonts, clipping and saved states. Records it
// does not know are passed over, as a metafile player does.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>
#include <vector>

class QPainter;
class QRectF;

namespace ui {

class Metafile {
  public:
    struct Record {
        std::uint16_t function = 0;
        QByteArray params;
    };

    Metafile() = default;
    // Fails with a plat::Error for bytes that are not a whole metafile.
    static Metafile fromBytes(const QByteArray& bytes);
    static Metafile fromFile(const QString& fileName);
    static bool isPlaceable(const QByteArray& bytes);

    bool isNull() const { return m_records.empty(); }
    // The picture's size in pixels at 96 dots per inch: the placeable header's frame at its
    // units per inch, or else the window extent the metafile sets.
    QSize naturalSize() const { return m_natural; }
    // The logical frame that is mapped onto the target.
    QRect frame() const { return m_frame; }
    const std::vector<Record>& records() const { return m_records; }

    // Plays the records into target (device coordinates of p).
    void play(QPainter& p, const QRectF& target) const;
    // The picture drawn over background at size (natural size when empty).
    QImage toImage(QSize size = QSize(), const QColor& background = Qt::white) const;

  private:
    std::vector<Record> m_records;
    QRect m_frame;
    QSize m_natural;
};

// Metafile record functions the player understands (the numbers of the format).
namespace wmf {
enum : std::uint16_t {
    kEof = 0x0000,
    kSaveDC = 0x001E,
    kRealizePalette = 0x0035,
    kCreatePalette = 0x00F7,
    kSetBkMode = 0x0102,
    kSetMapMode = 0x0103,
    kSetRop2 = 0x0104,
    kSetPolyFillMode = 0x0106,
    kSetTextAlign = 0x012E,
    kRestoreDC = 0x0127,
    kSelectObject = 0x012D,
    kDibCreatePatternBrush = 0x0142,
    kDeleteObject = 0x01F0,
    kCreatePatternBrush = 0x01F9,
    kSetBkColor = 0x0201,
    kSetTextColor = 0x0209,
    kSetWindowOrg = 0x020B,
    kSetWindowExt = 0x020C,
    kSetViewportOrg = 0x020D,
    kSetViewportExt = 0x020E,
    kOffsetWindowOrg = 0x020F,
    kLineTo = 0x0213,
    kMoveTo = 0x0214,
    kSelectPalette = 0x0234,
    kCreatePenIndirect = 0x02FA,
    kCreateFontIndirect = 0x02FB,
    kCreateBrushIndirect = 0x02FC,
    kPolygon = 0x0324,
    kPolyline = 0x0325,
    kScaleWindowExt = 0x0410,
    kExcludeClipRect = 0x0415,
    kIntersectClipRect = 0x0416,
    kEllipse = 0x0418,
    kRectangle = 0x041B,
    kSetPixel = 0x041F,
    kTextOut = 0x0521,
    kPolyPolygon = 0x0538,
    kRoundRect = 0x061C,
    kPatBlt = 0x061D,
    kCreateRegion = 0x06FF,
    kArc = 0x0817,
    kPie = 0x081A,
    kChord = 0x0830,
    kDibBitBlt = 0x0940,
    kExtTextOut = 0x0A32,
    kDibStretchBlt = 0x0B41,
    kStretchDib = 0x0F43,
};
}  // namespace wmf

}  // namespace ui
