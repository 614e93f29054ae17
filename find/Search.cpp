// The search dialog and its three phases.
#include "Search.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>

#include <algorithm>
#include <functional>

#include "ScanProgress.h"
#include "TextMatcher.h"
#include "platform/core/Error.h"
#include "platform/ui/Application.h"
#include "platform/ui/FormGeometry.h"
#include "platform/ui/Gauge.h"
#include "platform/ui/ListBox.h"
#include "store/Editing.h"
#include "store/EntryTable.h"

// ---- the dialog ----------------------------------------------------------------------------

namespace {

// How long the text scan works between two turns of the message loop, unless tests say
// otherwise: short enough that the dialog answers at once, long enough that a turn costs little.
constexpr int kDefaultTextScanSliceMs = 10;
int g_textScanSliceMs = kDefaultTextScanSliceMs;
// A slice lasts at least this many times as long as the last turn took.
constexpr qint64 kSliceToTurn = 3;
// Matches put into the list one at a time when they are this few, or when the list stays this
// short with them; more are put in by one refill of the whole list.
constexpr std::size_t kMatchesAddedOneByOne = 16;
constexpr std::size_t kListAddedOneByOne = 2048;

constexpr int kClientWidth = 523;
constexpr int kClientHeight = 248;

}  // namespace

void TSearchForm::setTextScanSlice(int milliseconds) {
    g_textScanSliceMs = std::max(0, milliseconds);
}

// One search, from its first step to its last: counts the nesting (a second search can start
// while a text scan lets the loop run) and, at the end of the outermost, carries out a close
// that was asked for meanwhile.
class TSearchForm::SearchRun {
  public:
    explicit SearchRun(TSearchForm* form) : m_form(form) { ++m_form->m_searchDepth; }
    ~SearchRun() {
        if (--m_form->m_searchDepth == 0 && m_form->m_closeRequested) {
            m_form->m_closeRequested = false;
            m_form->QDialog::reject();
        }
    }
    SearchRun(const SearchRun&) = delete;
    SearchRun& operator=(const SearchRun&) = delete;

  private:
    TSearchForm* m_form;
};

// Matches found while the loop does not run are gathered and put into the list in one go; the
// list then looks exactly as if each had been added on its own.
class TSearchForm::MatchBatch {
  public:
    explicit MatchBatch(TSearchForm* form) : m_form(form), m_was(form->m_batching) {
        m_form->m_batching = true;
    }
    ~MatchBatch() {
        m_form->m_batching = m_was;
        m_form->flushMatches();
    }
    MatchBatch(const MatchBatch&) = delete;
    MatchBatch& operator=(const MatchBatch&) = delete;

  private:
    TSearchForm* m_form;
    bool m_was;
};

