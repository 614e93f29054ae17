// The help window and the About box: their contents, opening from the Help menu, what closes
// them and what they keep; screenshots of both when RUVA_SCREENSHOT_DIR names a directory.
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>

#include "help/About.h"
#include "help/Helpshow.h"
#include "support/MainWindowFixture.h"

using namespace testing_support;

namespace {

// The program with its help window and About box made as the entry routine makes them.
class HelpMenu : public ::testing::Test {
  protected:
    // The main form gets the addresses of two fixture members, so a test can look directly at the
    // very windows that the menu opens. They are handed over after start(), which comes first
    // here.
    void SetUp() override {
        program.start();
        program.form->AboutForm = &about;
        program.form->HelpForm = &help;
    }
    // Counts the visible help windows among the application's top-level widgets. The cast gives
    // null for a widget of another class, and each match adds 1; a help window that is merely
    // hidden adds 0.
    int helpWindows() const {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            n += qobject_cast<THelpForm*>(w) && w->isVisible();
        return n;
    }

    // The order of these members matters: program reads dir.path() in its initializer, so dir has
    // to be built first. Destruction runs the other way round, so the directory object outlives
    // the program that works in it.
    TempDir dir;
    Program program{{}, {.dir = dir.path()}};
    TAboutForm about;
    THelpForm help;
};

TEST(HelpForm, HoldsThreePagesWithTheirMemosAndTheCloseButton) {
    THelpForm help;
    EXPECT_EQ(help.windowTitle(), QStringLiteral("How to Use Ruva"));
    EXPECT_EQ(help.size(), QSize(431, 288));
    EXPECT_EQ(help.minimumSize(), help.maximumSize());  // fixed size
    // The masked value is zero only when both buttons are absent, so either one alone fails the
    // check.
    EXPECT_FALSE(help.windowFlags() &
                 (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(help.windowFlags() & Qt::WindowSystemMenuHint);
    // An assertion that ends the test, because the loop below asks for the widgets of pages 0 to
    // 2.
    ASSERT_EQ(help.TabbedNotebook->count(), 3);
    EXPECT_EQ(help.TabbedNotebook->geometry(), QRect(0, 0, 431, 288));
    EXPECT_EQ(help.TabbedNotebook->tabText(0), QStringLiteral("Overview"));
    EXPECT_EQ(help.TabbedNotebook->tabText(1), QStringLiteral("Searching"));
    EXPECT_EQ(help.TabbedNotebook->tabText(2), QStringLiteral("Printing"));
    EXPECT_EQ(help.TabbedNotebook->currentIndex(), 0);
    int page = 0;
    // The memos stand in tab order, and page++ moves on once per memo, so this also proves that
    // each memo sits on its own page.
    for (QPlainTextEdit* memo : {help.OverviewMemo, help.SearchingMemo, help.PrintingMemo}) {
        SCOPED_TRACE(memo->objectName().toStdString());
        EXPECT_EQ(memo->parentWidget(), help.TabbedNotebook->widget(page++));
        EXPECT_EQ(memo->geometry(), QRect(16, 16, 313, 225));
        EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        // The overview differs from the other two memos: it is read-only and has a scroll bar,
        // while the searching and printing memos accept typing and show none.
        EXPECT_EQ(memo->isReadOnly(), memo == help.OverviewMemo);
        EXPECT_EQ(memo->verticalScrollBarPolicy(),
                  memo == help.OverviewMemo ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    }
    // The button belongs to the form and not to a page, so it stays in view whichever tab is
    // chosen. It covers x 344 to 420 of the notebook's 431 pixels; the memos end at x 328 of their
    // page (16 + 313 - 1), which leaves that strip free.
    EXPECT_EQ(help.CancelBtn->parentWidget(), &help);
    EXPECT_EQ(help.CancelBtn->text(), QStringLiteral("&Close"));
    EXPECT_EQ(help.CancelBtn->geometry(), QRect(344, 40, 77, 27));
    EXPECT_TRUE(help.CancelBtn->font().bold());
}

TEST(HelpForm, PagesTellWhatTheProgramDoes) {
    THelpForm help;
    // Splitting at line ends turns each blank line into an empty string. A null QString equals an
    // empty one, so count(QString()) below counts the blank lines. value() gives an empty string
    // for an index past the end, so a text that is too short fails a check instead of stopping the
    // run.
    const QStringList overview = help.OverviewMemo->toPlainText().split(QLatin1Char('\n'));
    EXPECT_EQ(overview.value(0), QStringLiteral("WHAT IS RUVA"));
    EXPECT_EQ(overview.value(1), QString());
    EXPECT_EQ(overview.count(QString()), 4);  // one after the heading, three between paragraphs
    const QString searching = help.SearchingMemo->toPlainText();
    EXPECT_TRUE(searching.startsWith(QStringLiteral("QUICK SEARCHING\n")));
    // Three line ends in a row mean two blank lines before the second heading.
    EXPECT_TRUE(
        searching.contains(QStringLiteral("\n\n\nTHOROUGH SEARCHING (it's still quick)\n")));
    for (const char* name : {"Quick find", "Lookup", "Search for", "Include Text field in search",
                             "Matches", "Double-click"})
        EXPECT_TRUE(searching.contains(QLatin1String(name))) << name;
    const QStringList printing = help.PrintingMemo->toPlainText().split(QLatin1Char('\n'));
    // Compares the last three lines as a whole; a line end after the last step would add an empty
    // fourth string and fail.
    EXPECT_TRUE(printing.mid(printing.size() - 3) ==
                QStringList({QStringLiteral("1. Highlight the text you want to print, then select "
                                            "Edit|Copy."),
                             QStringLiteral("2. Open Notepad or Write, and select Edit|Paste."),
                             QStringLiteral("3. Select File|Print.")}));
}

TEST_F(HelpMenu, TheHelpWindowKeepsItsPageAndItsTextAndOpensOnlyOnce) {
    // trigger() goes through the menu action, while the later HowtouseVello1Click() calls the
    // handler directly; both have to open the same window.
    program.form->HowtouseVello1->trigger();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&help));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);  // the main window stays usable
    help.TabbedNotebook->setCurrentIndex(2);
    help.SearchingMemo->setPlainText(QStringLiteral("my own note"));
    QTest::mouseClick(help.CancelBtn, Qt::LeftButton);
    EXPECT_FALSE(help.isVisible());

    program.form->HowtouseVello1Click();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&help));
    EXPECT_EQ(help.TabbedNotebook->currentIndex(), 2);
    EXPECT_EQ(help.SearchingMemo->toPlainText(), QStringLiteral("my own note"));

    // Chosen again while open: the same window comes to the front.
    program.form->activateWindow();
    // The main window must be active first. Otherwise the wait for the help window could succeed
    // at once, without showing that the menu brought it forward.
    ASSERT_TRUE(QTest::qWaitForWindowActive(program.form.get()));
    program.form->HowtouseVello1->trigger();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&help));
    EXPECT_EQ(helpWindows(), 1);
}

