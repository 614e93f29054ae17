// The application object: the guard and its default error handler, message boxes, the title.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <stdexcept>

#include "UiFixture.h"
#include "platform/core/Error.h"
#include "platform/ui/Application.h"

namespace {

// Records what the default error handler would show; restores the message box afterwards.
class Sink {
  public:
    // The lambda keeps a pointer to this object, so a Sink must stay where it was built for as
    // long as it is installed.
    Sink() {
        ui::Application::setErrorSink([this](const QString& m) { messages << m; });
    }
    // The sink belongs to the whole program, not to one test. Removing it here keeps a later
    // failure from calling a lambda whose object is gone.
    ~Sink() { ui::Application::setErrorSink(nullptr); }
    // Messages in the order they arrived. Comparing the whole list checks the number of messages
    // as well as their text.
    QStringList messages;
};

// Each case throws another type through the guard: two subclasses with their own text, a plain
// platform error with UTF-8 text, a standard exception, and an int, which carries no text and so
// gets the fixed fallback message.
TEST(ApplicationGuard, EveryFailureReachesTheSinkAndTheProgramGoesOn) {
    struct Case {
        const char* name;
        std::function<void()> fail;
        QString message;
    } cases[] = {
        {"database", [] { throw plat::DatabaseError("Dataset not in edit or insert mode"); },
         QStringLiteral("Dataset not in edit or insert mode")},
        {"io", [] { throw plat::IoError("Cannot open file X.DBF"); },
         QStringLiteral("Cannot open file X.DBF")},
        {"utf8",
         [] {
             // The literal is split because a hex escape takes in every hex digit after it:
             // written in one piece, \x9f followed by e would be read as the single escape \x9fe,
             // which does not fit a char.
             throw plat::Error(
                 "Gr\xc3\xb6\xc3\x9f"
                 "e \xe2\x9c\x93");
         },
         QStringLiteral(u"Größe ✓")},
        {"standard", [] { throw std::runtime_error("plain failure"); },
         QStringLiteral("plain failure")},
        {"anything", [] { throw 42; }, QStringLiteral("An unknown error occurred")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new Sink for each case starts with an empty list, so a message from one case cannot
        // satisfy the next.
        Sink sink;
        bool after = false;
        ui::Application::guard([&] {
            c.fail();
            after = true;
        });
        EXPECT_FALSE(after);  // the failure ended f, and the guard returned normally
        EXPECT_EQ(sink.messages, QStringList{c.message});
    }
}

TEST(ApplicationGuard, NoFailureNoMessage) {
    Sink sink;
    int runs = 0;
    ui::Application::guard([&] { ++runs; });
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(sink.messages.isEmpty());
}

TEST(ApplicationGuard, AFailingSinkDoesNotEscapeTheGuard) {
    // This sink is set by hand because Sink itself never throws. The guard therefore meets a
    // second exception while it is reporting the first, and the sink must be removed again at the
    // end of the test.
    ui::Application::setErrorSink([](const QString&) { throw std::runtime_error("again"); });
    EXPECT_NO_THROW(ui::Application::guard([] { throw plat::Error("first"); }));
    ui::Application::setErrorSink(nullptr);
}

// Without a sink: a stop message box without an owner, captioned with the title, with OK only.
TEST(Application, ShowExceptionShowsAStopBoxCaptionedWithTheTitle) {
    ui::Application::setTitle(QStringLiteral("Ruva test"));
    QString caption, text;
    // The starting values are ones the test would reject. If the timer finds no message box,
    // NoIcon and a true hasParent make the checks below fail.
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    bool hasParent = true;
    // The timer must be set before showException, which does not return until the box is closed.
    // The box runs its own event loop, and the timer fires inside it.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        caption = box->windowTitle();
        text = box->text();
        icon = box->icon();
        buttons = box->standardButtons();
        hasParent = box->parentWidget() != nullptr;
        // The click closes the box and lets showException return, so everything of interest is
        // read from the box before it.
        box->button(QMessageBox::Ok)->click();
    });
    ui::Application::showException(
        plat::Error("Gr\xc3\xb6\xc3\x9f"
                    "e"));
    EXPECT_EQ(caption, QStringLiteral("Ruva test"));
    EXPECT_EQ(text, QStringLiteral(u"Größe"));
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_EQ(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_FALSE(hasParent);
    // The title is shared by the whole program, so it goes back to the default for the tests that
    // follow.
    ui::Application::setTitle(QString());
}

TEST(MessageBox, TheAnswererAnswersWithoutADialog) {
    QString seenText, seenCaption;
    // The answerer refers to local variables of this test, so it has to be removed before they go
    // out of scope.
    ui::setMessageBoxAnswerer([&](const QString& t, const QString& c) {
        seenText = t;
        seenCaption = c;
        return ui::MsgResult::No;
    });
    EXPECT_EQ(ui::messageBox(QStringLiteral("Delete?"), QStringLiteral("Confirm"),
                             ui::MsgIcon::Question, ui::MsgButtons::YesNo),
              ui::MsgResult::No);
    EXPECT_EQ(seenText, QStringLiteral("Delete?"));
    EXPECT_EQ(seenCaption, QStringLiteral("Confirm"));
    ui::setMessageBoxAnswerer(nullptr);
}

// Each row gives the arguments, the button to press, and what Qt's box and the caller should then
// see. The pressed button must be one of the row's own buttons, or the box has nothing to click.
TEST(MessageBox, ButtonsIconsAndAnswers) {
    struct Case {
        ui::MsgIcon icon;
        ui::MsgButtons buttons;
        QMessageBox::StandardButton press;
        QMessageBox::Icon qicon;
        QMessageBox::StandardButtons qbuttons;
        ui::MsgResult result;
    } cases[] = {
        {ui::MsgIcon::Stop, ui::MsgButtons::Ok, QMessageBox::Ok, QMessageBox::Critical,
         QMessageBox::Ok, ui::MsgResult::Ok},
        {ui::MsgIcon::Question, ui::MsgButtons::YesNoCancel, QMessageBox::Cancel,
         QMessageBox::Question, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
         ui::MsgResult::Cancel},
        {ui::MsgIcon::Warning, ui::MsgButtons::YesNo, QMessageBox::No, QMessageBox::Warning,
         QMessageBox::Yes | QMessageBox::No, ui::MsgResult::No},
        {ui::MsgIcon::Information, ui::MsgButtons::OkCancel, QMessageBox::Ok,
         QMessageBox::Information, QMessageBox::Ok | QMessageBox::Cancel, ui::MsgResult::Ok},
        {ui::MsgIcon::Question, ui::MsgButtons::YesNo, QMessageBox::Yes, QMessageBox::Question,
         QMessageBox::Yes | QMessageBox::No, ui::MsgResult::Yes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.press));
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        QString caption;
        // Capturing c and the locals by reference works because messageBox below blocks until this
        // lambda has clicked, all within one pass of the loop.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            icon = box->icon();
            buttons = box->standardButtons();
            caption = box->windowTitle();
            box->button(c.press)->click();
        });
        EXPECT_EQ(ui::messageBox(QStringLiteral("Question"), QStringLiteral("Caption"), c.icon,
                                 c.buttons),
                  c.result);
        EXPECT_EQ(icon, c.qicon);
        EXPECT_EQ(buttons, c.qbuttons);
        EXPECT_EQ(caption, QStringLiteral("Caption"));
    }
}

TEST(Application, ProcessMessagesHandlesWhatIsWaiting) {
    QObject receiver;
    int ran = 0;
    // A queued call is only posted to the receiver and waits for event processing, even within the
    // same thread. That is why the count is still 0 before ProcessMessages and 2 after it: one
    // call handles both waiting events, not just the first.
    QMetaObject::invokeMethod(
        &receiver, [&] { ++ran; }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(
        &receiver, [&] { ++ran; }, Qt::QueuedConnection);
    EXPECT_EQ(ran, 0);
    ui::Application::ProcessMessages();
    EXPECT_EQ(ran, 2);
}

TEST(Application, TitleDefaultsToTheProgramName) {
    // An empty title is what selects the fallback to the application name, so setting it also
    // undoes an earlier title.
    ui::Application::setTitle(QString());
    EXPECT_EQ(ui::Application::title(), QCoreApplication::applicationName());
    ui::Application::setTitle(QStringLiteral("Ruva"));
    EXPECT_EQ(ui::Application::title(), QStringLiteral("Ruva"));
    ui::Application::setTitle(QString());
}

}  // namespace
