// The picture dialog's preview.
#include "PictureBox.h"

#include <QPainter>

namespace media {

// Keeps its own picture, which setPicture replaces before scheduling a repaint; paintEvent then
// has the picture draw itself, clipped to the widget.
PictureBox::PictureBox(QWidget* parent) : QWidget(parent) {}

void PictureBox::setPicture(Picture p) {
    m_picture = std::move(p);
    update();
}

void PictureBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setClipRect(rect());
    m_picture.draw(p, rect());
}

}  // namespace media
