// The progress gauge.
#include "Gauge.h"

#include <QPainter>

#include <algorithm>

namespace ui {

// Holds a value within a range and paints it as a bar with a percentage. The setters change the
// fields and call update(), which only schedules a repaint; paintEvent later reads the fields
// afresh. Because the widget is marked opaque, Qt clears nothing beforehand, so paintEvent has to
// cover the whole rectangle itself.
Gauge::Gauge(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
}

void Gauge::setRange(int minValue, int maxValue) {
    if (maxValue < minValue)
        return;
    m_min = minValue;
    m_max = maxValue;
    // std::clamp needs min <= max, which the early return ensures; a progress of 80 becomes 50
    // under 0..50.
    m_progress = std::clamp(m_progress, m_min, m_max);
    update();
}

void Gauge::setProgress(int value) {
    if (value < m_min || value > m_max || value == m_progress)
        return;
    m_progress = value;
    update();
    emit progressChanged(value);
}

int Gauge::PercentDone() const {
    if (m_max == m_min)
        return 0;
    // Widened before the multiplication so that times 100 cannot overflow int; 999 in 0..1000
    // gives 99.
    return static_cast<int>(static_cast<long long>(m_progress - m_min) * 100 / (m_max - m_min));
}

void Gauge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect outer = rect();
    p.fillRect(outer, palette().color(QPalette::Button));
    p.setPen(palette().color(QPalette::WindowText));
    p.drawRect(outer.adjusted(0, 0, -1, -1));
    const QRect inner = outer.adjusted(1, 1, -1, -1);
    p.fillRect(inner, BackColor);
    const int span = m_max - m_min;
    const int filled =
        span == 0
            ? 0
            : static_cast<int>(static_cast<long long>(inner.width()) * (m_progress - m_min) / span);
    const QRect bar(inner.left(), inner.top(), filled, inner.height());
    p.fillRect(bar, ForeColor);

    // The percentage reads in the text colour over the empty part and in the back colour over
    // the bar, so it stays legible wherever the bar ends.
    const QString text = QString::number(PercentDone()) + QLatin1Char('%');
    p.setFont(font());
    const QColor onEmpty =
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText);
    // The same text is drawn twice at the same place under clips that meet at the bar's end: 250
    // of 0..1000 over 378 pixels splits it at 94.
    p.setClipRect(inner.adjusted(filled, 0, 0, 0));
    p.setPen(onEmpty);
    p.drawText(inner, Qt::AlignCenter, text);
    p.setClipRect(bar);
    p.setPen(BackColor);
    p.drawText(inner, Qt::AlignCenter, text);
}

}  // namespace ui
