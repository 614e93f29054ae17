// The search dialog: lists every entry whose description or key word equals a term and, when
// asked, every entry whose information text contains it; shows the chosen one in the main window.
#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/data/Table.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
namespace find {
class TextMatcher;
}
namespace ui {
class Gauge;
class ListBox;
}  // namespace ui

class TSearchForm : public QDialog {
    Q_OBJECT
  public:
    // velloTable: the main window's browsing table, which View positions; textMemo: the main
    // window's information box, which has the focus after View.
    TSearchForm(data::Table& velloTable, QWidget* textMemo, QWidget* parent = nullptr);
    ~TSearchForm() override;

    void FormActivate();
    void IncludeTextCheckClick();
    void SearchButtonClick();
    void ViewButtonClick();
    void MatchListDblClick();
    void MatchListKeyPress(QChar key);
    void MatchListExit();
    void CancelButtonClick();

    void AddMatch(QString S);
    void ViewMatch();

    // Whether a search is running (a text scan hands control to the message loop meanwhile).
    bool searching() const { return m_searchDepth > 0; }
    // How long the text scan works between two turns of the message loop; 0 gives the loop a
    // turn after every entry.
    static void setTextScanSlice(int milliseconds);

    QLabel* KeywordLabel = nullptr;
    QLabel* ResultLabel = nullptr;
    ui::Gauge* ProgressGauge = nullptr;
    QLabel* PercentLabel = nullptr;
    QLineEdit* SearchForBox = nullptr;
    ui::ListBox* MatchList = nullptr;
    QPushButton* SearchButton = nullptr;
    QPushButton* CancelButton = nullptr;
    QPushButton* ViewButton = nullptr;
    QFrame* LinePanel = nullptr;
    QCheckBox* IncludeTextCheck = nullptr;
    data::Table RuvarSearchTable;

  public slots:
    void reject() override;

  protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    class SearchRun;
    class MatchBatch;

    void buildControls();
    // The form's Close: hides the dialog and ends its modal loop; while a search runs, once the
    // search has finished.
    void closeForm();
    void viewAndClose();
    void setDefaultButton(QPushButton* button);
    void clearMatches();
    void flushMatches();
    void descriptionPhase(const QString& upperTerm);
    void keyWordPhases(const QString& upperTerm);
    // False when a later search took over the dialog while this one let the loop run.
    bool textPhase(int generation);
    bool walkTexts(int generation);
    std::optional<bool> scanTurn(int generation, find::TextMatcher& matcher,
                                 std::int32_t& recordCount, qint64& sliceNs);

    data::Table& m_velloTable;
    QWidget* m_textMemo;
    int m_searchDepth = 0;
    int m_generation = 0;
    bool m_closeRequested = false;
    bool m_batching = false;
    std::vector<QString> m_pending;  // matches not yet in the list, repeats and all
};

namespace find {

// The main window's Lookup: stores the current entry of the browsing table (a change still
// pending in its boxes included), then shows the dialog modally. afterStore runs once the entry
// is stored, before the dialog opens (the main window's buttons follow the table with it).
void OpenSearchDialog(data::Table& velloTable, TSearchForm& form,
                      const std::function<void()>& afterStore = {});

}  // namespace find
