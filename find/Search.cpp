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
#include <thread>

#include "ScanProgress.h"
#include "TextMatcher.h"
#include "platform/core/Error.h"
#include "platform/core/ListOrder.h"
#include "platform/core/ParallelSort.h"
#include "platform/data/BlobScan.h"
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
constexpr qint64 kNsPerMs = 1000000;
// Matches put into the list one at a time when they are this few, or when the list stays this
// short with them; more are put in by one refill of the whole list.
constexpr std::size_t kMatchesAddedOneByOne = 16;
constexpr std::size_t kListAddedOneByOne = 2048;
// Matches that come in one go are sorted on several threads, each taking at least this many.
constexpr std::size_t kMatchesSortedPerThread = 8192;
// Matches this many are freed on a thread of their own when the next search begins.
constexpr std::size_t kFreeOnThreadFrom = 10000;
// The text scan's first call takes this many records; later calls take about a slice's worth,
// within these bounds.
constexpr std::uint32_t kFirstStretch = 4096;
constexpr std::uint32_t kFewestStretch = 1024;
constexpr std::uint32_t kMostStretch = 1u << 22;

constexpr int kClientWidth = 523;
constexpr int kClientHeight = 248;

// The character the Enter key types.
constexpr char16_t kEnter = 13;

}  // namespace

void TSearchForm::setTextScanSlice(int milliseconds) {
    g_textScanSliceMs = std::max(0, milliseconds);
}

namespace {

const std::vector<QString>& itemsOf(const ui::ListBox& list) {
    return static_cast<const ui::ListModel*>(list.model())->items;
}

// Where the list holds an item equal to s (same length, same characters), or -1. The sorted
// list keeps equal items side by side at the place its order gives them, so a binary search
// finds them.
int placeOf(const ui::ListBox& list, const QString& s) {
    const std::vector<QString>& items = itemsOf(list);
    auto it = list.Sorted() ? std::lower_bound(items.begin(), items.end(), s, plat::listLess)
                            : std::find(items.begin(), items.end(), s);
    return it != items.end() && *it == s ? static_cast<int>(it - items.begin()) : -1;
}

}  // namespace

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
    if (key.unicode() == kEnter)
        viewAndClose();
}

void TSearchForm::MatchListExit() {
    setDefaultButton(SearchButton);
}

void TSearchForm::CancelButtonClick() {
    closeForm();
}

// ---- routines ------------------------------------------------------------------------------

// While matches are gathered, a repeat is left for flushMatches to drop: it sorts them anyway.
void TSearchForm::AddMatch(QString S) {
    if (m_batching)
        m_pending.push_back(std::move(S));
    else if (placeOf(*MatchList, S) < 0)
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
    // Freeing tens of thousands of matches takes longer than finding them again (the threads
    // that read them made them): the list lets go of its items, and a copy of them, the last
    // hold on their texts, is freed on a thread of its own.
    if (static_cast<std::size_t>(MatchList->count()) >= kFreeOnThreadFrom) {
        std::vector<QString> held = itemsOf(*MatchList);
        MatchList->clear();
        std::thread([gone = std::move(held)]() mutable { gone.clear(); }).detach();
        return;
    }
    MatchList->clear();
}

void TSearchForm::flushMatches() {
    if (m_pending.empty())
        return;
    std::vector<QString> pending;
    pending.swap(m_pending);
    const std::size_t count = static_cast<std::size_t>(MatchList->count());
    // Each insertion into the sorted list moves the items after it; past a few dozen, one
    // refill is the cheaper way, and keeps the selection.
    if (pending.size() <= kMatchesAddedOneByOne || count + pending.size() <= kListAddedOneByOne ||
        !MatchList->Sorted()) {
        for (const QString& s : pending)
            if (placeOf(*MatchList, s) < 0)
                MatchList->add(s);
        return;
    }
    // The new matches in the list's order, each once, merged with the items already there: the
    // list as adding them one by one would leave it.
    plat::parallelSort(pending, plat::listLess, kMatchesSortedPerThread);
    pending.erase(std::unique(pending.begin(), pending.end()), pending.end());
    const std::vector<QString>& current = itemsOf(*MatchList);
    std::vector<QString> all;
    if (current.empty()) {
        all.swap(pending);
    } else {
        all.reserve(current.size() + pending.size());
        std::set_union(current.begin(), current.end(), std::make_move_iterator(pending.begin()),
                       std::make_move_iterator(pending.end()), std::back_inserter(all),
                       plat::listLess);
    }
    // The user may be looking through the list meanwhile: the selection and the item at the top
    // stay where they were.
    const int selected = MatchList->ItemIndex();
    const QString selectedText = selected >= 0 ? MatchList->item(selected) : QString();
    const QModelIndex top = MatchList->indexAt(QPoint(1, 1));
    const QString topText = top.isValid() ? MatchList->item(top.row()) : QString();
    MatchList->setItems(std::move(all), true);
    if (selected >= 0)
        MatchList->setItemIndex(placeOf(*MatchList, selectedText));
    if (top.isValid())
        MatchList->scrollTo(MatchList->model()->index(placeOf(*MatchList, topText), 0),
                            QAbstractItemView::PositionAtTop);
}

