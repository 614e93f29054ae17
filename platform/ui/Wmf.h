// A Windows metafile (WMF, placeable or plain): read from its bytes into records, and played on
// QPainter (lines, shapes, polygons, arcs, text, bitmaps, pens, brushes, fonts, clipping and
// saved states). Records the player does not know are passed over, as a metafile player does.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>
#include <vector>

#include "WmfFormat.h"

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

}  // namespace ui