TEST_F(HelpMenu, EscClosesTheHelpWindowFromTheTabsAndFromTheCloseButton) {
    for (bool onTabs : {true, false}) {
        SCOPED_TRACE(onTabs ? "tabs" : "Close button");
        program.form->HowtouseVello1Click();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&help));
        // The cast gives both branches a common type, since a tab bar and a button pointer do not
        // convert to each other. Each pass opens the window again after the Esc of the pass
        // before.
        QWidget* target =
            onTabs ? static_cast<QWidget*>(help.TabbedNotebook->tabBar()) : help.CancelBtn;
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Escape);
        EXPECT_FALSE(help.isVisible());
    }
    EXPECT_TRUE(program.rec.errors.isEmpty());
}

TEST_F(HelpMenu, TheSystemMenuCloseOnlyHidesTheHelpWindow) {
    program.form->HowtouseVello1Click();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&help));
    help.TabbedNotebook->setCurrentIndex(1);
    // close() sends the widget a close event, as the window system does, and returns true if it is
    // accepted. The window is a fixture member used again below, so closing must hide it and not
    // delete it.
    EXPECT_TRUE(help.close());
    EXPECT_FALSE(help.isVisible());
    program.form->HowtouseVello1Click();
    EXPECT_TRUE(help.isVisible());
    EXPECT_EQ(help.TabbedNotebook->currentIndex(), 1);
}