// ---- the phases ----------------------------------------------------------------------------

void TSearchForm::descriptionPhase(const QString& upperTerm) {
    RuvarSearchTable.setIndexName(store::kDescriptionIndex);
    for (QString& d :
         RuvarSearchTable.keysEqualIgnoringAsciiCase(store::kDescriptionIndex, upperTerm))
        AddMatch(std::move(d));
}

// The five runs of equal keys are gathered first, then each entry they name is read once, in
// record order: one pass over the table instead of a step of the table object per match. An
// entry is listed when the key word whose run named it is the term itself (an index that lags
// behind its records is not believed); the threads that read the records test that, so only
// the descriptions of the matches are made. When a phase fails, the matches of the phases
// before it are listed before the failure goes on.
void TSearchForm::keyWordPhases(const QString& upperTerm) {
    static_assert(store::kKeyWordCount <= 8, "one bit a key word");
    data::Table& t = RuvarSearchTable;
    std::vector<std::uint32_t> records;  // ascending, each once
    std::vector<std::uint8_t> namedBy;   // of each record: bit i - 1 for key word i's run
    auto addRun = [&](std::vector<std::uint32_t> run, int i) {
        // A run lists equal keys in record order; a damaged index may not.
        if (!std::is_sorted(run.begin(), run.end()))
            std::sort(run.begin(), run.end());
        const auto bit = static_cast<std::uint8_t>(1u << (i - 1));
        std::vector<std::uint32_t> mergedRecords;
        std::vector<std::uint8_t> mergedNamedBy;
        mergedRecords.reserve(records.size() + run.size());
        mergedNamedBy.reserve(records.size() + run.size());
        std::size_t a = 0, b = 0;
        while (a < records.size() || b < run.size()) {
            if (b == run.size() || (a < records.size() && records[a] < run[b])) {
                mergedRecords.push_back(records[a]);
                mergedNamedBy.push_back(namedBy[a++]);
                continue;
            }
            const std::uint32_t recno = run[b];
            std::uint8_t by = bit;
            if (a < records.size() && records[a] == recno)
                by |= namedBy[a++];
            while (b < run.size() && run[b] == recno) ++b;
            mergedRecords.push_back(recno);
            mergedNamedBy.push_back(by);
        }
        records.swap(mergedRecords);
        namedBy.swap(mergedNamedBy);
    };
    auto listNamed = [&] {
        if (records.empty())
            return;
        data::Field& description = t.FieldByName(store::kDescriptionField);
        std::vector<const data::Field*> keys;
        for (int i = 1; i <= store::kKeyWordCount; ++i)
            keys.push_back(t.FindField(store::keyField(i)));
        t.forEachRecord(
            records, [&](const data::StoredRecord& r) { AddMatch(r.text(description)); },
            {&description},
            [&](std::size_t at, const data::StoredRecord& r) {
                for (std::size_t k = 0; k < keys.size(); ++k)
                    if ((namedBy[at] >> k & 1) && keys[k] && r.textEquals(*keys[k], upperTerm))
                        return true;
                return false;
            });
    };
    try {
        for (int i = 1; i <= store::kKeyWordCount; ++i) {
            t.setIndexName(store::keyIndex(i));
            addRun(t.recordsWithKey(upperTerm), i);
        }
    } catch (const std::exception&) {
        listNamed();
        throw;
    }
    listNamed();
}

