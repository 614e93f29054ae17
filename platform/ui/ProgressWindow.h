// A small window for long work: the application title, a line saying what is being done and a
// gauge that moves. It has no buttons and no close box; its owner hides it when the work ends.
#pragma once

#include <QWidget>

#include <cstdint>

class QLabel;

namespace ui {

class Gauge;

class ProgressWindow : public QWidget {
  public:
    ProgressWindow();

    void setText(const QString& text);
    QString text() const;
    // done of total, shown in thousandths so that any count fits the gauge.
    void setProgress(std::uint64_t done, std::uint64_t total);
    Gauge* gauge() const { return m_gauge; }

  protected:
    // The work goes on whatever the window manager offers: closing it does nothing.
    void closeEvent(QCloseEvent* e) override;

  private:
    // The height the text needs at the fixed width, and no more.
    void fitHeight();

    QLabel* m_label;
    Gauge* m_gauge;
};

}  // namespace ui
