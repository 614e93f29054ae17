// The plain-text box over its buffer: keys, line breaks, wrapping, scrolling a big text, undo,
// clipboard, context menu, mouse, input methods and what it paints.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <vector>

#include "UiFixture.h"
#include "platform/ui/SelectionMime.h"
#include "platform/ui/TextLines.h"
#include "platform/ui/TextView.h"
#include "support/Typing.h"

using ui::TextView;
using Pos = TextView::Pos;

namespace {

// A shown, focused box in a window of its own.
struct Shown {
    // The pointers are already built by their member initialisers when this body runs, and
    // addWidget() makes the window their parent, so the window deletes both. The extra height is
    // for the line edit, which leaves the box about the size asked for. Text goes in only after
    // the events are processed, when focus and geometry are settled, so layouts counted by a test
    // belong to the final width.
    explicit Shown(const QString& text = {}, QSize size = {300, 200}) {
        auto* layout = new QVBoxLayout(&host.window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
        layout->addWidget(next);
        host.window.resize(size.width(), size.height() + next->sizeHint().height());
        view->setFocus();
        QApplication::processEvents();
        view->setPlainText(text);  // into the box at its size
    }
    // The window in here owns the two widgets below, so neither pointer is deleted by hand nor
    // used after this struct is gone.
    ui_test::Host host;
    TextView* view = new TextView;
    QLineEdit* next = new QLineEdit;  // where Tab goes when it changes the focus
};

// Reads the buffer itself, where each break stands as it was stored. toPlainText() gives every
// break as LF, so a test that cares about CRLF must compare this one.
QString held(const TextView& v) {
    return v.buffer().text(0, v.buffer().size());
}

// The modifiers default to none, so a table entry can be just {Qt::Key_Right}. The key is a plain
// int and is cast back to Qt::Key where it is sent.
struct Key {
    int key;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

// Positions count UTF-16 units from the start of the text, so a CRLF takes two and so does a
// surrogate pair. The anchor may be greater than the position: that is a selection made backwards,
// as in the case that starts at 4, 1.
struct KeyCase {
    const char* name;
    QString text;
    Pos anchor;
    Pos position;
    std::vector<Key> keys;
    QString typed;      // typed after the keys
    QString textAfter;  // as held: breaks as they stand
    Pos anchorAfter;
    Pos positionAfter;
};

class TextViewKeys : public ::testing::TestWithParam<KeyCase> {};

// The order is fixed: selection first, then the keys, then the typed text. A case that needs
// typing before a key cannot be put in this table. Anchor and position are both checked, since a
// move that wrongly kept a selection would still end at the right position.
TEST_P(TextViewKeys, EditAndMove) {
    const KeyCase& c = GetParam();
    Shown s(c.text);
    s.view->setSelection(c.anchor, c.position);
    for (const Key& k : c.keys) QTest::keyClick(s.view, Qt::Key(k.key), k.modifiers);
    testing_support::typeKeys(s.view, c.typed);
    EXPECT_EQ(held(*s.view), c.textAfter);
    EXPECT_EQ(s.view->anchor(), c.anchorAfter);
    EXPECT_EQ(s.view->position(), c.positionAfter);
}

// Offsets: a 0, b 1, CR 2, LF 3, c 4, d 5. Position 3 lies inside the break, and the cases expect
// the cursor to go from 2 to 4 and back without stopping there.
const QString kCrLf = QStringLiteral("ab\r\ncd");
// The second word starts at 4, after the blank, and the text ends at 7. Ctrl+Right from 0 goes to
// 4, past the blank, which is why Ctrl+Delete from 0 takes the blank too and leaves "bar".
const QString kWords = QStringLiteral("foo bar");
// Line starts are 0, 5 and 12, line ends 3, 10 and 14. Down from 2 is column 2 of the first line
// and lands on 5 + 2 = 7.
const QString kThree = QStringLiteral("abc\r\ndefgh\r\nij");
constexpr auto kCtrl = Qt::ControlModifier;
constexpr auto kShift = Qt::ShiftModifier;

// The case for Up and Down over a short line starts at 9, column 4 of "defgh". Down can only reach
// the end of "ij", two columns in; Up must still return to 9, so the x aimed at has to outlive the
// shorter line. Taking it afresh from the end of "ij" would lead to about 7. The last argument
// names each case by its own name, which must therefore be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Table, TextViewKeys,
    ::testing::Values(
        KeyCase{"RightStepsOverCrLf", kCrLf, 2, 2, {{Qt::Key_Right}}, {}, kCrLf, 4, 4},
        KeyCase{"LeftStepsOverCrLf", kCrLf, 4, 4, {{Qt::Key_Left}}, {}, kCrLf, 2, 2},
        KeyCase{"BackspaceRemovesCrLfWhole", kCrLf, 4, 4, {{Qt::Key_Backspace}}, {}, "abcd", 2, 2},
        KeyCase{"DeleteRemovesCrLfWhole", kCrLf, 2, 2, {{Qt::Key_Delete}}, {}, "abcd", 2, 2},
        KeyCase{"BackspaceRemovesLoneLf", "ab\ncd", 3, 3, {{Qt::Key_Backspace}}, {}, "abcd", 2, 2},
        KeyCase{"DeleteRemovesLoneCr", "ab\rcd", 2, 2, {{Qt::Key_Delete}}, {}, "abcd", 2, 2},
        KeyCase{"ShiftRightSelectsOverBreak",
                kCrLf,
                1,
                1,
                {{Qt::Key_Right, kShift}, {Qt::Key_Right, kShift}},
                {},
                kCrLf,
                1,
                4},
        KeyCase{"LeftCollapsesSelectionToItsStart", kCrLf, 1, 4, {{Qt::Key_Left}}, {}, kCrLf, 1, 1},
        KeyCase{"RightCollapsesSelectionToItsEnd", kCrLf, 4, 1, {{Qt::Key_Right}}, {}, kCrLf, 4, 4},
        KeyCase{"CtrlRightToNextWord", kWords, 0, 0, {{Qt::Key_Right, kCtrl}}, {}, kWords, 4, 4},
        KeyCase{"CtrlLeftToWordStart", kWords, 7, 7, {{Qt::Key_Left, kCtrl}}, {}, kWords, 4, 4},
        KeyCase{
            "CtrlRightAtLineEndToNextLine", kCrLf, 2, 2, {{Qt::Key_Right, kCtrl}}, {}, kCrLf, 4, 4},
        KeyCase{"CtrlBackspaceDeletesWord",
                kWords,
                7,
                7,
                {{Qt::Key_Backspace, kCtrl}},
                {},
                "foo ",
                4,
                4},
        KeyCase{"CtrlDeleteDeletesWord", kWords, 0, 0, {{Qt::Key_Delete, kCtrl}}, {}, "bar", 0, 0},
        KeyCase{"HomeToLineStart", kThree, 7, 7, {{Qt::Key_Home}}, {}, kThree, 5, 5},
        KeyCase{"EndToLineEnd", kThree, 6, 6, {{Qt::Key_End}}, {}, kThree, 10, 10},
        KeyCase{"ShiftEndSelects", kThree, 6, 6, {{Qt::Key_End, kShift}}, {}, kThree, 6, 10},
        KeyCase{"CtrlHomeAndCtrlShiftEnd",
                kThree,
                7,
                7,
                {{Qt::Key_Home, kCtrl}, {Qt::Key_End, kCtrl | kShift}},
                {},
                kThree,
                0,
                14},
        KeyCase{"DownKeepsColumn", kThree, 2, 2, {{Qt::Key_Down}}, {}, kThree, 7, 7},
        KeyCase{"UpDownKeepTheXOverAShortLine",
                kThree,
                9,
                9,
                {{Qt::Key_Down}, {Qt::Key_Up}},
                {},
                kThree,
                9,
                9},
        KeyCase{"ShiftDownSelects", kThree, 1, 1, {{Qt::Key_Down, kShift}}, {}, kThree, 1, 6},
        KeyCase{"UpOnFirstLineStays", kThree, 1, 1, {{Qt::Key_Up}}, {}, kThree, 1, 1},
        KeyCase{"EnterInsertsCrLf", "ab", 1, 1, {{Qt::Key_Return}}, {}, "a\r\nb", 3, 3},
        KeyCase{"ShiftEnterInsertsCrLf", "ab", 1, 1, {{Qt::Key_Enter, kShift}}, {}, "a\r\nb", 3, 3},
        KeyCase{"TabTypesATab", "ab", 1, 1, {{Qt::Key_Tab}}, {}, "a\tb", 2, 2},
        KeyCase{"TypingReplacesSelection", kWords, 0, 3, {}, "xy", "xy bar", 2, 2},
        KeyCase{"TypingNonAscii",
                "",
                0,
                0,
                {},
                QStringLiteral("\u00e9\u20ac"),
                QStringLiteral("\u00e9\u20ac"),
                2,
                2},
        KeyCase{"SelectAll", kThree, 3, 3, {{Qt::Key_A, kCtrl}}, {}, kThree, 0, 14},
        KeyCase{"BackspaceAtStartDoesNothing", "ab", 0, 0, {{Qt::Key_Backspace}}, {}, "ab", 0, 0},
        KeyCase{"RightStepsOverASurrogatePair",
                QStringLiteral("a\U0001F600b"),
                1,
                1,
                {{Qt::Key_Right}},
                {},
                QStringLiteral("a\U0001F600b"),
                3,
                3},
        KeyCase{"BackspaceRemovesASurrogatePair",
                QStringLiteral("a\U0001F600b"),
                3,
                3,
                {{Qt::Key_Backspace}},
                {},
                "ab",
                1,
                1},
        KeyCase{"DeleteRemovesSelection", kWords, 1, 5, {{Qt::Key_Delete}}, {}, "far", 1, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The line deletions have keys in some keyboard schemes only.
TEST(TextView, DeleteToLineEndAndDeleteTheLine) {
    // The position is an offset into the text used below, where the lines start at 0, 4 and 8 and
    // the first break takes 2 and 3.
    struct Case {
        QKeySequence::StandardKey key;
        Pos at;
        QString after;
    };
    // From 1, inside "ab", only the "b" goes. From 2, already at the line's end, the break itself
    // goes and the lines join. Deleting the whole line from 5, in the middle of "cd", takes the
    // line together with one break, so no empty line is left behind.
    const Case cases[] = {
        {QKeySequence::DeleteEndOfLine, 1, QStringLiteral("a\r\ncd\r\nef")},
        {QKeySequence::DeleteEndOfLine, 2, QStringLiteral("abcd\r\nef")},
        {QKeySequence::DeleteCompleteLine, 5, QStringLiteral("ab\r\nef")},
    };
    // Counts the cases that had a key to press, so that a scheme with none of them is reported as
    // skipped and not as passed.
    int tried = 0;
    for (const Case& c : cases) {
        // The bindings come from the platform's keyboard scheme and the list may be empty, so
        // first() below may only be reached after the check.
        const QList<QKeySequence> bound = QKeySequence::keyBindings(c.key);
        if (bound.isEmpty())
            continue;
        ++tried;
        Shown s(QStringLiteral("ab\r\ncd\r\nef"));
        s.view->setCursorPosition(c.at);
        // Only the first chord of the first binding is sent, with the modifiers split from the key
        // because keyClick() takes them apart.
        const QKeyCombination k = bound.first()[0];
        QTest::keyClick(s.view, k.key(), k.keyboardModifiers());
        EXPECT_EQ(held(*s.view), c.after) << int(c.key);
    }
    if (tried == 0)
        GTEST_SKIP() << "no key deletes a line in this keyboard scheme";
}

// Events are built by hand here because QTest::keyClick() gives no way to read back whether the
// event was accepted.
TEST(TextView, KeysTheBoxDoesNotUseAreLeftForTheWindow) {
    Shown s(QStringLiteral("ab"));
    for (Key k : {Key{Qt::Key_Escape}, Key{Qt::Key_F5}, Key{Qt::Key_X, Qt::AltModifier},
                  Key{Qt::Key_Q, Qt::ControlModifier}}) {
        // A QKeyEvent for a press starts out accepted, so it reads as not accepted only if it was
        // ignored on the way. Alt+X carries the text "x", as a real press can, to show that a
        // chord with Alt is not typed merely because it has text.
        QKeyEvent press(QEvent::KeyPress, k.key, k.modifiers,
                        k.key == Qt::Key_X ? QStringLiteral("x") : QString());
        QApplication::sendEvent(s.view, &press);
        EXPECT_FALSE(press.isAccepted()) << k.key;
        // Qt sends ShortcutOverride before it looks for a shortcut. A widget that accepts it gets
        // the key as an ordinary press, so accepting one of these would take the key away from the
        // window's shortcuts.
        QKeyEvent over(QEvent::ShortcutOverride, k.key, k.modifiers);
        QApplication::sendEvent(s.view, &over);
        EXPECT_FALSE(over.isAccepted()) << k.key;
    }
    // Being left unaccepted is not enough: a key could be ignored and still have edited the text.
    EXPECT_EQ(held(*s.view), QStringLiteral("ab"));
    // The keys it does use are its own, before any shortcut of the window.
    QKeyEvent copy(QEvent::ShortcutOverride, Qt::Key_C, Qt::ControlModifier);
    // Nothing is selected at this point, and Ctrl+C is claimed all the same. The claim depends on
    // the chord, not on whether there is something to copy.
    QApplication::sendEvent(s.view, &copy);
    EXPECT_TRUE(copy.isAccepted());
}

// By default Tab types a tab, as the key table shows. With the switch on, the same key must leave
// the text alone and move on to the line edit, the next widget in the window.
TEST(TextView, TabMovesTheFocusWhenAsked) {
    Shown s(QStringLiteral("ab"));
    s.view->setTabChangesFocus(true);
    QTest::keyClick(s.view, Qt::Key_Tab);
    EXPECT_EQ(held(*s.view), QStringLiteral("ab"));
    EXPECT_TRUE(s.next->hasFocus());
}

// The three editing keys come first, with the cursor at 0. Had one of them edited the text or
// moved the cursor, the word selected afterwards would not be "foo " and the failure would show
// there.
TEST(TextView, ReadOnlyMovesSelectsAndCopiesOnly) {
    Shown s(QStringLiteral("foo bar"));
    s.view->setReadOnly(true);
    testing_support::typeKeys(s.view, QStringLiteral("x"));
    QTest::keyClick(s.view, Qt::Key_Delete);
    QTest::keyClick(s.view, Qt::Key_Return);
    // From 0 this selects up to the next word's start at 4, so the blank is part of the selection.
    QTest::keyClick(s.view, Qt::Key_Right, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(s.view->selectedText(), QStringLiteral("foo "));
    QTest::keyClick(s.view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("foo "));
    // Cut is tried while "foo " is selected, then paste with other text on the clipboard. Either
    // one getting through would change the text, so the single comparison after them covers both.
    QTest::keyClick(s.view, Qt::Key_X, Qt::ControlModifier);
    QGuiApplication::clipboard()->setText(QStringLiteral("zz"));
    QTest::keyClick(s.view, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(held(*s.view), QStringLiteral("foo bar"));
    // With the attribute off, Qt offers the widget no input method, which would be one more way to
    // enter text.
    EXPECT_FALSE(s.view->testAttribute(Qt::WA_InputMethodEnabled));
}

// Signals and undo steps are counted apart: three characters give three textChanged signals but
// one step to undo. The undo then adds a single signal, which makes four.
TEST(TextView, TypingIsOneUndoStepUntilTheCursorMoves) {
    Shown s;
    QSignalSpy changed(s.view, &TextView::textChanged);
    testing_support::typeKeys(s.view, QStringLiteral("abc"));
    EXPECT_EQ(changed.count(), 3);
    QTest::keyClick(s.view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(held(*s.view), QString());
    EXPECT_EQ(changed.count(), 4);
    // Redo puts back the whole run at once and leaves the cursor after it, at 3, where typing had
    // left it.
    QTest::keyClick(s.view, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(held(*s.view), QStringLiteral("abc"));
    EXPECT_EQ(s.view->position(), 3);

    // The cursor move closes the typing run. The "X" that follows is a step of its own, so one
    // undo gives back "abc" and not the empty text.
    QTest::keyClick(s.view, Qt::Key_Left);
    testing_support::typeKeys(s.view, QStringLiteral("X"));
    EXPECT_EQ(held(*s.view), QStringLiteral("abXc"));
    QTest::keyClick(s.view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(held(*s.view), QStringLiteral("abc"));
    // Ctrl+Shift+Z is a second chord for redo, beside Ctrl+Y above. The "X" goes back in at 2, so
    // the cursor ends at 3.
    QTest::keyClick(s.view, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(held(*s.view), QStringLiteral("abXc"));
    EXPECT_EQ(s.view->position(), 3);
}

// The text mixes a CRLF with a lone CR, and both reach the clipboard as LF. What the breaks were
// is lost there.
TEST(TextView, ClipboardTakesLineBreaksAsLf) {
    Shown s(QStringLiteral("one\r\ntwo\rthree"));
    QTest::keyClick(s.view, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(s.view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("one\ntwo\nthree"));
    // The selection made by Ctrl+A is still in place after the copy, so this cut empties the text.
    QTest::keyClick(s.view, Qt::Key_X, Qt::ControlModifier);
    EXPECT_TRUE(s.view->buffer().isEmpty());
    // Pasting turns each LF into CRLF. The lone CR of the first text therefore comes back as CRLF
    // too: the round trip keeps the lines but not the kind of break.
    QTest::keyClick(s.view, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(held(*s.view), QStringLiteral("one\r\ntwo\r\nthree"));
    // The first paste left the cursor at the end, so "one" joins on to "three". The undo below
    // takes back this paste alone: two pastes in a row are two steps, unlike typed characters.
    QTest::keyClick(s.view, Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(s.view->toPlainText(), QStringLiteral("one\ntwo\nthreeone\ntwo\nthree"));
    QTest::keyClick(s.view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(s.view->toPlainText(), QStringLiteral("one\ntwo\nthree"));
}

// Setting the text counts as one change, the fourth after three typed characters, and drops the
// history. An undo afterwards must do nothing; if old steps survived, they would be applied to a
// text they were not made for.
TEST(TextView, SetTextResetsCursorViewAndHistory) {
    Shown s;
    QSignalSpy changed(s.view, &TextView::textChanged);
    testing_support::typeKeys(s.view, QStringLiteral("abc"));
    s.view->setPlainText(QStringLiteral("new"));
    EXPECT_EQ(changed.count(), 4);
    EXPECT_EQ(s.view->position(), 0);
    EXPECT_FALSE(s.view->buffer().canUndo());
    QTest::keyClick(s.view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(held(*s.view), QStringLiteral("new"));
}

// The edit goes round the view, which has to follow from the buffer's change alone. The cursor
// stood at 25, the old end, and must be brought back to 1. A cursor or a layout left over from the
// old text would refer to characters that no longer exist.
TEST(TextView, ShowsAnEditMadeStraightToItsBuffer) {
    Shown s(QStringLiteral("a long first line\r\nsecond"));
    s.view->setCursorPosition(s.view->buffer().size());
    s.view->buffer().replace(0, s.view->buffer().size(), QStringLiteral("x"));
    EXPECT_EQ(s.view->position(), 1);  // not past the end of what is left
    EXPECT_EQ(s.view->visualLineCount(0), 1);
    // The point lies below and to the right of the only character and resolves to the end of the
    // text. The repaint and the typing that follow use the same state once more, for painting and
    // for editing.
    EXPECT_EQ(s.view->positionAt(QPoint(200, 100)), 1);
    s.view->viewport()->repaint();
    testing_support::typeKeys(s.view, QStringLiteral("y"));
    EXPECT_EQ(held(*s.view), QStringLiteral("xy"));
}

// Gives "word0 word1 word2" for 3: single blanks between the words and none at the end, so the
// blanks are the only places to break at a word boundary.
QString manyWords(int n) {
    QStringList words;
    for (int i = 0; i < n; ++i) words << QStringLiteral("word%1").arg(i);
    return words.join(QLatin1Char(' '));
}

// Row counts are compared with each other and not with fixed numbers, because they depend on the
// font of the machine. Only the bounds that the box size makes certain are given as numbers.
TEST(TextView, WrapSetsVisualLinesAndTheHorizontalBar) {
    Shown s(manyWords(60) + QStringLiteral("\r\nshort"));
    EXPECT_GT(s.view->visualLineCount(0), 3);
    EXPECT_EQ(s.view->visualLineCount(1), 1);
    EXPECT_EQ(s.view->horizontalScrollBar()->maximum(), 0);

    // Without wrapping the long line is one row wider than the view, and the horizontal bar gets a
    // range. The events are processed first to let the view settle before the range is read.
    s.view->setWordWrap(false);
    QApplication::processEvents();
    EXPECT_EQ(s.view->visualLineCount(0), 1);
    EXPECT_GT(s.view->horizontalScrollBar()->maximum(), 0);
    // The view follows the cursor to the end of the long line and back.
    QTest::keyClick(s.view, Qt::Key_End);
    EXPECT_GT(s.view->horizontalScrollBar()->value(), 0);
    EXPECT_TRUE(s.view->viewport()->rect().contains(s.view->cursorRect()));
    QTest::keyClick(s.view, Qt::Key_Home);
    EXPECT_EQ(s.view->horizontalScrollBar()->value(), 0);

    // The second mode breaks inside words as well. Its row count is the base for the two
    // comparisons below: a narrower box must give more rows, and a bigger font more again, so each
    // change has to drop the layouts made before it.
    s.view->setWordWrap(true);
    s.view->setWordWrapMode(QTextOption::WrapAnywhere);
    const int rows = s.view->visualLineCount(0);
    EXPECT_GT(rows, 3);
    EXPECT_EQ(s.view->horizontalScrollBar()->maximum(), 0);
    // A narrower box or a bigger font lays the line out again.
    s.host.window.resize(200, s.host.window.height());
    QApplication::processEvents();
    const int narrower = s.view->visualLineCount(0);
    EXPECT_GT(narrower, rows);
    QFont big = s.view->font();
    big.setPointSizeF(big.pointSizeF() * 2);
    // The count is read with no event processing in between, so a font change has to take effect
    // on the next query and not on the next paint.
    s.view->setFont(big);
    EXPECT_GT(s.view->visualLineCount(0), narrower);
}

// The text is a single line, so every vertical move here is between rows of one line. The first
// row's y is kept as the mark to tell the rows apart.
TEST(TextView, UpDownAndHomeEndWorkOnTheRowsOfAWrappedLine) {
    Shown s(manyWords(60));
    const int rows = s.view->visualLineCount(0);
    ASSERT_GT(rows, 3);
    const int firstY = s.view->cursorRect().y();
    QTest::keyClick(s.view, Qt::Key_End);
    // An offset at a wrap is the end of one row and the start of the next. End must leave the
    // caret drawn on the first row, which is why the y is checked as well as the position.
    const Pos rowEnd = s.view->position();
    EXPECT_GT(rowEnd, 0);
    EXPECT_LT(rowEnd, s.view->buffer().size());
    EXPECT_EQ(s.view->cursorRect().y(), firstY);  // still on the first row
    QTest::keyClick(s.view, Qt::Key_Home);
    QTest::keyClick(s.view, Qt::Key_Down);
    EXPECT_GT(s.view->cursorRect().y(), firstY);
    // Down starts at x 0 and so lands at the start of the second row. That may be the very offset
    // where End stopped, or one past it if End stops before the blank, hence "greater or equal".
    EXPECT_GE(s.view->position(), rowEnd);
    QTest::keyClick(s.view, Qt::Key_Home);
    EXPECT_GT(s.view->position(), 0);  // the start of the second row, not of the line
    QTest::keyClick(s.view, Qt::Key_Up);
    EXPECT_EQ(s.view->position(), 0);
}

// Gives n + 1 lines, because "last" follows the final break: 200'000 makes 200'001 lines, the
// number the scroll bar is checked against below.
QString numberedLines(int n) {
    QString text;
    for (int i = 0; i < n; ++i) text += QStringLiteral("line %1\r\n").arg(i);
    return text + QStringLiteral("last");
}

// The page down and the page up must be of the same size, so that the pair leads back exactly to
// 0, cursor and view alike.
TEST(TextView, PageDownMovesCursorAndViewByAPage) {
    Shown s(numberedLines(100));
    QTest::keyClick(s.view, Qt::Key_PageDown);
    const qsizetype line = s.view->buffer().lineOf(s.view->position());
    EXPECT_GT(line, 5);
    EXPECT_GT(s.view->firstVisibleLine(), 0);
    EXPECT_TRUE(s.view->viewport()->rect().contains(s.view->cursorRect()));
    QTest::keyClick(s.view, Qt::Key_PageUp);
    EXPECT_EQ(s.view->position(), 0);
    EXPECT_EQ(s.view->firstVisibleLine(), 0);

    // Setting the cursor brings it into view; selecting all leaves the view.
    s.view->setCursorPosition(s.view->buffer().lineStart(80));
    EXPECT_GT(s.view->firstVisibleLine(), 50);
    EXPECT_TRUE(s.view->viewport()->rect().contains(s.view->cursorRect()));
    // Selecting all moves the position to the end of the text, which would normally scroll there.
    // The top line is noted first to show that this one command leaves the view where the reader
    // was.
    const qsizetype top = s.view->firstVisibleLine();
    s.view->selectAll();
    EXPECT_EQ(s.view->firstVisibleLine(), top);
}

// The number of layouts made is the measure here, not time, which keeps the test independent of
// the machine. Laying out all 200'001 lines even once would exceed the bounds by far.
TEST(TextView, ABigTextIsLaidOutAScreenfulAtATime) {
    Shown s(numberedLines(200'000));
    const QScrollBar* bar = s.view->verticalScrollBar();
    // The step is the number of lines in a page. With the box 200 pixels high, the limits of 5 and
    // 40 leave room for different fonts while catching a step counted in pixels.
    const int page = bar->pageStep();
    EXPECT_GT(page, 5);
    EXPECT_LT(page, 40);
    // The last page is full: the maximum leaves a page of lines below the top line.
    EXPECT_GT(bar->maximum(), 200'001 - page - 2);
    EXPECT_LT(bar->maximum(), 200'001 - page + 2);
    // Four pages allow for the lines in view and some more around them or laid out twice.
    EXPECT_LT(s.view->layoutsMade(), 4 * page);

    QTest::keyClick(s.view, Qt::Key_End, Qt::ControlModifier);
    // With short lines that do not wrap, the bar counts lines, so its value and the first visible
    // line are the same number.
    EXPECT_EQ(s.view->firstVisibleLine(), bar->maximum());
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(s.view->viewport()->rect().contains(s.view->cursorRect()));
    s.view->verticalScrollBar()->setValue(100'000);
    EXPECT_EQ(s.view->firstVisibleLine(), 100'000);
    s.view->viewport()->repaint();
    // The count has run on since the box was made: it covers the first screen, the jump to the end
    // and the jump to the middle. That is why the bound is twice the earlier one.
    EXPECT_LT(s.view->layoutsMade(), 8 * page);

    // An edit keeps the range in step at once: a big paste ends with the view on its end.
    const int maximum = bar->maximum();
    // Each check below follows its key directly, with no event processing between them. The range
    // must be right when the key returns, since scrolling to the cursor after the paste is limited
    // by the bar's maximum.
    QTest::keyClick(s.view, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(s.view, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(bar->maximum(), 0);
    QTest::keyClick(s.view, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(bar->maximum(), maximum);
    EXPECT_EQ(bar->value(), maximum);
    EXPECT_TRUE(s.view->viewport()->rect().contains(s.view->cursorRect()));
}

TEST(TextView, WheelScrollsRowsOfAWrappedLine) {
    Shown s(manyWords(200) + QStringLiteral("\r\n") + numberedLines(50));
    ASSERT_GT(s.view->visualLineCount(0), 6);
    const int y = s.view->cursorRect().y();
    // The angle is in eighths of a degree: 120 is one notch of a usual wheel, and negative means
    // towards the user, so the text moves up. The pixel distance is empty, which leaves the angle
    // as the only thing to go by.
    QWheelEvent down(QPointF(50, 50), s.view->viewport()->mapToGlobal(QPointF(50, 50)), QPoint(),
                     QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(s.view->viewport(), &down);
    EXPECT_EQ(s.view->firstVisibleLine(), 0);  // inside the first line, a few rows down
    // The wheel does not move the cursor, so its rectangle slides up with the text.
    EXPECT_LT(s.view->cursorRect().y(), y);
}

// The first line has 16 characters and its break takes 16 and 17, so 18 is the start of the second
// line.
TEST(TextView, MouseClickDragShiftClickAndDoubleClick) {
    Shown s(QStringLiteral("alpha beta gamma\r\nsecond line"));
    QWidget* vp = s.view->viewport();
    // The place of a character is found by putting the cursor there and asking for its rectangle,
    // so no pixel position depends on the font. The cursor then goes back to 0, or the click below
    // would prove nothing.
    const QRect second = [&] {
        s.view->setCursorPosition(18);
        return s.view->cursorRect();
    }();
    s.view->setCursorPosition(0);
    const QPoint atSecond = second.center();
    QTest::mouseClick(vp, Qt::LeftButton, {}, atSecond);
    EXPECT_EQ(s.view->position(), 18);
    EXPECT_EQ(s.view->positionAt(atSecond), 18);

    // The drag starts at the left edge and ends in the empty space right of the text, which counts
    // as the end of that row.
    QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(5, atSecond.y()));
    QTest::mouseMove(vp, QPoint(vp->width() - 5, atSecond.y()));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(vp->width() - 5, atSecond.y()));
    EXPECT_EQ(s.view->selectedText(), QStringLiteral("second line"));

    s.view->setCursorPosition(0);
    // From 0 to 18 the selection takes in the first line's break, which selectedText() gives as a
    // single LF.
    QTest::mouseClick(vp, Qt::LeftButton, Qt::ShiftModifier, atSecond);
    EXPECT_EQ(s.view->selectedText(), QStringLiteral("alpha beta gamma\n"));

    // "beta" takes 6 to 10, so 8 is in its middle and the point is well clear of the blanks on
    // either side.
    s.view->setCursorPosition(8);
    const QPoint inBeta = s.view->cursorRect().center();
    QTest::mouseDClick(vp, Qt::LeftButton, {}, inBeta);
    EXPECT_EQ(s.view->selectedText(), QStringLiteral("beta"));
    // A third click soon after selects the line with its break.
    QTest::mouseClick(vp, Qt::LeftButton, {}, inBeta);
    EXPECT_EQ(s.view->selectedText(), QStringLiteral("alpha beta gamma\n"));
}

TEST(TextView, DraggingFromADoubleClickSelectsWholeWords) {
    Shown s(QStringLiteral("alpha beta gamma delta"));
    QWidget* vp = s.view->viewport();
    // Moves the cursor in order to measure, and so clears any selection. All three points are
    // therefore taken before the first mouse event is sent.
    auto at = [&](Pos p) {
        s.view->setCursorPosition(p);
        return s.view->cursorRect().center();
    };
    const QPoint beta = at(8);
    const QPoint gamma = at(13);
    const QPoint alpha = at(2);
    // The events are sent by hand so that a move can carry the held button. For a move, Qt reports
    // no button as the cause and gives the held ones separately.
    auto send = [&](QEvent::Type type, QPoint p, Qt::MouseButtons held) {
        QMouseEvent e(type, p, vp->mapToGlobal(p),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
                      Qt::NoModifier);
        QApplication::sendEvent(vp, &e);
    };
    // This is the order in which Qt delivers a double click: press, release, then the double click
    // in place of a second press. The button then stays down until the last line, so both moves
    // are part of one drag.
    send(QEvent::MouseButtonPress, beta, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, beta, Qt::NoButton);
    send(QEvent::MouseButtonDblClick, beta, Qt::LeftButton);
    // The selection grows to the end of the word under the mouse, 16, although the point is at 13.
    // Its start stays at 6.
    send(QEvent::MouseMove, gamma, Qt::LeftButton);
    EXPECT_EQ(s.view->selectedText(), QStringLiteral("beta gamma"));
    // Now the mouse is before the word that was double clicked. That word stays selected whole, so
    // the selection runs from 0 to 10: the fixed side has to change from the word's start to its
    // end.
    send(QEvent::MouseMove, alpha, Qt::LeftButton);
    EXPECT_EQ(s.view->selectedText(), QStringLiteral("alpha beta"));
    send(QEvent::MouseButtonRelease, alpha, Qt::NoButton);
}

// One move to 30 pixels below the view is all the input there is. The scrolling has to go on by
// itself while the button is held, so the test waits for it with QTRY_VERIFY, which keeps
// processing events until the condition holds or its time is up.
TEST(TextView, DraggingOutOfTheViewScrollsAndSelects) {
    Shown s(numberedLines(200));
    QWidget* vp = s.view->viewport();
    QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseMove(vp, QPoint(20, vp->height() + 30));
    QTRY_VERIFY(s.view->firstVisibleLine() > 3);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(20, vp->height() + 30));
    // The top line is noted after the release and compared again after 150 ms. A scroll still
    // running would have moved it by then.
    const qsizetype top = s.view->firstVisibleLine();
    EXPECT_EQ(s.view->anchor(), 0);
    // The cursor has to move along with the scrolling, so that the selection reaches down into the
    // lines that came into view.
    EXPECT_GT(s.view->buffer().lineOf(s.view->position()), top);
    QTest::qWait(150);
    EXPECT_EQ(s.view->firstVisibleLine(), top);  // stops with the button
}

// Needs a platform with a selection clipboard (X11): run the widget tests with
// QT_QPA_PLATFORM=xcb in a desktop to see it.
TEST(TextView, SelectingOffersTheSelectionClipboardAsItWas) {
    // Many platforms have no selection clipboard; there the test is skipped, as nothing would be
    // offered to look at.
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection())
        GTEST_SKIP() << "this platform has no selection clipboard";
    Shown s(QStringLiteral("one\r\ntwo"));
    QTest::keyClick(s.view, Qt::Key_End, Qt::ShiftModifier);
    // The clipboard hands back the very object the view put there, as both are in one process, so
    // it can be cast to its own class. A null result means that someone else owns the selection or
    // that another kind of data was offered.
    const auto* offered =
        qobject_cast<const ui::SelectionMime*>(clipboard->mimeData(QClipboard::Selection));
    ASSERT_NE(offered, nullptr);
    EXPECT_FALSE(offered->settled());  // nothing made until asked for
    // Typing replaces the selected "one", so its range no longer holds that text. The offer must
    // have taken its copy before the edit, or the clipboard would now give "x" or nothing.
    testing_support::typeKeys(s.view, QStringLiteral("x"));
    EXPECT_EQ(clipboard->text(QClipboard::Selection), QStringLiteral("one"));
    // A middle click pastes it where it is clicked.
    QTest::mouseClick(s.view->viewport(), Qt::MiddleButton, {}, s.view->cursorRect().center());
    // The click is at the cursor, after the "x" at position 1, so "one" goes in between the "x"
    // and the break.
    EXPECT_EQ(s.view->toPlainText(), QStringLiteral("xone\ntwo"));
}

// The cursor's rectangle at 1 gives a point between the two letters, and the dropped text must go
// in there.
TEST(TextView, DropInsertsAtTheDropPoint) {
    Shown s(QStringLiteral("ab"));
    s.view->setCursorPosition(1);
    const QPoint at = s.view->cursorRect().center();
    QMimeData mime;
    mime.setText(QStringLiteral("X"));
    // The enter event has to be accepted first: Qt sends no drop to a widget that has refused the
    // drag.
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(s.view->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(s.view->viewport(), &drop);
    EXPECT_EQ(held(*s.view), QStringLiteral("aXb"));
    // The source allows both copy and move. Reporting a move would tell it to remove its own text,
    // so the view answers with a copy.
    EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
}

// Offsets: "a" is 7, "b" is 8 and the text ends at 9. The cursor is put between the two letters of
// the second line, so that a position counted from the start of the text cannot be mistaken for
// one counted from the line's start.
TEST(TextView, InputMethodCommitsLikeTypingAndAnswersQueries) {
    Shown s(QStringLiteral("first\r\nab"));
    s.view->setCursorPosition(8);
    const QWidget* im = s.view;  // the queries are the widget's public ones
    const int caretX = s.view->cursorRect().x();
    // The attribute puts the input method's own cursor after the two preedit characters, and its
    // length of 1 makes that cursor visible.
    QInputMethodEvent preedit(QStringLiteral("ka"),
                              {{QInputMethodEvent::Cursor, 2, 1, QVariant()}});
    QApplication::sendEvent(s.view, &preedit);
    // Preedit text is shown but not stored: the buffer stays as it was until the commit.
    EXPECT_EQ(held(*s.view), QStringLiteral("first\r\nab"));
    EXPECT_GT(s.view->cursorRect().x(), caretX);  // after the preedit text shown
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("\u304b"));
    QApplication::sendEvent(s.view, &commit);
    EXPECT_EQ(held(*s.view), QStringLiteral("first\r\na\u304bb"));
    // The commit left the cursor at 9, and the line starts at 7, so the answer is 2. It counts
    // within the surrounding text, which is the cursor's line and not the whole text. The anchor
    // below is counted the same way: 7 becomes 0.
    EXPECT_EQ(im->inputMethodQuery(Qt::ImCursorPosition).toInt(), 2);
    EXPECT_EQ(im->inputMethodQuery(Qt::ImSurroundingText).toString(), QStringLiteral("a\u304bb"));
    EXPECT_TRUE(im->inputMethodQuery(Qt::ImEnabled).toBool());
    s.view->setSelection(7, 9);
    EXPECT_EQ(im->inputMethodQuery(Qt::ImCurrentSelection).toString(), QStringLiteral("a\u304b"));
    EXPECT_EQ(im->inputMethodQuery(Qt::ImAnchorPosition).toInt(), 0);
    const QRectF caret = im->inputMethodQuery(Qt::ImCursorRectangle).toRectF();
    // The rectangle must have a height for the input method to place its window beside it, and a y
    // above 0 because the cursor is on the second line.
    EXPECT_GT(caret.height(), 0);
    EXPECT_GT(caret.y(), 0);
}

// Each call to the helper below makes a new menu, so the labels show the state of the view at that
// moment.
TEST(TextView, ContextMenuActionsAndTheirStates) {
    Shown s(QStringLiteral("foo bar"));
    // Joins the entries with "|", leaving out the separators and marking the disabled ones, so a
    // state can be compared as one string. The caller owns the menu, hence the unique_ptr.
    // Sections count from 0: Undo is 0, Cut and Copy are 2 and 3, Delete and Select All are 5 and
    // 6.
    auto labels = [&] {
        std::unique_ptr<QMenu> menu(s.view->createStandardContextMenu());
        QStringList out;
        for (QAction* a : menu->actions())
            if (!a->isSeparator())
                out << a->text() + (a->isEnabled() ? QString() : QStringLiteral(" (off)"));
        return out.join(QLatin1Char('|'));
    };
    QGuiApplication::clipboard()->setText(QStringLiteral("zz"));
    // The shortcut shown after the tab depends on the platform, so the expected label is built
    // from the same standard keys rather than written out.
    const QString undo = QKeySequence(QKeySequence::Undo).toString(QKeySequence::NativeText);
    const QString all = QKeySequence(QKeySequence::SelectAll).toString(QKeySequence::NativeText);
    // Setting the text leaves no history, so there is nothing to undo yet.
    EXPECT_EQ(labels().section(QLatin1Char('|'), 0, 0),
              QStringLiteral("&Undo\t") + undo + " (off)");
    EXPECT_EQ(labels().section(QLatin1Char('|'), 2, 3),
              QStringLiteral("Cu&t\t%1 (off)|&Copy\t%2 (off)")
                  .arg(QKeySequence(QKeySequence::Cut).toString(QKeySequence::NativeText),
                       QKeySequence(QKeySequence::Copy).toString(QKeySequence::NativeText)));
    EXPECT_EQ(labels().section(QLatin1Char('|'), 5, 6),
              QStringLiteral("Delete (off)|Select All\t") + all);

    EXPECT_TRUE(ui_test::pickContextMenuAction(s.view, QStringLiteral("Select All")));
    EXPECT_EQ(s.view->selectedText(), QStringLiteral("foo bar"));
    // The picks build on each other: Delete removes what Select All selected, Undo brings it back,
    // and Paste adds at the end. "zz" is appended only if the undo leaves nothing selected;
    // otherwise it would replace the text.
    EXPECT_TRUE(ui_test::pickContextMenuAction(s.view, QStringLiteral("Delete")));
    EXPECT_TRUE(s.view->buffer().isEmpty());
    EXPECT_TRUE(ui_test::pickContextMenuAction(s.view, QStringLiteral("Undo")));
    EXPECT_EQ(held(*s.view), QStringLiteral("foo bar"));
    EXPECT_TRUE(ui_test::pickContextMenuAction(s.view, QStringLiteral("Paste")));
    EXPECT_EQ(held(*s.view), QStringLiteral("foo barzz"));

    s.view->setReadOnly(true);
    // One "|" means two entries. The editing entries are left out of a read-only box's menu and
    // not just disabled.
    EXPECT_EQ(labels().count(QLatin1Char('|')), 1);  // Copy and Select All
}

// Shift+F10 opens the menu from the keyboard, at the cursor, with the window's shortcuts kept
// from taking the chord.
TEST(TextView, ShiftF10OpensTheContextMenu) {
    // keyClick() has to return with the menu still open, so the menu must be shown without waiting
    // for a choice. It is then found as the active popup.
    Shown s(QStringLiteral("foo bar"));
    QTest::keyClick(s.view, Qt::Key_F10, Qt::ShiftModifier);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->actions().size() > 5);
    // An open popup takes the keyboard and the mouse for itself, so it must not stay open for the
    // tests that follow.
    menu->close();
}

// Pixels of the viewport near a colour.
int pixelsNear(const QImage& image, QColor colour, QRect area = {}) {
    // A default QRect is null, which stands for the whole image. An area that is given must lie
    // inside the image, as its pixels are read without clipping.
    if (area.isNull())
        area = image.rect();
    int n = 0;
    // QRect's bottom() and right() are the last row and column inside it, so both loops run up to
    // and including them.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The three channel differences are added up, and a sum under 120 counts as near,
            // which lets in slightly blended pixels. The blue (0, 0, 200) and the cyan (0, 200,
            // 200) used below are 200 apart, so neither is counted as the other.
            n += std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                             std::abs(c.blue() - colour.blue()) <
                         120
                     ? 1
                     : 0;
        }
    return n;
}

TEST(TextView, PaintsTextSelectionAndCaretInThePaletteColours) {
    Shown s(QStringLiteral("MMMM WWWW\r\nMMMM"));
    // Any two of these colours differ by at least 200 in sum, and each is as far from black and
    // farther from white. A new colour has to keep more than 120 away from the rest, or the counts
    // mix.
    const QColor text(200, 0, 0), highlight(0, 0, 200), highlighted(0, 200, 0),
        inactive(0, 200, 200);
    QPalette pal = s.view->palette();
    // The two groups differ in the highlight alone, so the highlight's colour tells which group
    // was used for painting.
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        pal.setColor(group, QPalette::Base, Qt::white);
        pal.setColor(group, QPalette::Text, text);
        pal.setColor(group, QPalette::Highlight, group == QPalette::Active ? highlight : inactive);
        pal.setColor(group, QPalette::HighlightedText, highlighted);
    }
    s.view->setPalette(pal);
    // 5 to 9 is "WWWW", up to the end of the first line but without its break.
    s.view->setSelection(5, 9);
    ASSERT_TRUE(s.view->hasFocus());
    QImage image = s.view->viewport()->grab().toImage();
    EXPECT_GT(pixelsNear(image, text), 20);
    EXPECT_GT(pixelsNear(image, highlight), 50);
    EXPECT_GT(pixelsNear(image, highlighted), 10);
    EXPECT_EQ(pixelsNear(image, inactive), 0);
    // A selected line break shows past the end of its line.
    const QRect lineEnd = s.view->positionRect(9).adjusted(2, 0, 6, 0);
    // The strip runs just to the right of the last character. It must be clear while the selection
    // ends at 9, and filled once the selection goes on to 11, past the CR at 9 and the LF at 10.
    EXPECT_EQ(pixelsNear(image, highlight, lineEnd), 0);
    s.view->setSelection(5, 11);
    EXPECT_GT(pixelsNear(s.view->viewport()->grab().toImage(), highlight, lineEnd), 0);
    // Without the focus the selection shows in the inactive colour.
    s.next->setFocus();
    image = s.view->viewport()->grab().toImage();
    EXPECT_EQ(pixelsNear(image, highlight), 0);
    EXPECT_GT(pixelsNear(image, inactive), 50);

    // The caret (not blinking here) at the cursor while the box has the focus: drawn as the
    // standard boxes draw it, inverting what is under it (white becomes black).
    const int flash = QApplication::cursorFlashTime();
    // A flash time of 0 keeps the caret from blinking, so a grab cannot fall into a phase where it
    // is hidden. The setting belongs to the whole application and is put back at the end.
    QApplication::setCursorFlashTime(0);
    // Moving the cursor clears the selection too, so the caret stands on the white base and its
    // inverse is black.
    s.view->setCursorPosition(s.view->buffer().size());
    const QRect caret = s.view->cursorRect().adjusted(0, 0, 1, 0);
    // The line edit still has the focus at this point, so no caret may be drawn yet. The same
    // strip is checked again once the box has the focus.
    EXPECT_EQ(pixelsNear(s.view->viewport()->grab().toImage(), Qt::black, caret), 0);
    s.view->setFocus();
    ASSERT_TRUE(s.view->hasFocus());
    // Half the height is enough, which leaves room for a caret that does not fill its rectangle
    // from top to bottom.
    EXPECT_GE(pixelsNear(s.view->viewport()->grab().toImage(), Qt::black, caret),
              caret.height() / 2);
    QApplication::setCursorFlashTime(flash);
}

// A line of 2 MB without a blank, as a pasted key or an encoded file is: laid out a segment at
// a time, the segments stacked as wrapped rows with word wrap and without; keys, clicks,
// selection and typing cross a segment's boundary as they cross a row's.
TEST(TextView, AVeryLongLineIsLaidOutInSegmentsThatKeysAndClicksCross) {
    constexpr qsizetype kCut = ui::TextLines::kSegmentStep;  // a line without blanks is cut there
    QString line;
    // The loop adds 36 characters at a time, so the line ends up slightly longer than the size
    // reserved: 55'556 rounds make 2'000'016.
    line.reserve(2'000'000);
    while (line.size() < 2'000'000) line += QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789");
    const qsizetype bounded = 6 * ui::TextLines::kSegment;  // a few segments, not the line
    // Both modes go through the same steps and expect the same results, as a line this long is
    // shown wrapped in either. The trace says which of the two failed.
    for (const bool wrap : {true, false}) {
        SCOPED_TRACE(wrap ? "word wrap" : "no wrap");
        Shown s;
        s.view->setWordWrap(wrap);
        // Shown wrapped without word wrap too, at the box's width as it was last set: no
        // horizontal scrolling for it.
        s.host.window.resize(240, s.host.window.height());
        QApplication::processEvents();
        s.view->setPlainText(line);
        QApplication::processEvents();
        // Counts characters and not layouts, since a single layout of the whole line would count
        // as just one.
        EXPECT_LT(s.view->charactersLaidOut(), bounded);
        EXPECT_EQ(s.view->horizontalScrollBar()->maximum(), 0);
        const QRect shown = s.view->viewport()->rect();
        // A point at x 0 gives the first position of its row, so one less belongs to the end of
        // the row above. Its right edge shows that the rows are broken at the width of the view.
        EXPECT_LE(s.view->positionRect(s.view->positionAt({0, 20}) - 1).right(), shown.right());

        // Right and Left across the boundary; it breaks the row there.
        s.view->setCursorPosition(kCut - 1);
        EXPECT_TRUE(s.view->viewport()->rect().contains(s.view->cursorRect()));
        QTest::keyClick(s.view, Qt::Key_Right);
        // The boundary position is drawn at the start of the second segment, and not at the end of
        // the first one.
        EXPECT_EQ(s.view->position(), kCut);
        EXPECT_TRUE(s.view->viewport()->rect().contains(s.view->cursorRect()));
        const QRect before = s.view->positionRect(kCut - 1);
        // bottom() is the last pixel row inside a QRect, so one more is where the next row must
        // begin: the segments are stacked without a gap or an overlap.
        EXPECT_EQ(s.view->cursorRect().top(), before.bottom() + 1);
        EXPECT_LT(s.view->cursorRect().left(), before.left());
        QTest::keyClick(s.view, Qt::Key_Right);
        EXPECT_EQ(s.view->position(), kCut + 1);
        QTest::keyClick(s.view, Qt::Key_Left);
        QTest::keyClick(s.view, Qt::Key_Left);
        EXPECT_EQ(s.view->position(), kCut - 1);
        // After one more step right and two left the caret is back where it was. Crossing the
        // boundary both ways must neither skip nor repeat a position.
        EXPECT_EQ(s.view->cursorRect(), before);

        // Home and End of the rows on each side, Up and Down between them.
        QTest::keyClick(s.view, Qt::Key_End);
        // End from kCut - 1 gives kCut, the same offset that Home gives from the row below. The
        // boundary is one position, reached from both sides.
        EXPECT_EQ(s.view->position(), kCut);
        s.view->setCursorPosition(kCut + 3);
        QTest::keyClick(s.view, Qt::Key_Home);
        EXPECT_EQ(s.view->position(), kCut);
        s.view->setCursorPosition(kCut + 3);
        QTest::keyClick(s.view, Qt::Key_Up);
        // Up leads to the last row of the segment before, so the position is less than one row's
        // length away from the boundary; 100 characters are more than a row of this box holds.
        EXPECT_LT(s.view->position(), kCut);
        EXPECT_GT(s.view->position(), kCut - 100);
        QTest::keyClick(s.view, Qt::Key_Down);
        // Down comes back to the exact column, so the x aimed at is kept across the boundary just
        // as it is between lines.
        EXPECT_EQ(s.view->position(), kCut + 3);

        // A click in the second segment lands where its caret would stand.
        const QRect target = s.view->positionRect(kCut + 5);
        // The click goes to a point of the viewport, so the position must be in view first;
        // otherwise the click would miss it.
        ASSERT_TRUE(s.view->viewport()->rect().contains(target));
        QTest::mouseClick(s.view->viewport(), Qt::LeftButton, Qt::NoModifier, target.topLeft());
        EXPECT_EQ(s.view->position(), kCut + 5);

        // A selection across the boundary: its text and its highlight on both rows.
        s.view->setCursorPosition(kCut - 2);
        // Four steps from kCut - 2 select two characters on each side of the boundary.
        for (int i = 0; i < 4; ++i) QTest::keyClick(s.view, Qt::Key_Right, Qt::ShiftModifier);
        EXPECT_EQ(s.view->selectedText(), line.mid(kCut - 2, 4));
        QPalette pal = s.view->palette();
        pal.setColor(QPalette::Active, QPalette::Highlight, QColor(0, 0, 200));
        s.view->setPalette(pal);
        const QImage image = s.view->viewport()->grab().toImage();
        // One position on each side of the boundary, so one on each row. The small rectangle is
        // widened by 12 pixels to take in the highlight, then clipped to the image, because
        // pixelsNear() needs an area inside it.
        for (const Pos p : {kCut - 1, kCut + 1}) {
            const QRect row = s.view->positionRect(p).adjusted(-12, 0, 12, 0) & image.rect();
            EXPECT_GT(pixelsNear(image, QColor(0, 0, 200), row), 10) << p;
        }

        // Typing at the boundary.
        s.view->setCursorPosition(kCut);
        testing_support::typeKeys(s.view, QStringLiteral("XY"));
        // The first character typed moves the cursor off the boundary, and the second must go in
        // right behind it, giving kCut + 2.
        EXPECT_EQ(s.view->position(), kCut + 2);
        // The four characters around the insertion show that nothing next to it was lost or
        // doubled.
        EXPECT_EQ(s.view->buffer().text(kCut - 1, kCut + 3),
                  line.mid(kCut - 1, 1) + QStringLiteral("XY") + line.mid(kCut, 1));
        EXPECT_TRUE(s.view->viewport()->rect().contains(s.view->cursorRect()));

        // To the end and back: the text's end, then its start, each in view.
        QTest::keyClick(s.view, Qt::Key_End, Qt::ControlModifier);
        EXPECT_EQ(s.view->position(), s.view->buffer().size());
        EXPECT_TRUE(s.view->viewport()->rect().contains(s.view->cursorRect()));
        QTest::keyClick(s.view, Qt::Key_Left);
        EXPECT_EQ(s.view->position(), s.view->buffer().size() - 1);
        // The caret's own centre must lead back to its position, here in the last segment of the
        // line.
        EXPECT_EQ(s.view->positionAt(s.view->cursorRect().center()), s.view->position());
        QTest::keyClick(s.view, Qt::Key_Home, Qt::ControlModifier);
        EXPECT_EQ(s.view->position(), 0);
        EXPECT_TRUE(s.view->viewport()->rect().contains(s.view->cursorRect()));
        s.view->viewport()->repaint();
        // Every segment typed in, the last and the first are laid out, each perhaps twice;
        // never the line.
        EXPECT_LT(s.view->charactersLaidOut(), 4 * bounded);
    }
}

TEST(TextView, AccessibleAsAnEditableText) {
    Shown s(QStringLiteral("one\r\ntwo"));
    // Qt keeps the interface and deletes it along with the widget, so it is not deleted here. The
    // pointer stays valid while the view lives, which the last check relies on.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(s.view);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::EditableText);
    EXPECT_TRUE(a->state().multiLine);
    EXPECT_TRUE(a->state().focusable);
    QAccessibleTextInterface* text = a->textInterface();
    ASSERT_NE(text, nullptr);
    // The count is 8 because the CR and the LF are counted one by one. Offsets for assistive tools
    // are thus the buffer's own positions: "two" starts at 5 for both.
    EXPECT_EQ(text->characterCount(), 8);
    EXPECT_EQ(text->text(5, 8), QStringLiteral("two"));
    // The first argument is the index of the selection, and the view has just the one. The cursor
    // goes to the end of the range, 7.
    text->setSelection(0, 5, 7);
    EXPECT_EQ(s.view->selectedText(), QStringLiteral("tw"));
    EXPECT_EQ(text->cursorPosition(), 7);
    const QRect r = text->characterRect(5);
    EXPECT_GT(r.width(), 0);
    // The rectangle is that of the whole character, with a width. Its centre must give the
    // character it lies in, 5, and not the nearer of the two caret positions.
    EXPECT_EQ(text->offsetAtPoint(r.center()), 5);
    a->editableTextInterface()->insertText(0, QStringLiteral("x"));
    EXPECT_EQ(held(*s.view), QStringLiteral("xone\r\ntwo"));
    s.view->setReadOnly(true);
    // The same interface, asked again, must report the new state: it reads from the view and keeps
    // no copy.
    EXPECT_TRUE(a->state().readOnly);
}

// Edits mend the cached layouts rather than lay the text out again: after each of a long run of
// edits and undos, the lines around the cursor are laid out as a box given the text afresh lays
// them out, and undoing every step gives back the text the run began with.
TEST(TextView, RandomEditsKeepTheLayoutsInStepWithTheText) {
    // The start text holds wrapped lines, a short line and an empty one, in a narrow box, so that
    // edits often change the number of rows and join or split lines.
    const QString start = manyWords(12) + QStringLiteral("\r\nshort\r\n\r\n") + manyWords(8);
    Shown s(start, {160, 120});
    TextView fresh;
    fresh.resize(s.view->size());
    fresh.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&fresh));
    // Rows are broken at the width of the viewport, so the two counts can be compared only if both
    // viewports have the same size.
    ASSERT_EQ(fresh.viewport()->size(), s.view->viewport()->size());
    // Two breaks in the pasted text, the second at its end, so one paste adds two lines and
    // renumbers everything below.
    QGuiApplication::clipboard()->setText(QStringLiteral("pasted\ntwo words\n"));
    // Moves, edits, undo and redo are mixed on purpose. Shift+Down is there to make selections
    // over several lines, which the next edit then replaces in one go.
    const std::vector<Key> keys = {
        {Qt::Key_A},        {Qt::Key_Space},    {Qt::Key_Return},   {Qt::Key_Backspace},
        {Qt::Key_Delete},   {Qt::Key_Left},     {Qt::Key_Right},    {Qt::Key_Up},
        {Qt::Key_Down},     {Qt::Key_End},      {Qt::Key_Home},     {Qt::Key_Down, kShift},
        {Qt::Key_V, kCtrl}, {Qt::Key_Z, kCtrl}, {Qt::Key_Y, kCtrl}, {Qt::Key_Backspace, kCtrl},
        {Qt::Key_PageDown}, {Qt::Key_PageUp},
    };
    // A fixed start value makes every run press the same keys, so a failing step can be repeated.
    std::uint32_t seed = 12345;
    // Unsigned arithmetic wraps at 32 bits, which is well defined. The result is taken from the
    // upper bits because the low bits of such a generator repeat after a short cycle. The first
    // call gives 54236, and 54236 % 18 is 2, the Return key. Adding a key to the list changes the
    // whole sequence.
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % keys.size();
    };
    for (int step = 0; step < 300; ++step) {
        const Key k = keys[next()];
        QTest::keyClick(s.view, Qt::Key(k.key), k.modifiers);
        // The fresh box gets its text with LF breaks, so its offsets can differ from those of the
        // edited one. That is why the two are compared by line number and not by position.
        fresh.setPlainText(s.view->toPlainText());
        const ui::TextBuffer& b = s.view->buffer();
        ASSERT_EQ(b.lineCount(), fresh.buffer().lineCount());
        const qsizetype cursorLine = b.lineOf(s.view->position());
        // These are the lines an edit is most likely to leave wrong: the cursor's, its neighbours,
        // and the one at the top of the view. The first and the last line have only one neighbour,
        // so numbers out of range are skipped.
        for (qsizetype l : {cursorLine - 1, cursorLine, cursorLine + 1, s.view->firstVisibleLine()})
            if (l >= 0 && l < b.lineCount())
                ASSERT_EQ(s.view->visualLineCount(l), fresh.visualLineCount(l))
                    << "step " << step << " line " << l;
    }
    while (s.view->buffer().canUndo()) s.view->undo();
    // toPlainText() gives LF breaks, so the start text is converted to match. The conversion works
    // on a copy, as QString::replace() changes the string it is called on.
    EXPECT_EQ(s.view->toPlainText(),
              QString(start).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

TEST(SelectionMime, MakesItsTextOnRequestAndKeepsItOnceSettled) {
    ui::TextBuffer buffer;
    buffer.setText(QStringLiteral("one\r\ntwo"));
    // 2 to 6 covers "e", the CR, the LF and "t". The break becomes one LF in the text offered, so
    // four units give three characters.
    ui::SelectionMime mime(buffer, 2, 6);
    // The object has to say that it holds text before any is made, since a reader asks for the
    // formats first. Asking must not settle it.
    EXPECT_TRUE(mime.hasText());
    EXPECT_FALSE(mime.settled());
    // Settling has to come before the edit, while the range still refers to the text that was
    // selected. Afterwards the buffer may change freely.
    mime.settle();
    buffer.replace(0, buffer.size(), QStringLiteral("gone"));
    EXPECT_EQ(mime.text(), QStringLiteral("e\nt"));
    // Unsettled when its text changed, it offers nothing rather than a range of another text.
    ui::SelectionMime stale(buffer, 1, 4);
    // The range 1 to 4 was valid for "gone" and lies outside the text now left. The object has to
    // notice the change by itself, since nothing calls settle() on it.
    buffer.replace(0, buffer.size(), QString());
    EXPECT_EQ(stale.text(), QString());
}

}  // namespace
