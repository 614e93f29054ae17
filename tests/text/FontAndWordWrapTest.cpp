// The word-wrap button and menu item kept opposite in sense and in step, the font dialog, and
// both settings kept from one start to the next.
#include <QComboBox>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>

#include "TextFixture.h"
#include "text/Components.h"
#include "text/FontDialog.h"

using namespace testing_support;
using namespace text_test;

namespace {

// The button is checked when the wrap is off and the menu item when it is on, so wrap = true
// expects an unchecked button and a checked item. The checks are EXPECTs, so one mismatch does not
// hide the other two.
void expectInStep(const TRuvaForm& form, bool wrap) {
    EXPECT_EQ(form.TextMemo->WordWrap(), wrap);
    EXPECT_EQ(form.WordWrapButton->isChecked(), !wrap);  // down: no wrap
    EXPECT_EQ(form.Wordwrap1->isChecked(), wrap);        // checked: wrap
}

// B: a click on the button, K: Ctrl+W, M: the menu item chosen.
void step(TRuvaForm& form, char how) {
    // A letter outside B, K and M does nothing here, but the loop in the test still flips its
    // expected value, so a mistyped sequence fails at the next expectInStep.
    switch (how) {
        case 'B':
            QTest::mouseClick(form.WordWrapButton, Qt::LeftButton);
            break;
        case 'K':
            QTest::keyClick(&form, Qt::Key_W, Qt::ControlModifier);
            break;
        case 'M':
            form.Wordwrap1->trigger();
            break;
    }
}

// The parameter is a string with one letter per step, so a sequence of commands is a test of its
// own.
class WordWrapSteps : public ::testing::TestWithParam<const char*> {};

TEST_P(WordWrapSteps, FlipTheWrapAndKeepButtonAndCheckMarkInStep) {
    TempDir dir;
    Program program({}, {.dir = dir.path()});
    program.start();
    TRuvaForm& form = *program.form;
    // The focus is put on a known box before the steps, so that the check at the end can tell
    // whether a command moved it.
    form.QuickFindBox->setFocus();
    bool wrap = true;  // no settings yet: the default
    expectInStep(form, wrap);
    // The expected value is flipped on each letter and compared after it: "BMKBK" goes off, on,
    // off, on, off. Checking between the steps shows which route broke the agreement, and not just
    // that the end state is wrong.
    for (const char* s = GetParam(); *s; ++s) {
        SCOPED_TRACE(std::string("step ") + *s);
        step(form, *s);
        wrap = !wrap;
        expectInStep(form, wrap);
    }
    EXPECT_EQ(QApplication::focusWidget(), form.QuickFindBox);  // the commands leave the focus
    EXPECT_TRUE(program.rec.errors.isEmpty());
}

// The sequence also serves as the test name, so it has to be unique and made of characters
// GoogleTest accepts there. An odd number of steps ends with the wrap off, an even number with it
// on.
INSTANTIATE_TEST_SUITE_P(Sequences, WordWrapSteps,
                         ::testing::Values("BB", "KK", "MM", "BK", "KB", "BMKBK", "MKKBMB"),
                         [](const auto& info) { return std::string(info.param); });

TEST(WordWrapSettings, AreKeptFromOneStartToTheNext) {
    TempDir dir;
    // The file is read anew at each call, so this is called after SaveSettingsAndExit has written
    // it.
    auto iniText = [&] { return QString::fromStdString(readFile(dir.file("ruva.ini"))); };
    {
        // Each start has its own block, so the first Program is destroyed before the next one
        // opens the same directory.
        Program program({}, {.dir = dir.path()});
        program.start();
        step(*program.form, 'B');
        program.form->SaveSettingsAndExit();
        EXPECT_TRUE(iniText().contains(QStringLiteral("WordWrap=0"))) << iniText().toStdString();
    }
    {
        Program program({}, {.dir = dir.path(), .create = false});
        program.start();
        // Off is not the default, so this state must come from the settings file and not from a
        // fresh start.
        expectInStep(*program.form, false);
        step(*program.form, 'K');
        program.form->SaveSettingsAndExit();
        // On is also what a start without settings gives, so expectInStep after the third start
        // could not tell a stored 1 from a missing entry. This look into the file does.
        EXPECT_TRUE(iniText().contains(QStringLiteral("WordWrap=1"))) << iniText().toStdString();
    }
    Program program({}, {.dir = dir.path(), .create = false});
    program.start();
    expectInStep(*program.form, true);
}

// The font dialog's chooser set to a font and colour, then confirmed or cancelled.
struct FontChoice {
    // The defaults are what choose(d, {}) sets. The tests expect the colour named here as
    // QColor(0, 0, 128).
    QString family = QStringLiteral("Liberation Mono");
    int size = 14;
    QString colorName = QStringLiteral("Navy");
};

// The dialog arrives as a plain QDialog and the cast is unchecked, so this must be used with
// answers to the font dialog alone. Bold and underline are set whatever the choice holds, and
// italic is left off, which the later checks count on.
void choose(QDialog& d, const FontChoice& c) {
    auto& dialog = static_cast<text::FontDialog&>(d);
    QFont f(c.family);
    f.setPointSize(c.size);
    f.setBold(true);
    f.setUnderline(true);
    dialog.fontChooser()->setCurrentFont(f);
    dialog.colorBox()->setCurrentIndex(dialog.colorBox()->findText(c.colorName));
}

TEST(FontDialog, CancelLeavesTheFontAndColourAsTheyWere) {
    TempDir dir;
    Program program({}, {.dir = dir.path()});
    program.start();
    TRuvaForm& form = *program.form;
    const QFont before = form.TextMemo->font();
    const QColor colour = form.TextMemo->palette().color(QPalette::Text);
    // The null entry stands for the button on the form, the other for the menu item, so both ways
    // to open the dialog run through the same checks.
    for (QAction* route : {static_cast<QAction*>(nullptr), form.Font1}) {
        // The answer is set up before the command, because a modal dialog holds up the command
        // that opens it until it is closed.
        DialogAnswer cancel(false, [](QDialog& d) {
            choose(d, {});
            // The dialog's own selection did change before the cancel.
            EXPECT_EQ(static_cast<text::FontDialog&>(d).color(), QColor(0, 0, 128));
        });
        if (route)
            route->trigger();
        else
            QTest::mouseClick(form.FontButton, Qt::LeftButton);
        // Without this check the two below would also pass if no dialog had opened at all.
        EXPECT_EQ(cancel.dialogClass, QStringLiteral("text::FontDialog"));
        EXPECT_EQ(form.TextMemo->font(), before);
        EXPECT_EQ(form.TextMemo->palette().color(QPalette::Text), colour);
    }
}

TEST(FontDialog, OpensOnTheCurrentFontAndColour) {
    TempDir dir;
    Program program({}, {.dir = dir.path()});
    program.start();
    TRuvaForm& form = *program.form;
    QFont f(QStringLiteral("Liberation Serif"));
    f.setPointSize(12);
    f.setItalic(true);
    // Font and palette are set straight on the memo, past the dialog, so the dialog has to take
    // its starting values from the memo itself.
    form.TextMemo->setFont(f);
    QPalette pal = form.TextMemo->palette();
    pal.setColor(QPalette::Text, QColor(0x80, 0, 0));
    form.TextMemo->setPalette(pal);
    DialogAnswer cancel(false, [](QDialog& d) {
        auto& dialog = static_cast<text::FontDialog&>(d);
        EXPECT_EQ(dialog.currentFont().family(), QStringLiteral("Liberation Serif"));
        EXPECT_EQ(dialog.currentFont().pointSize(), 12);
        EXPECT_TRUE(dialog.currentFont().italic());
        EXPECT_EQ(dialog.colorBox()->currentText(), QStringLiteral("Maroon"));
    });
    form.FontButtonClick();
    // The expectations in the callback count for nothing if no dialog came up, so that is checked
    // here.
    EXPECT_FALSE(cancel.dialogClass.isEmpty());
}

// The default face is one the system lacks and draws with a substitute: the dialog opens on the
// face as drawn, OK without a change keeps the name, and a change of the size alone keeps it too.
TEST(FontDialog, OkWithoutAChangeChangesNothingEvenForASubstitutedFace) {
    TempDir dir;
    Program program({}, {.dir = dir.path()});
    program.start();
    TRuvaForm& form = *program.form;
    const QFont before = form.TextMemo->font();
    // The rest of the test rests on this requested name, so it stops here if the default differs.
    ASSERT_EQ(before.family(), QStringLiteral("MS Sans Serif"));
    // QFont holds the name asked for, QFontInfo the face really used. Where the face is
    // substituted, the two names differ.
    const QString drawn = QFontInfo(before).family();
    {
        DialogAnswer ok(true, [&](QDialog& d) {
            const QFont shown = static_cast<text::FontDialog&>(d).currentFont();
            EXPECT_EQ(shown.family(), drawn);
            EXPECT_EQ(shown.pointSize(), 8);
            EXPECT_FALSE(shown.bold() || shown.italic() || shown.underline() || shown.strikeOut())
                << shown.toString().toStdString();
        });
        form.FontButtonClick();
        ASSERT_FALSE(ok.dialogClass.isEmpty());
    }
    // The whole QFont is compared, so taking over the drawn family from the chooser would fail
    // here even though the text looks the same.
    EXPECT_EQ(form.TextMemo->font(), before);
    EXPECT_EQ(form.TextMemo->palette().color(QPalette::Text), QColor(Qt::black));
    {
        DialogAnswer ok(true, [](QDialog& d) {
            QFontDialog* chooser = static_cast<text::FontDialog&>(d).fontChooser();
            // The copy carries the drawn family with the new size. The memo must take the 12
            // points from it but keep its own requested name.
            QFont bigger = chooser->currentFont();
            bigger.setPointSize(12);
            chooser->setCurrentFont(bigger);
        });
        form.FontButtonClick();
    }
    EXPECT_EQ(form.TextMemo->font().family(), QStringLiteral("MS Sans Serif"));
    EXPECT_EQ(form.TextMemo->font().pointSize(), 12);
    form.SaveSettingsAndExit();
    const QString ini = QString::fromStdString(readFile(dir.file("ruva.ini")));
    // The line break is part of the search, so a longer name that merely begins this way does not
    // match.
    EXPECT_TRUE(ini.contains(QStringLiteral("Name=MS Sans Serif\n"))) << ini.toStdString();
}

TEST(FontDialog, AnUnusualColourIsOfferedAsCustomAndKept) {
    text::FontDialog dialog;
    dialog.setColor(QColor(1, 2, 3));
    EXPECT_EQ(dialog.colorBox()->currentText(), QStringLiteral("Custom"));
    EXPECT_EQ(dialog.color(), QColor(1, 2, 3));
    // Going back to a listed colour must also take the extra entry away again; findText gives -1
    // when there is no such entry.
    dialog.setColor(Qt::red);
    EXPECT_EQ(dialog.colorBox()->currentText(), QStringLiteral("Red"));
    EXPECT_EQ(dialog.colorBox()->findText(QStringLiteral("Custom")), -1);
}

TEST(FontSettings, AFontChosenInTheDialogComesBackAtTheNextStart) {
    if (!QFontDatabase::families().contains(QStringLiteral("Liberation Mono")))
        GTEST_SKIP() << "the Liberation Mono font (fonts-liberation2) is not installed";
    TempDir dir;
    {
        Program program({}, {.dir = dir.path()});
        program.start();
        DialogAnswer ok(true, [](QDialog& d) { choose(d, {}); });
        program.form->FontButtonClick();
        const QFont f = program.form->TextMemo->font();
        EXPECT_EQ(f.family(), QStringLiteral("Liberation Mono"));
        EXPECT_EQ(f.pointSize(), 14);
        EXPECT_TRUE(f.bold() && f.underline() && !f.italic());
        EXPECT_EQ(program.form->TextMemo->palette().color(QPalette::Text), QColor(0, 0, 128));
        program.form->SaveSettingsAndExit();
    }
    // This is a new program on the same directory, so the font and colour can come just from what
    // the first one saved.
    Program again({}, {.dir = dir.path(), .create = false});
    again.start();
    const QFont f = again.form->TextMemo->font();
    EXPECT_EQ(f.family(), QStringLiteral("Liberation Mono"));
    EXPECT_EQ(f.pointSize(), 14);
    EXPECT_TRUE(f.bold() && f.underline() && !f.italic() && !f.strikeOut());
    EXPECT_EQ(again.form->TextMemo->palette().color(QPalette::Text), QColor(0, 0, 128));
}

TEST(FontDialog, EnterConfirmsAndEscCancelsTheWholeDialog) {
    text::FontDialog dialog;
    // One dialog object is run twice, so the second round also shows that it can be opened again
    // after being confirmed.
    for (const auto& [key, result] : {std::pair{Qt::Key_Return, QDialog::Accepted},
                                      std::pair{Qt::Key_Escape, QDialog::Rejected}}) {
        // exec() does not return until the dialog closes, so the key press is queued first and
        // runs inside its event loop. The init-capture copies key, as a structured binding cannot
        // be captured directly in C++17.
        QTimer::singleShot(0, &dialog, [&dialog, key = key] {
            // From a box of Qt's chooser, whose own Enter and Esc would only close the chooser.
            EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
            auto* box = dialog.fontChooser()->findChild<QLineEdit*>();
            EXPECT_NE(box, nullptr);
            if (box) {
                box->setFocus();
                QTest::keyClick(box, key);
            }
            if (dialog.isVisible())
                dialog.done(-1);  // a key that did nothing fails the test instead of hanging it
        });
        EXPECT_EQ(dialog.exec(), result);
        // The dialog is hidden once exec() returns, so isVisible() would be false in any case.
        // isVisibleTo asks whether the chooser itself was hidden within the dialog.
        EXPECT_TRUE(dialog.fontChooser()->isVisibleTo(&dialog));
    }
}

}  // namespace
