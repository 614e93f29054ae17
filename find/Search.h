// The search dialog: finds entries by description, key word and text.
#pragma once

#include <QDialog>

class TSearchForm : public QDialog {
    Q_OBJECT
  public:
    explicit TSearchForm(QWidget* parent = nullptr);
};
