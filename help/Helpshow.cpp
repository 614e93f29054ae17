/*
 * Shows three fixed help texts on the pages of a tab widget, with a Close button laid over it.
 * Each text is a string list that addPage joins into a plain text memo on a page of its own. The
 * constructor then sets what differs between the memos: the first is read-only with a scroll bar,
 * the other two stay editable without one. showInFront opens the window without blocking the
 * caller, and closing merely hides it, so m_placed and the memos' contents last from one opening
 * to the next.
 */
#include "Helpshow.h"

#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>

#include "platform/ui/FormGeometry.h"

namespace {

// The notebook fills this whole area. The memos end 16 + 313 = 329 pixels into their page and the
// Close button starts at 344 of the dialog, so a much wider memo would run under the button.
constexpr int kClientWidth = 431;
constexpr int kClientHeight = 288;

// Each element becomes one paragraph that the memo wraps by itself, and an empty QString gives a
// blank line. Adjacent literals without a comma between them are a single element.
const QStringList kOverview = {
    QStringLiteral("WHAT IS RUVA"),
    QString(),
    QStringLiteral("Ruva was made for very fast access to miscellaneous information. One of its "
                   "first uses was keeping code snippets that would come in handy later in other "
                   "projects."),
    QString(),
    QStringLiteral("As it was used, it came to hold other information as well: a person's name "
                   "and telephone number, or the server name, login name and password of a "
                   "network server that is needed only now and then."),
    QString(),
    QStringLiteral("It suits names, telephone numbers, addresses, product serial numbers, "
                   "product information and anything else you want to recall later."),
    QString(),
    QStringLiteral("In a nutshell, Ruva is a small, fast and easy tool that organises all kinds "
                   "of information for instant recall."),
};

// Two empty elements in a row leave two blank lines between the sections. The text quotes captions
// of other controls, so it has to be kept in step with them.
const QStringList kSearching = {
    QStringLiteral("QUICK SEARCHING"),
    QStringLiteral("Type in the Quick find box. As you type, Ruva selects the first description "
                   "in the list that begins with what you have typed, and shows that entry."),
    QString(),
    QString(),
    QStringLiteral("THOROUGH SEARCHING (it's still quick)"),
    QStringLiteral("Click the Lookup button to open the search dialog, and type the key word to "
                   "find into its Search for box."),
    QStringLiteral("Tick \"Include Text field in search\" to have Ruva search the information "
                   "texts too. This is slower, because every entry must be read."),
    QStringLiteral("Every entry whose description or one of whose key words is the word you "
                   "typed is listed under Matches. Double-click one to show the whole entry in "
                   "the main window."),
};

// The step numbers are ordinary characters of the text; inserting a step means renumbering by
// hand.
const QStringList kPrinting = {
    QStringLiteral("Choosing Print (the Print button, or File|Print) sends the whole information "
                   "text of the current entry, as last saved, to the printer."),
    QString(),
    QStringLiteral("Printing only the highlighted part of the text will come in a later "
                   "version. Until then:"),
    QString(),
    QStringLiteral("1. Highlight the text you want to print, then select Edit|Copy."),
    QStringLiteral("2. Open Notepad or Write, and select Edit|Paste."),
    QStringLiteral("3. Select File|Print."),
};

// The page starts without a parent; addTab hands it to the notebook, which then owns it and,
// through it, the memo. The returned pointer is for further settings and must not be deleted.
// Pages appear in the order of the calls.
QPlainTextEdit* addPage(QTabWidget* notebook, const QString& title, const char* memoName,
                        const QStringList& lines) {
    auto* page = new QWidget;
    auto* memo = new QPlainTextEdit(page);
    memo->setObjectName(QLatin1String(memoName));
    memo->setGeometry(16, 16, 313, 225);
    memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // The newline goes between elements only, so the memo does not end in an empty line.
    memo->setPlainText(lines.join(QLatin1Char('\n')));
    // Tab moves on to the next control instead of typing a tab character, so the keyboard can
    // leave an editable memo.
    memo->setTabChangesFocus(true);
    notebook->addTab(page, title);
    return memo;
}

}  // namespace

THelpForm::THelpForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("HelpForm"));
    setWindowTitle(QStringLiteral("How to Use Ruva"));
    // A fixed border with the system menu and no minimise or maximise box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(kClientWidth, kClientHeight);
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    setFont(font);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, Qt::black);
    setPalette(pal);

    TabbedNotebook = new QTabWidget(this);
    TabbedNotebook->setObjectName(QStringLiteral("TabbedNotebook"));
    TabbedNotebook->setGeometry(0, 0, kClientWidth, kClientHeight);
    QFont tabFont(QStringLiteral("MS Sans Serif"));
    tabFont.setPixelSize(12);
    TabbedNotebook->tabBar()->setFont(tabFont);
    OverviewMemo = addPage(TabbedNotebook, QStringLiteral("Overview"), "OverviewMemo", kOverview);
    OverviewMemo->setReadOnly(true);
    // Has to follow setReadOnly, which replaces the interaction flags with its own choice; set
    // earlier, selection by keyboard would be lost.
    OverviewMemo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    OverviewMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    SearchingMemo =
        addPage(TabbedNotebook, QStringLiteral("Searching"), "SearchingMemo", kSearching);
    PrintingMemo = addPage(TabbedNotebook, QStringLiteral("Printing"), "PrintingMemo", kPrinting);
    // These two are left editable, so text beyond the 225 pixel height can still be reached with
    // the cursor keys although no scroll bar shows.
    for (QPlainTextEdit* memo : {SearchingMemo, PrintingMemo}) {
        memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    TabbedNotebook->setCurrentIndex(0);

    // The Close button lies over the notebook's right-hand part, beside the memos.
    CancelBtn = new QPushButton(QStringLiteral("&Close"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setGeometry(344, 40, 77, 27);
    // A copy of the dialog's font, so the button differs from it in weight alone.
    QFont bold = font;
    bold.setBold(true);
    CancelBtn->setFont(bold);
    CancelBtn->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    // Push buttons in a QDialog are auto-default unless told otherwise; without this, Enter could
    // press Close.
    CancelBtn->setAutoDefault(false);
    // The button and the notebook are overlapping siblings. A later sibling already lies on top,
    // and raise() keeps that true if the order of creation changes; underneath, the button would
    // be covered and get no clicks.
    CancelBtn->raise();
    connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
    setTabOrder(TabbedNotebook, CancelBtn);
}

// Esc, the Close button and the system menu all end here: QDialog hides, never destroys.
void THelpForm::CancelBtnClick() {
    close();
}

// show() does nothing for a window that is already visible, so raise() and activateWindow() are
// what bring an open but covered help window forward.
void THelpForm::showInFront() {
    show();
    raise();
    activateWindow();
}

// The centre of the screen the first time; afterwards the window stays where it was put.
void THelpForm::showEvent(QShowEvent* e) {
    // Done ahead of the base handler, which itself positions a dialog that has not been moved yet.
    if (!m_placed) {
        ui::centreOnScreen(this);
        m_placed = true;
    }
    QDialog::showEvent(e);
}