TSearchForm::TSearchForm(data::Table& velloTable, QWidget* textMemo, QWidget* parent)
    : QDialog(parent), m_velloTable(velloTable), m_textMemo(textMemo) {
    setObjectName(QStringLiteral("SearchForm"));
    setWindowTitle(QStringLiteral("Ruva Search"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSize(8);
    setFont(font);
    setFixedSize(kClientWidth, kClientHeight);
    store::configureEntryTable(RuvarSearchTable);
    buildControls();
}

TSearchForm::~TSearchForm() = default;

void TSearchForm::buildControls() {
    QFont bold = font();
    bold.setBold(true);
    auto place = [](QWidget* w, const char* name, int left, int top, int width, int height) {
        w->setObjectName(QLatin1String(name));
        w->setGeometry(left, top, width, height);
    };
    auto button = [&](const char* name, const QString& caption, int top) {
        auto* b = new QPushButton(caption, this);
        place(b, name, 440, top, 77, 25);
        b->setFont(bold);
        return b;
    };

    KeywordLabel = new QLabel(QStringLiteral("Search &for:"), this);
    place(KeywordLabel, "KeywordLabel", 12, 16, 52, 13);
    ResultLabel = new QLabel(QStringLiteral("&Matches:"), this);
    place(ResultLabel, "ResultLabel", 12, 112, 44, 13);
    ProgressGauge = new ui::Gauge(this);
    place(ProgressGauge, "ProgressGauge", 72, 76, 357, 17);
    ProgressGauge->setEnabled(false);
    PercentLabel = new QLabel(QStringLiteral("Status:"), this);
    place(PercentLabel, "PercentLabel", 12, 76, 33, 13);
    PercentLabel->setEnabled(false);
    SearchForBox = new QLineEdit(this);
    place(SearchForBox, "SearchForBox", 72, 13, 357, 21);
    MatchList = new ui::ListBox(this);
    place(MatchList, "MatchList", 12, 128, 417, 109);
    MatchList->setSorted(true);
    SearchButton = button("SearchButton", QStringLiteral("&Search"), 12);
    CancelButton = button("CancelButton", QStringLiteral("&Close"), 44);
    ViewButton = button("ViewButton", QStringLiteral("&View"), 128);
    LinePanel = new QFrame(this);
    place(LinePanel, "LinePanel", 12, 108, 417, 1);
    LinePanel->setFrameShape(QFrame::HLine);
    LinePanel->hide();  // part of the design, never shown
    IncludeTextCheck = new QCheckBox(QStringLiteral("&Include Text field in search"), this);
    place(IncludeTextCheck, "IncludeTextCheck", 72, 40, 157, 17);

    KeywordLabel->setBuddy(SearchForBox);
    ResultLabel->setBuddy(MatchList);
    setTabOrder(SearchForBox, IncludeTextCheck);
    setTabOrder(IncludeTextCheck, SearchButton);
    setTabOrder(SearchButton, CancelButton);
    setTabOrder(CancelButton, MatchList);
    setTabOrder(MatchList, ViewButton);
    setDefaultButton(SearchButton);

    auto onClick = [this](QPushButton* b, void (TSearchForm::*handler)()) {
        connect(b, &QPushButton::clicked, this, [this, handler] {
            ui::Application::guard([this, handler] { (this->*handler)(); });
        });
    };
    onClick(SearchButton, &TSearchForm::SearchButtonClick);
    onClick(CancelButton, &TSearchForm::CancelButtonClick);
    onClick(ViewButton, &TSearchForm::ViewButtonClick);
    connect(IncludeTextCheck, &QCheckBox::toggled, this,
            [this] { ui::Application::guard([this] { IncludeTextCheckClick(); }); });
    MatchList->installEventFilter(this);
    MatchList->viewport()->installEventFilter(this);
}

// ---- handlers ------------------------------------------------------------------------------

void TSearchForm::FormActivate() {
    setDefaultButton(SearchButton);
    ProgressGauge->setProgress(0);
    SearchForBox->setFocus(Qt::OtherFocusReason);
    SearchForBox->selectAll();  // typing replaces the last term, as an edit box entered does
}

void TSearchForm::IncludeTextCheckClick() {
    const bool on = IncludeTextCheck->isChecked();
    PercentLabel->setEnabled(on);
    ProgressGauge->setEnabled(on);
}

void TSearchForm::SearchButtonClick() {
    SearchRun run(this);
    const int generation = ++m_generation;
    clearMatches();
    ProgressGauge->setProgress(0);
    ProgressGauge->setVisible(IncludeTextCheck->isChecked());
    {
        // However the phases end, the search table is closed at their end.
        const auto closer = qScopeGuard([this] {
            try {
                RuvarSearchTable.Close();
            } catch (...) {
                // The search table only reads: nothing is lost, and the matches found stand.
            }
        });
        RuvarSearchTable.Open();
        const QString upperTerm = store::upperAsciiLetters(SearchForBox->text());
        {
            MatchBatch batch(this);
            descriptionPhase(upperTerm);
            keyWordPhases(upperTerm);
        }
        if (IncludeTextCheck->isChecked() && !textPhase(generation))
            return;  // the later search has put its own results in place
    }
    MatchList->setFocus(Qt::OtherFocusReason);
    if (MatchList->count() > 0) {
        MatchList->setItemIndex(0);
        setDefaultButton(ViewButton);
    }
    ui::Application::ProcessMessages();
}

void TSearchForm::ViewButtonClick() {
    viewAndClose();
}

void TSearchForm::MatchListDblClick() {
    viewAndClose();
}

void TSearchForm::MatchListKeyPress(QChar key) {
    if (key.unicode() == 13)
        viewAndClose();
}

void TSearchForm::MatchListExit() {
    setDefaultButton(SearchButton);
}

void TSearchForm::CancelButtonClick() {
    closeForm();
}

// ---- routines ------------------------------------------------------------------------------

void TSearchForm::AddMatch(QString S) {
    if (static_cast<std::size_t>(m_listed.size()) !=
        static_cast<std::size_t>(MatchList->count()) + m_pending.size()) {
        // The list was changed behind our back: take it as it stands.
        m_listed.clear();
        for (const QString& s : MatchList->items()) m_listed.insert(s);
        for (const QString& s : m_pending) m_listed.insert(s);
    }
    if (m_listed.contains(S))
        return;
    m_listed.insert(S);
    if (m_batching)
        m_pending.push_back(std::move(S));
    else
        MatchList->add(S);
}

void TSearchForm::ViewMatch() {
    const int i = MatchList->ItemIndex();
    if (i < 0)
        return;  // nothing selected: nothing to show
    m_velloTable.setIndexName(store::kDescriptionIndex);
    m_velloTable.FindKey(MatchList->item(i));
    if (m_textMemo)
        m_textMemo->setFocus(Qt::OtherFocusReason);
}

void TSearchForm::viewAndClose() {
    if (MatchList->ItemIndex() < 0)
        return;
    ViewMatch();
    closeForm();
}

void TSearchForm::closeForm() {
    if (m_searchDepth > 0) {
        m_closeRequested = true;
        return;
    }
    QDialog::reject();
}

void TSearchForm::setDefaultButton(QPushButton* button) {
    QPushButton* other = button == SearchButton ? ViewButton : SearchButton;
    other->setDefault(false);
    button->setDefault(true);
}

void TSearchForm::clearMatches() {
    m_pending.clear();
    m_listed.clear();
    MatchList->clear();
}

void TSearchForm::flushMatches() {
    if (m_pending.empty())
        return;
    std::vector<QString> pending;
    pending.swap(m_pending);
    const std::size_t count = static_cast<std::size_t>(MatchList->count());
    // Each insertion into the sorted list moves the items after it; past a few dozen, one
    // refill (which sorts once) is the cheaper way, and keeps the selection.
    if (pending.size() <= kMatchesAddedOneByOne || count + pending.size() <= kListAddedOneByOne) {
        for (const QString& s : pending) MatchList->add(s);
        return;
    }
    // The user may be looking through the list meanwhile: the selection and the item at the top
    // stay where they were.
    const int selected = MatchList->ItemIndex();
    const QString selectedText = selected >= 0 ? MatchList->item(selected) : QString();
    const QModelIndex top = MatchList->indexAt(QPoint(1, 1));
    const QString topText = top.isValid() ? MatchList->item(top.row()) : QString();
    const QStringList current = MatchList->items();
    std::vector<QString> all(current.begin(), current.end());
    all.insert(all.end(), std::make_move_iterator(pending.begin()),
               std::make_move_iterator(pending.end()));
    MatchList->setItems(std::move(all));
    if (selected < 0 && !top.isValid())
        return;
    const QStringList now = MatchList->items();
    if (selected >= 0)
        MatchList->setItemIndex(static_cast<int>(now.indexOf(selectedText)));
    if (top.isValid()) {
        const int row = static_cast<int>(now.indexOf(topText));
        MatchList->scrollTo(MatchList->model()->index(row, 0), QAbstractItemView::PositionAtTop);
    }
}

// ---- the phases ----------------------------------------------------------------------------

void TSearchForm::descriptionPhase(const QString& upperTerm) {
    RuvarSearchTable.setIndexName(store::kDescriptionIndex);
    for (QString& d :
         RuvarSearchTable.keysEqualIgnoringAsciiCase(store::kDescriptionIndex, upperTerm))
        AddMatch(std::move(d));
}

void TSearchForm::keyWordPhases(const QString& upperTerm) {
    data::Field& description = RuvarSearchTable.FieldByName(store::kDescriptionField);
    for (int i = 1; i <= store::kKeyWordCount; ++i) {
        RuvarSearchTable.setIndexName(store::keyIndex(i));
        if (!RuvarSearchTable.FindKey(upperTerm))
            continue;
        data::Field& key = RuvarSearchTable.FieldByName(store::keyField(i));
        while (!RuvarSearchTable.Eof() && key.Text() == upperTerm) {
            AddMatch(description.Text());
            RuvarSearchTable.Next();
        }
    }
}

// The scan walks the entries in the order they are stored, the quickest walk: the list sorts the
// matches and the gauge counts entries, so the order shows nowhere. The loop gets a turn once per
// slice instead of after every entry; the term and the record count can change only while it
// runs, so they are read afresh after each turn, which is the same as reading them every entry.
// A slice lasts at least three times as long as the last turn took (putting many matches into
// a long list takes a while), so the scan itself keeps most of the time.
bool TSearchForm::textPhase(int generation) {
    data::Table& t = RuvarSearchTable;
    t.setIndexName(QString());
    t.First();
    data::Field& text = t.FieldByName(store::kTextField);
    data::Field& description = t.FieldByName(store::kDescriptionField);
    find::TextMatcher matcher;
    matcher.setTerm(SearchForBox->text());
    std::int32_t recordCount = t.RecordCount();
    std::int32_t counter = 0;
    QElapsedTimer slice;
    slice.start();
    qint64 sliceNs = qint64(g_textScanSliceMs) * 1000000;
    MatchBatch batch(this);
    while (!t.Eof()) {
        try {
            if (matcher.foundIn(text))
                AddMatch(description.Text());
        } catch (const std::exception&) {
            // One entry that cannot be read counts as not found; the scan goes on.
        }
        try {
            t.Next();
        } catch (const plat::Error&) {
            if (!t.Active())
                return generation == m_generation;
            throw;  // the scan cannot go on: the search ends with the engine's message
        }
        ++counter;
        if (std::optional<int> p = find::progressValue(counter, recordCount))
            ProgressGauge->setProgress(*p);
        if (slice.nsecsElapsed() >= sliceNs) {
            QElapsedTimer turn;
            turn.start();
            flushMatches();
            ui::Application::ProcessMessages();
            if (generation != m_generation)
                return false;
            if (!t.Active())
                return true;
            matcher.setTerm(SearchForBox->text());
            try {
                recordCount = t.RecordCount();
            } catch (const plat::Error&) {
                // The gauge goes on from the count it had; the scan itself is unharmed.
            }
            if (g_textScanSliceMs > 0)
                sliceNs = std::max(qint64(g_textScanSliceMs) * 1000000,
                                   kSliceToTurn * turn.nsecsElapsed());
            slice.restart();
        }
    }
    return true;
}

// ---- closing and keys ----------------------------------------------------------------------

void TSearchForm::reject() {
    closeForm();
}

void TSearchForm::closeEvent(QCloseEvent* e) {
    if (m_searchDepth > 0) {
        m_closeRequested = true;
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

void TSearchForm::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        CancelButton->click();
        return;
    }
    QDialog::keyPressEvent(e);
}

void TSearchForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (e->spontaneous())
        return;
    // Placed in the centre of the screen at every opening, by its frame each time.
    ui::centreOnScreen(this);
    ui::Application::guard([this] { FormActivate(); });
}

bool TSearchForm::eventFilter(QObject* watched, QEvent* e) {
    if (watched == MatchList) {
        if (e->type() == QEvent::FocusOut) {
            const auto reason = static_cast<QFocusEvent*>(e)->reason();
            // Leaving the window or opening a popup does not move the focus within the dialog.
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                ui::Application::guard([this] { MatchListExit(); });
        } else if (e->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(e);
            if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
                // Enter belongs to the default button; only without one does the list take it.
                for (QPushButton* b : {SearchButton, ViewButton})
                    if (b->isDefault() && b->isVisible() && b->isEnabled())
                        return false;
                ui::Application::guard([this] { MatchListKeyPress(QChar(13)); });
                return true;
            }
        }
    } else if (watched == MatchList->viewport() && e->type() == QEvent::MouseButtonDblClick) {
        ui::Application::guard([this] { MatchListDblClick(); });
    }
    return QDialog::eventFilter(watched, e);
}

namespace find {

void OpenSearchDialog(data::Table& velloTable, TSearchForm& form,
                      const std::function<void()>& afterStore) {
    store::storeShownEntry(velloTable);
    if (afterStore)
        afterStore();
    form.exec();
}

}  // namespace find
