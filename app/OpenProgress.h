// Long work while the table opens (the index checked or rebuilt, the table upgraded): when one
// piece of it has taken longer than the delay, a progress window says what is being done and
// its gauge moves, so that a first start on a large table does not look hung.
#pragma once

#include <QElapsedTimer>
#include <QString>

#include <chrono>
#include <memory>

#include "platform/dbase/Progress.h"

namespace ui {
class ProgressWindow;
}

namespace app {

class OpenProgress {
  public:
    // The window shows once a piece of work has run for delay, and is painted at most once
    // every paintEvery.
    explicit OpenProgress(QString tableName,
                          std::chrono::milliseconds delay = std::chrono::milliseconds(500),
                          std::chrono::milliseconds paintEvery = std::chrono::milliseconds(40));
    ~OpenProgress();
    OpenProgress(const OpenProgress&) = delete;
    OpenProgress& operator=(const OpenProgress&) = delete;

    // The window, once it was needed.
    ui::ProgressWindow* window() const { return m_window.get(); }

    // What the window says for a work.
    static QString describe(db::Work work, const QString& tableName);

  private:
    void progress(db::Work work, std::uint64_t done, std::uint64_t total);
    void show(db::Work work);

    QString m_tableName;
    std::chrono::milliseconds m_delay;
    std::chrono::milliseconds m_paintEvery;
    QElapsedTimer m_sinceStart;
    QElapsedTimer m_sincePaint;
    std::unique_ptr<ui::ProgressWindow> m_window;
    db::ProgressScope m_scope;
};

}  // namespace app
