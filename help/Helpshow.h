// The help window with its three pages.
#pragma once

#include <QDialog>

class THelpForm : public QDialog {
    Q_OBJECT
  public:
    explicit THelpForm(QWidget* parent = nullptr);
};
