// The help window: three pages of fixed texts that stay open beside the main window. Closing it
// only hides it, so it keeps its page and whatever was typed into its memos.
#pragma once

#include <QDialog>

class QPlainTextEdit;
class QPushButton;
class QTabWidget;

class THelpForm : public QDialog {
    Q_OBJECT
  public:
    explicit THelpForm(QWidget* parent = nullptr);

    // Makes the window visible without modality and brings it to the front.
    void showInFront();
    void CancelBtnClick();

    QTabWidget* TabbedNotebook = nullptr;
    QPlainTextEdit* OverviewMemo = nullptr;
    QPlainTextEdit* SearchingMemo = nullptr;
    QPlainTextEdit* PrintingMemo = nullptr;
    QPushButton* CancelBtn = nullptr;

  protected:
    void showEvent(QShowEvent* e) override;

  private:
    bool m_placed = false;
};
