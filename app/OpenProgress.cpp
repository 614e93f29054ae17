// The progress window of the work at open.
#include "OpenProgress.h"

#include <QCoreApplication>

#include "platform/ui/ProgressWindow.h"

namespace app {

// Turns progress reports from the table engine into a window that appears only for slow work. The
// scope hands each report to progress(), which times the piece of work, creates the window on
// first need and limits repainting. m_scope is the last member, so it starts after everything its
// callback uses and goes before it.
OpenProgress::OpenProgress(QString tableName, std::chrono::milliseconds delay,
                           std::chrono::milliseconds paintEvery)
    : m_tableName(std::move(tableName)),
      m_delay(delay),
      m_paintEvery(paintEvery),
      m_scope([this](db::Work w, std::uint64_t done, std::uint64_t total) {
          progress(w, done, total);
      }) {}

OpenProgress::~OpenProgress() {
    if (m_window)
        m_window->hide();
}

QString OpenProgress::describe(db::Work work, const QString& tableName) {
    switch (work) {
        case db::Work::CheckIndex:
            return QStringLiteral("Checking the index of %1 against its entries…").arg(tableName);
        case db::Work::RebuildIndex:
            return QStringLiteral("Rebuilding the index of %1…").arg(tableName);
        case db::Work::RewriteTable:
            return QStringLiteral("Upgrading %1 to hold sounds and pictures…").arg(tableName);
        case db::Work::CheckTable:
            return QStringLiteral("Checking %1…").arg(tableName);
    }
    // Reached only by a value outside the cases above.
    return QString();
}

void OpenProgress::show(db::Work work) {
    if (!m_window)
        m_window = std::make_unique<ui::ProgressWindow>();
    m_window->setText(describe(work, m_tableName));
    m_window->show();
    m_window->raise();
}

// A report with done = 0 begins a piece of work and one with done >= total ends it. With the
// default times, a report at 300 ms shows nothing, one at 510 opens the window, one at 530 is
// dropped and one at 555 is painted.
void OpenProgress::progress(db::Work work, std::uint64_t done, std::uint64_t total) {
    const bool visible = m_window && m_window->isVisible();
    if (done == 0) {
        m_sinceStart.start();
        // Once the window was needed, the next piece of work shows in it at once.
        if (m_window && !visible)
            show(work);
        else if (visible)
            m_window->setText(describe(work, m_tableName));
    }
    if (done >= total) {
        if (m_window && m_window->isVisible()) {
            m_window->setProgress(total, total);
            m_window->hide();
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
        return;
    }
    // Asked again rather than taken from visible, because show() above may have opened the window
    // since.
    if (!(m_window && m_window->isVisible())) {
        if (m_sinceStart.elapsed() < m_delay.count())
            return;
        show(work);
    } else if (m_sincePaint.isValid() && m_sincePaint.elapsed() < m_paintEvery.count()) {
        return;
    }
    m_window->setProgress(done, total);
    m_sincePaint.start();
    // Only painting: the main window is not there yet, and nothing typed may run meanwhile.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace app
