// The sound attachment dialog.
#pragma once

#include <QDialog>

class TSoundForm : public QDialog {
    Q_OBJECT
  public:
    explicit TSoundForm(QWidget* parent = nullptr);
};
