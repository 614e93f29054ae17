// The progress window of long work.
#include "ProgressWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

#include "Application.h"
#include "Gauge.h"

namespace ui {

// Shows a wrapped text above a gauge in a window of fixed width. setText refits the height to the
// new text, and setProgress turns done and total into thousandths for the gauge. closeEvent
// refuses close requests, so the window stays until it is hidden or destroyed.
ProgressWindow::ProgressWindow()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_label(new QLabel(this)),
      m_gauge(new Gauge(this)) {
    setObjectName(QStringLiteral("ProgressWindow"));
    setWindowTitle(Application::title());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(10);
    m_label->setWordWrap(true);
    layout->addWidget(m_label);
    m_gauge->setRange(0, 1000);
    m_gauge->setMinimumHeight(20);
    m_gauge->ForeColor = palette().color(QPalette::Highlight);
    m_gauge->BackColor = palette().color(QPalette::Base);
    layout->addWidget(m_gauge);
    // A fixed size, so the window manager offers neither resizing nor maximising; the height
    // follows the text (see setText).
    setFixedWidth(380);
    // Needs the width fixed just above, and has to come before the centring, which uses the
    // resulting rect().
    fitHeight();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - rect().center());
    }
}

void ProgressWindow::closeEvent(QCloseEvent* e) {
    e->ignore();
}

void ProgressWindow::setText(const QString& text) {
    m_label->setText(text);
    fitHeight();
}

void ProgressWindow::fitHeight() {
    // heightForWidth gives -1 when the layout's height does not depend on its width; the size hint
    // serves then.
    const int forWidth = heightForWidth(width());
    setFixedHeight(forWidth > 0 ? forWidth : sizeHint().height());
}

QString ProgressWindow::text() const {
    return m_label->text();
}

void ProgressWindow::setProgress(std::uint64_t done, std::uint64_t total) {
    // Capping done at total keeps the result within 0..1000, as the gauge ignores values outside
    // its range. 1 of 3 gives 333, shown as 33%; a total of 0 counts as finished.
    const std::uint64_t permille =
        total == 0 ? 1000 : std::min<std::uint64_t>(done, total) * 1000 / total;
    m_gauge->setProgress(static_cast<int>(permille));
}

}  // namespace ui
