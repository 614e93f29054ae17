// A horizontal progress gauge that prints its percentage: a bar in the fore colour over the back
// colour inside a single border. Values outside its range are ignored.
#pragma once

#include <QColor>
#include <QWidget>

namespace ui {

class Gauge : public QWidget {
    Q_OBJECT
  public:
    explicit Gauge(QWidget* parent = nullptr);

    int MinValue() const { return m_min; }
    int MaxValue() const { return m_max; }
    void setRange(int minValue, int maxValue);
    int Progress() const { return m_progress; }
    // A value below MinValue or above MaxValue leaves the gauge as it was.
    void setProgress(int value);
    // The share of the range that Progress covers, in whole percent (rounded down).
    int PercentDone() const;

    QColor ForeColor = QColor(255, 0, 0);
    QColor BackColor = QColor(255, 255, 255);

  signals:
    // Emitted whenever Progress takes a new value.
    void progressChanged(int value);

  protected:
    void paintEvent(QPaintEvent* e) override;

  private:
    int m_min = 0;
    int m_max = 100;
    int m_progress = 0;
};

}  // namespace ui
