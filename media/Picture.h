// The picture attachment dialog.
#pragma once

#include <QDialog>

class TPictureForm : public QDialog {
    Q_OBJECT
  public:
    explicit TPictureForm(QWidget* parent = nullptr);
};
