// The About box: the product line, the program's icon and a one-line description.
#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

class TAboutForm : public QDialog {
    Q_OBJECT
  public:
    explicit TAboutForm(QWidget* parent = nullptr);

    void OKButtonClick();

    QFrame* Panel1 = nullptr;
    QLabel* ProductName = nullptr;
    QLabel* ProgramIcon = nullptr;
    QLabel* Comments = nullptr;
    QPushButton* OKButton = nullptr;

  protected:
    void showEvent(QShowEvent* e) override;

  private:
    bool m_placed = false;
};