// The scan goes through the entries in the order they are stored, the quickest walk: the list
// sorts the matches and the gauge counts entries, so the order shows nowhere. Worker threads read
// and test the texts; the matches and the gauge's steps come here entry by entry, in that order.
// The loop gets a turn once per slice instead of after every entry, and the workers rest
// meanwhile; the term and the record count can change only while the loop runs, so they are read
// afresh after each turn, which is the same as reading them every entry. A slice lasts at least
// kSliceToTurn times as long as the last turn took (putting many matches into a long list takes
// a while), so the scan itself keeps most of the time.
bool TSearchForm::textPhase(int generation) {
    data::Table& t = RuvarSearchTable;
    t.setIndexName(QString());
    t.First();
    if (t.Eof())
        return true;
    data::BlobScan scan(t, store::kTextField, store::kDescriptionField);
    if (!scan.usable())
        return walkTexts(generation);
    find::TextMatcher matcher;
    matcher.setTerm(SearchForBox->text());
    const std::function<QString(std::string_view)> decode = [&](std::string_view bytes) {
        return scan.decode(bytes);
    };
    const data::BlobScan::Test test = [&](std::string_view bytes) {
        return matcher.foundInStored(bytes, decode);
    };
    std::int32_t recordCount = t.RecordCount();
    std::int32_t counter = 0;
    const data::BlobScan::Each each = [&](std::uint32_t, bool found, const QString& description) {
        if (found) {
            try {
                AddMatch(description);
            } catch (const std::exception&) {
                // A match the list refuses counts as not found; the scan goes on.
            }
        }
        ++counter;
        if (std::optional<int> p = find::progressValue(counter, recordCount))
            ProgressGauge->setProgress(*p);
    };
    QElapsedTimer slice;
    slice.start();
    qint64 sliceNs = qint64(g_textScanSliceMs) * kNsPerMs;
    // Records per call of the scan: about a slice's worth, learnt as the scan goes.
    std::uint32_t stretch = g_textScanSliceMs > 0 ? kFirstStretch : 1;
    std::uint32_t after = t.RecNo() - 1;
    MatchBatch batch(this);
    for (;;) {
        QElapsedTimer took;
        took.start();
        // A record that cannot be read ends the scan, and the search, with the engine's message.
        const std::uint32_t last = scan.run(after, stretch, test, each);
        if (last == after)
            return true;
        if (g_textScanSliceMs > 0) {
            const double perRecord =
                double(std::max<qint64>(took.nsecsElapsed(), 1)) / (last - after);
            stretch = static_cast<std::uint32_t>(std::clamp(
                double(sliceNs) / perRecord, double(kFewestStretch), double(kMostStretch)));
        }
        after = last;
        if (slice.nsecsElapsed() >= sliceNs) {
            if (std::optional<bool> ended = scanTurn(generation, matcher, recordCount, sliceNs))
                return *ended;
            slice.restart();
        }
    }
}

// The message loop's turn during the text scan. Nothing when the scan goes on (with the term and
// record count read afresh and the next slice's length), else what the phase returns.
std::optional<bool> TSearchForm::scanTurn(int generation, find::TextMatcher& matcher,
                                          std::int32_t& recordCount, qint64& sliceNs) {
    QElapsedTimer turn;
    turn.start();
    flushMatches();
    ui::Application::ProcessMessages();
    if (generation != m_generation)
        return false;
    if (!RuvarSearchTable.Active())
        return true;
    matcher.setTerm(SearchForBox->text());
    try {
        recordCount = RuvarSearchTable.RecordCount();
    } catch (const plat::Error&) {
        // The gauge goes on from the count it had; the scan itself is unharmed.
    }
    if (g_textScanSliceMs > 0)
        sliceNs =
            std::max(qint64(g_textScanSliceMs) * kNsPerMs, kSliceToTurn * turn.nsecsElapsed());
    return std::nullopt;
}

// The same scan through the table object, entry by entry, for memo files whose blocks do not
// carry their lengths (the dBASE III layout), which only the engine can read.
bool TSearchForm::walkTexts(int generation) {
    data::Table& t = RuvarSearchTable;
    data::Field& text = t.FieldByName(store::kTextField);
    data::Field& description = t.FieldByName(store::kDescriptionField);
    find::TextMatcher matcher;
    matcher.setTerm(SearchForBox->text());
    std::int32_t recordCount = t.RecordCount();
    std::int32_t counter = 0;
    QElapsedTimer slice;
    slice.start();
    qint64 sliceNs = qint64(g_textScanSliceMs) * kNsPerMs;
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
            if (std::optional<bool> ended = scanTurn(generation, matcher, recordCount, sliceNs))
                return *ended;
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
                ui::Application::guard([this] { MatchListKeyPress(QChar(kEnter)); });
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