TEST(AboutForm, ShowsTheProductLineTheIconAndTheDescriptionInItsPanel) {
    TAboutForm about;
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About Ruva"));
    EXPECT_EQ(about.size(), QSize(298, 273));
    EXPECT_EQ(about.Panel1->geometry(), QRect(8, 8, 281, 217));
    EXPECT_EQ(about.ProductName->text(), QStringLiteral("Ruva version 3.0"));
    EXPECT_EQ(about.ProductName->geometry(), QRect(8, 12, 269, 13));
    EXPECT_EQ(about.Comments->text(),
              QStringLiteral("Lightning speed retrieval of all that  miscellaneous info."));
    EXPECT_EQ(about.Comments->geometry(), QRect(36, 152, 219, 29));
    EXPECT_TRUE(about.Comments->wordWrap());
    EXPECT_EQ(about.ProgramIcon->geometry(), QRect(128, 56, 32, 32));
    EXPECT_FALSE(about.ProgramIcon->pixmap().isNull());
    for (QWidget* w :
         {static_cast<QWidget*>(about.ProductName), static_cast<QWidget*>(about.ProgramIcon),
          static_cast<QWidget*>(about.Comments)})
        EXPECT_EQ(w->parentWidget(), about.Panel1);
    // findChildren searches all levels, so a widget nested inside one of the three would raise the
    // count too.
    EXPECT_EQ(about.Panel1->findChildren<QWidget*>().size(), 3);  // nothing else in the panel
    EXPECT_EQ(about.OKButton->parentWidget(), &about);
    EXPECT_EQ(about.OKButton->geometry(), QRect(115, 238, 77, 27));
    // The panel's last row is 8 + 217 - 1 = 224, and the button starts at 238.
    EXPECT_GT(about.OKButton->y(), about.Panel1->geometry().bottom());
    EXPECT_TRUE(about.OKButton->isDefault());
}

TEST_F(HelpMenu, TheAboutBoxIsModalAndEnterClosesItEveryTime) {
    for (int opening = 0; opening < 2; ++opening) {
        bool answered = false;
        // The box is modal, so trigger() below does not return until it closes. The checks are
        // therefore queued beforehand and run inside the box's own event loop; answered proves
        // that they ran. The second pass shows that the same box can be opened again.
        QTimer::singleShot(0, &about, [&] {
            EXPECT_TRUE(QTest::qWaitForWindowActive(&about));
            EXPECT_EQ(QApplication::activeModalWidget(), &about);
            EXPECT_EQ(QApplication::focusWidget(), about.OKButton);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            answered = true;
            // done(-1) also leaves a result other than Accepted, so the check after the loop's
            // trigger() fails as well.
            if (about.isVisible())
                about.done(-1);  // Enter did nothing: fail instead of hanging
        });
        program.form->About2->trigger();
        EXPECT_TRUE(answered);
        EXPECT_FALSE(about.isVisible());
        EXPECT_EQ(about.result(), QDialog::Accepted);
    }
}

// Grabs of the help window's pages and of the About box, as the program shows them.
TEST(Screenshots, OfTheHelpPagesAndTheAboutBox) {
    // Holds for the whole process: where the first font is not installed, Qt takes the second.
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
    const QString out = qEnvironmentVariable("RUVA_SCREENSHOT_DIR");
    // A grab is measured in device pixels, so at a ratio of 2 the help window must give 862 x 576.
    // The size is checked on each run; saving needs the directory, which has to exist already
    // because save() does not create it.
    auto keep = [&out](QWidget& w, const QSize& size, const QString& name) {
        const QImage shot = w.grab().toImage();
        EXPECT_EQ(shot.size(), size * shot.devicePixelRatio()) << name.toStdString();
        if (!out.isEmpty()) {
            EXPECT_TRUE(shot.save(out + QLatin1Char('/') + name)) << name.toStdString();
        }
    };
    THelpForm help;
    help.showInFront();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&help));
    for (int page = 0; page < 3; ++page) {
        help.TabbedNotebook->setCurrentIndex(page);
        // The file name comes from the tab, so page 0 is kept as help-overview.png.
        keep(help, QSize(431, 288),
             QStringLiteral("help-%1.png").arg(help.TabbedNotebook->tabText(page).toLower()));
    }
    TAboutForm about;
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    keep(about, QSize(298, 273), QStringLiteral("about.png"));
    if (out.isEmpty()) {
        std::printf("note: set RUVA_SCREENSHOT_DIR to keep the screenshots\n");
    }
}

}  // namespace
