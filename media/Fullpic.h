// The window that shows the current entry's picture at full size.
#pragma once

#include <QDialog>

class TFullPictureForm : public QDialog {
    Q_OBJECT
  public:
    explicit TFullPictureForm(QWidget* parent = nullptr);
};
