// Plays a metafile's records on QPainter.
#pragma once

#include <QRect>
#include <QRectF>

#include "Wmf.h"

class QPainter;

namespace ui {

// Plays records into target (device coordinates of p), the logical frame mapped onto it.
void playMetafile(QPainter& p, const QRectF& target, const QRect& frame,
                  const std::vector<Metafile::Record>& records);

}  // namespace ui
