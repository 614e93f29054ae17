// The data-aware edit box and memo over a real entry table: typing, refusals, posting, line ends.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QTest>
#include <QTextLayout>

#include <functional>

#include "UiFixture.h"
#include "platform/core/Error.h"
#include "platform/ui/DataControls.h"

using namespace ui_test;

namespace {

const QString kDescription = QStringLiteral("Descriptio");
const QString kText = QStringLiteral("Text");

// One way of working a control.
struct Action {
    const char* name;
    std::function<void(QWidget*)> run;
};

void moveToEnd(QWidget* w) {
    QTest::keyClick(w, Qt::Key_End, Qt::ControlModifier);
}

const Action kType{"type", [](QWidget* w) {
                       moveToEnd(w);
                       QTest::keyClicks(w, QStringLiteral("Zq"));
                   }};
const Action kBackspace{"backspace", [](QWidget* w) {
                            moveToEnd(w);
                            QTest::keyClick(w, Qt::Key_Backspace);
                        }};
const Action kPaste{"paste", [](QWidget* w) {
                        QGuiApplication::clipboard()->setText(QStringLiteral("Zq"));
                        moveToEnd(w);
                        QTest::keyClick(w, Qt::Key_V, Qt::ControlModifier);
                    }};
const Action kShiftInsert{"shiftInsert", [](QWidget* w) {
                              QGuiApplication::clipboard()->setText(QStringLiteral("Zq"));
                              moveToEnd(w);
                              QTest::keyClick(w, Qt::Key_Insert, Qt::ShiftModifier);
                          }};

enum class Control { Edit, Memo };

struct TypingCase {
    const char* name;
    Control control;
    TableSetup setup;
    Action action;
    data::State stateAfter;
    QString shownAfter;   // what the control shows after the action
    QString storedAfter;  // the field on disk after Post (unused when the table refused)
};

QString shown(QWidget* w) {
    if (auto* e = qobject_cast<ui::DBEdit*>(w))
        return e->text();
    return static_cast<ui::DBMemo*>(w)->toPlainText();
}

QString fieldOf(Control c) {
    return c == Control::Edit ? kDescription : kText;
}

// The control, a child of host's window, bound to its field of bt's table.
QWidget* makeControl(Control c, BoundTable& bt, Host& host) {
    if (c == Control::Edit) {
        auto* e = new ui::DBEdit(&host.window);
        e->bind(bt.source.get(), fieldOf(c));
        return e;
    }
    auto* m = new ui::DBMemo(&host.window);
    m->bind(bt.source.get(), fieldOf(c));
    return m;
}

// Selects from position 0 to end (-1: all of it).
void selectFromStart(QWidget* w, int end) {
    if (auto* e = qobject_cast<ui::DBEdit*>(w)) {
        if (end < 0)
            e->selectAll();
        else
            e->setSelection(0, end);
        return;
    }
    auto* m = static_cast<ui::DBMemo*>(w);
    if (end < 0) {
        m->selectAll();
        return;
    }
    m->setSelection(0, end);
}

void PrintTo(const TypingCase& c, std::ostream* os) {
    *os << c.name;
}

class TypingTest : public ::testing::TestWithParam<TypingCase> {};

TEST_P(TypingTest, StateShownAndStoredText) {
    const TypingCase& c = GetParam();
    BoundTable bt(c.setup);
    Host host;
    const QString field = fieldOf(c.control);
    QWidget* w = makeControl(c.control, bt, host);
    w->show();
    w->setFocus();
    const QString before = c.setup.records > 0 ? kStoredDescription : QString();
    ASSERT_EQ(shown(w), before);

    c.action.run(w);

    EXPECT_EQ(bt.table->state(), c.stateAfter);
    EXPECT_EQ(shown(w), c.shownAfter);
    if (c.stateAfter == data::State::Browse) {
        // Refused: nothing reached the record either.
        EXPECT_EQ(bt.table->FieldByName(field).Text(), before);
        return;
    }
    // The typing is pending in the control until the table takes it.
    EXPECT_EQ(bt.table->FieldByName(field).Text(), before);
    bt.table->Post();
    EXPECT_EQ(bt.table->state(), data::State::Browse);
    EXPECT_EQ(shown(w), c.storedAfter);
    EXPECT_EQ(bt.storedText(field), c.storedAfter);
}

const TableSetup kOneRecord{1, false, true};
const TableSetup kEmpty{0, false, true};
const TableSetup kReadOnly{1, true, true};
const TableSetup kNoAutoEdit{1, false, false};

INSTANTIATE_TEST_SUITE_P(
    Controls, TypingTest,
    ::testing::Values(TypingCase{"EditTypeEdits", Control::Edit, kOneRecord, kType,
                                 data::State::Edit, "AlphaZq", "AlphaZq"},
                      TypingCase{"EditBackspaceEdits", Control::Edit, kOneRecord, kBackspace,
                                 data::State::Edit, "Alph", "Alph"},
                      TypingCase{"EditPasteEdits", Control::Edit, kOneRecord, kPaste,
                                 data::State::Edit, "AlphaZq", "AlphaZq"},
                      TypingCase{"EditShiftInsertEdits", Control::Edit, kOneRecord, kShiftInsert,
                                 data::State::Edit, "AlphaZq", "AlphaZq"},
                      TypingCase{"EditEmptyTableInserts", Control::Edit, kEmpty, kType,
                                 data::State::Insert, "Zq", "Zq"},
                      TypingCase{"EditReadOnlyRefusesTyping", Control::Edit, kReadOnly, kType,
                                 data::State::Browse, "Alpha", ""},
                      TypingCase{"EditReadOnlyRefusesBackspace", Control::Edit, kReadOnly,
                                 kBackspace, data::State::Browse, "Alpha", ""},
                      TypingCase{"EditReadOnlyRefusesPaste", Control::Edit, kReadOnly, kPaste,
                                 data::State::Browse, "Alpha", ""},
                      TypingCase{"EditNoAutoEditRefuses", Control::Edit, kNoAutoEdit, kType,
                                 data::State::Browse, "Alpha", ""},
                      TypingCase{"MemoTypeEdits", Control::Memo, kOneRecord, kType,
                                 data::State::Edit, "AlphaZq", "AlphaZq"},
                      TypingCase{"MemoBackspaceEdits", Control::Memo, kOneRecord, kBackspace,
                                 data::State::Edit, "Alph", "Alph"},
                      TypingCase{"MemoPasteEdits", Control::Memo, kOneRecord, kPaste,
                                 data::State::Edit, "AlphaZq", "AlphaZq"},
                      TypingCase{"MemoEmptyTableInserts", Control::Memo, kEmpty, kType,
                                 data::State::Insert, "Zq", "Zq"},
                      TypingCase{"MemoReadOnlyRefusesTyping", Control::Memo, kReadOnly, kType,
                                 data::State::Browse, "Alpha", ""},
                      TypingCase{"MemoReadOnlyRefusesPaste", Control::Memo, kReadOnly, kPaste,
                                 data::State::Browse, "Alpha", ""},
                      TypingCase{"MemoNoAutoEditRefuses", Control::Memo, kNoAutoEdit, kBackspace,
                                 data::State::Browse, "Alpha", ""}),
    [](const ::testing::TestParamInfo<TypingCase>& info) { return std::string(info.param.name); });

// A change that does not come as a key (the context menu's Cut or Delete) begins the edit, or is
// undone when the table refuses to be edited.
struct ContextMenuCase {
    const char* name;
    Control control;
    TableSetup setup;
    const char* action;
    int selectionEnd;  // -1: all
    data::State stateAfter;
    QString shownAfter;
    QString storedAfter;  // after Post (unused when the table refused)
};

void PrintTo(const ContextMenuCase& c, std::ostream* os) {
    *os << c.name;
}

class ContextMenuTest : public ::testing::TestWithParam<ContextMenuCase> {};

TEST_P(ContextMenuTest, BeginsTheEditOrIsUndone) {
    const ContextMenuCase& c = GetParam();
    BoundTable bt(c.setup);
    Host host;
    QWidget* w = makeControl(c.control, bt, host);
    selectFromStart(w, c.selectionEnd);
    // The memo's menu belongs to its viewport.
    QWidget* target = c.control == Control::Edit ? w : static_cast<ui::DBMemo*>(w)->viewport();
    EXPECT_TRUE(pickContextMenuAction(target, QString::fromLatin1(c.action)));
    EXPECT_EQ(bt.table->state(), c.stateAfter);
    EXPECT_EQ(shown(w), c.shownAfter);
    if (c.stateAfter == data::State::Browse)
        return;
    bt.table->Post();
    EXPECT_EQ(bt.storedText(fieldOf(c.control)), c.storedAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Controls, ContextMenuTest,
    ::testing::Values(ContextMenuCase{"EditCutEdits", Control::Edit, kOneRecord, "Cut", 2,
                                      data::State::Edit, "pha", "pha"},
                      ContextMenuCase{"EditDeleteEdits", Control::Edit, kOneRecord, "Delete", 2,
                                      data::State::Edit, "pha", "pha"},
                      ContextMenuCase{"EditReadOnlyUndoesCut", Control::Edit, kReadOnly, "Cut", -1,
                                      data::State::Browse, "Alpha", ""},
                      ContextMenuCase{"MemoDeleteEdits", Control::Memo, kOneRecord, "Delete", 2,
                                      data::State::Edit, "pha", "pha"},
                      ContextMenuCase{"MemoCutEdits", Control::Memo, kOneRecord, "Cut", 2,
                                      data::State::Edit, "pha", "pha"},
                      ContextMenuCase{"MemoReadOnlyUndoesDelete", Control::Memo, kReadOnly,
                                      "Delete", -1, data::State::Browse, "Alpha", ""}),
    [](const ::testing::TestParamInfo<ContextMenuCase>& info) {
        return std::string(info.param.name);
    });

TEST(DBEdit, MaxLengthIsTheFieldWidth) {
    BoundTable bt;
    Host host;
    ui::DBEdit desc(&host.window), key(&host.window);
    desc.bind(bt.source.get(), kDescription);
    key.bind(bt.source.get(), QStringLiteral("Key1"));
    EXPECT_EQ(desc.maxLength(), 40);
    EXPECT_EQ(key.maxLength(), 20);
    QTest::keyClicks(&key, QString(25, QLatin1Char('k')));
    EXPECT_EQ(key.text(), QString(20, QLatin1Char('k')));
    bt.table->Post();
    EXPECT_EQ(bt.storedText(QStringLiteral("Key1")), QString(20, QLatin1Char('K')));
}

TEST(DBEdit, CancelShowsTheStoredTextAgain) {
    BoundTable bt;
    Host host;
    ui::DBEdit edit(&host.window);
    edit.bind(bt.source.get(), kDescription);
    kType.run(&edit);
    ASSERT_TRUE(edit.dirty());
    bt.table->Cancel();
    EXPECT_EQ(bt.table->state(), data::State::Browse);
    EXPECT_EQ(edit.text(), kStoredDescription);
    EXPECT_FALSE(edit.dirty());
    // The dropped typing does not come back with the next post.
    bt.table->Edit();
    bt.table->Post();
    EXPECT_EQ(bt.storedText(kDescription), kStoredDescription);
}

TEST(DBEdit, EscapeDropsThePendingTyping) {
    BoundTable bt;
    Host host;
    ui::DBEdit edit(&host.window);
    edit.bind(bt.source.get(), kDescription);
    kType.run(&edit);
    QTest::keyClick(&edit, Qt::Key_Escape);
    EXPECT_EQ(edit.text(), kStoredDescription);
    EXPECT_FALSE(edit.dirty());
}

TEST(DBEdit, NavigationPostsAndShowsTheNextRecord) {
    BoundTable bt({2, false, true});
    Host host;
    ui::DBEdit edit(&host.window);
    edit.bind(bt.source.get(), kDescription);
    kType.run(&edit);
    bt.table->Next();  // the browse-mode check posts the typing
    EXPECT_EQ(edit.text(), QStringLiteral("Entry 1"));
    bt.table->First();
    EXPECT_EQ(edit.text(), QStringLiteral("AlphaZq"));
}

// Typing in one control must survive a notice caused by another control's change.
TEST(DBEdit, TypingSurvivesAChangeOfAnotherField) {
    BoundTable bt;
    Host host;
    ui::DBEdit desc(&host.window), key(&host.window);
    desc.bind(bt.source.get(), kDescription);
    key.bind(bt.source.get(), QStringLiteral("Key1"));
    kType.run(&desc);
    bt.table->FieldByName(QStringLiteral("Key2")).setText(QStringLiteral("side"));
    QTest::keyClicks(&key, QStringLiteral("k1"));
    EXPECT_EQ(desc.text(), QStringLiteral("AlphaZq"));
    bt.table->Post();
    EXPECT_EQ(bt.storedText(kDescription), QStringLiteral("AlphaZq"));
    EXPECT_EQ(bt.storedText(QStringLiteral("Key1")), QStringLiteral("K1"));
    EXPECT_EQ(bt.storedText(QStringLiteral("Key2")), QStringLiteral("SIDE"));
}

TEST(DBEdit, ClosedTableShowsNothingAndRefusesTyping) {
    BoundTable bt;
    Host host;
    ui::DBEdit edit(&host.window);
    edit.bind(bt.source.get(), kDescription);
    ASSERT_EQ(edit.text(), kStoredDescription);
    bt.table->Close();
    EXPECT_EQ(edit.text(), QString());
    QTest::keyClicks(&edit, QStringLiteral("x"));
    EXPECT_EQ(edit.text(), QString());
    bt.table->Open();
    EXPECT_EQ(edit.text(), kStoredDescription);
}

// ---- memo line ends --------------------------------------------------------------------

// Puts text into the memo field of the first record, bypassing any control.
void storeMemo(BoundTable& bt, const QString& text) {
    bt.table->Edit();
    bt.table->FieldByName(kText).setText(text);
    bt.table->Post();
}

// Edited and changed back, by hand or by Qt's undo: still the same bytes.
TEST(DBMemo, StoredLineEndsSurviveWhenNotEdited) {
    const std::pair<const char*, std::function<void(ui::DBMemo*)>> undos[] = {
        {"backspace", [](ui::DBMemo* m) { QTest::keyClick(m, Qt::Key_Backspace); }},
        {"undo", [](ui::DBMemo* m) { QTest::keyClick(m, Qt::Key_Z, Qt::ControlModifier); }},
    };
    for (const auto& [name, undo] : undos) {
        SCOPED_TRACE(name);
        BoundTable bt;
        Host host;
        const QString stored = QStringLiteral("one\ntwo\r\nthree\rfour\u00a0five\r\n");
        storeMemo(bt, stored);
        const std::string bytes = bt.storedBlob(kText);
        ui::DBMemo memo(&host.window);
        memo.bind(bt.source.get(), kText);
        EXPECT_EQ(memo.toPlainText(), QStringLiteral("one\ntwo\nthree\nfour\u00a0five\n"));
        EXPECT_EQ(memo.buffer().lineCount(), 5);

        moveToEnd(&memo);
        QTest::keyClicks(&memo, QStringLiteral("x"));
        undo(&memo);
        EXPECT_EQ(memo.toPlainText(), QStringLiteral("one\ntwo\nthree\nfour\u00a0five\n"));
        EXPECT_EQ(bt.table->state(), data::State::Edit);
        bt.table->FieldByName(kDescription).setText(QStringLiteral("Other"));
        bt.table->Post();
        EXPECT_EQ(bt.storedBlob(kText), bytes);
        EXPECT_EQ(bt.storedText(kDescription), QStringLiteral("Other"));

        // A real change after that is stored, with CR LF throughout.
        QTest::keyClicks(&memo, QStringLiteral("y"));
        bt.table->Post();
        EXPECT_EQ(bt.storedBlob(kText), std::string("one\r\ntwo\r\nthree\r\nfour\xa0"
                                                    "five\r\ny"));
    }
}

// The box shows the record's own bytes, and a text it stores becomes the record's bytes: a large
// text is held once, not once by the record and again by the box.
TEST(DBMemo, ATextIsHeldOnceByTheRecordAndTheBox) {
    BoundTable bt;
    Host host;
    storeMemo(bt, QString(100'000, QLatin1Char('t')));
    ui::DBMemo memo(&host.window);
    memo.bind(bt.source.get(), kText);
    data::Field& text = bt.table->FieldByName(kText);
    EXPECT_EQ(memo.buffer().original().get(), text.blobData().get());

    moveToEnd(&memo);
    QTest::keyClicks(&memo, QStringLiteral("x"));
    bt.table->Post();
    const std::shared_ptr<const std::string> stored = text.blobData();
    EXPECT_EQ(*stored, std::string(100'000, 't') + "x");
    // Shown again from the record, the box keeps what it shows: no new copy, no reset.
    bt.source->recordChanged(&text);
    EXPECT_EQ(memo.position(), 100'001);
    EXPECT_EQ(text.blobData().get(), stored.get());
}

TEST(DBMemo, EnterIsStoredAsCrLf) {
    BoundTable bt;
    Host host;
    storeMemo(bt, QStringLiteral("one\ntwo"));
    ui::DBMemo memo(&host.window);
    memo.bind(bt.source.get(), kText);
    moveToEnd(&memo);
    QTest::keyClick(&memo, Qt::Key_Return);
    QTest::keyClicks(&memo, QStringLiteral("three"));
    QTest::keyClick(&memo, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(&memo, QStringLiteral("four"));
    bt.table->Post();
    EXPECT_EQ(bt.storedBlob(kText), std::string("one\r\ntwo\r\nthree\r\nfour"));
    EXPECT_EQ(memo.toPlainText(), QStringLiteral("one\ntwo\nthree\nfour"));
}

// Each line break of a stored text (CR LF, a lone CR or LF) is one line of the box; a changed
// text is stored with CR LF throughout, Shift+Enter's break within a line too.
TEST(DBMemo, LineBreaksShownAndStored) {
    struct Case {
        QString stored, display;
    } cases[] = {
        {"", ""},
        {"a\r\nb", "a\nb"},
        {"a\nb", "a\nb"},
        {"a\rb", "a\nb"},
        {"a\r\n\r\n", "a\n\n"},
        {"\r\n\n\r", "\n\n\n"},
        {"\u00a0x\n", "\u00a0x\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        BoundTable bt;
        Host host;
        storeMemo(bt, c.stored);
        ui::DBMemo memo(&host.window);
        memo.bind(bt.source.get(), kText);
        EXPECT_EQ(memo.toPlainText(), c.display);
        EXPECT_EQ(memo.buffer().lineCount(), c.display.count(QLatin1Char('\n')) + 1);
        EXPECT_TRUE(memo.shows(c.stored));
        EXPECT_FALSE(memo.shows(c.stored + QLatin1Char('x')));
        EXPECT_FALSE(memo.shows(c.stored + QStringLiteral("\r\n")));
        EXPECT_EQ(memo.storedText(), QString(c.display).replace("\n", "\r\n"));
    }
    BoundTable bt;
    Host host;
    ui::DBMemo memo(&host.window);
    memo.bind(bt.source.get(), kText);
    memo.setPlainText(QStringLiteral("a\rb\nc"));
    EXPECT_EQ(memo.storedText(), QStringLiteral("a\r\nb\r\nc"));
    EXPECT_TRUE(memo.shows(QStringLiteral("a\nb\r\nc")));
}

TEST(DBMemo, WordWrapToggleAndScrollBar) {
    Host host;
    ui::DBMemo memo(&host.window);
    EXPECT_EQ(memo.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_TRUE(memo.WordWrap());
    memo.resize(120, 80);
    memo.show();
    memo.setPlainText(
        QString(200, QLatin1Char('w')).replace(QLatin1String("wwwww"), QLatin1String("wwww ")));
    QApplication::processEvents();
    EXPECT_GT(memo.visualLineCount(0), 1);
    EXPECT_EQ(memo.horizontalScrollBar()->maximum(), 0);

    memo.setWordWrap(false);
    QApplication::processEvents();
    EXPECT_FALSE(memo.WordWrap());
    EXPECT_EQ(memo.visualLineCount(0), 1);
    EXPECT_GT(memo.horizontalScrollBar()->maximum(), 0);

    memo.setWordWrap(true);
    EXPECT_TRUE(memo.WordWrap());
}

// A line without a blank far longer than the box (a pasted key, an encoded file) is broken
// anywhere, shown or pasted: broken at word boundaries it took Qt minutes to lay out.
TEST(DBMemo, AVeryLongWordIsBrokenAnywhereAndOrdinaryTextAtWordBoundaries) {
    BoundTable bt({2});
    Host host;
    const QString longWord(300000, QLatin1Char('x'));
    const QString words = QStringLiteral("short words that wrap at their blanks in a narrow box");
    storeMemo(bt, words + QStringLiteral("\r\n") + longWord);
    ui::DBMemo memo(&host.window);
    memo.resize(120, 80);
    memo.show();
    memo.bind(bt.source.get(), kText);
    QApplication::processEvents();
    EXPECT_EQ(memo.toPlainText(), words + QStringLiteral("\n") + longWord);
    EXPECT_GT(memo.visualLineCount(0), 1);
    EXPECT_GT(memo.visualLineCount(1), 1);

    bt.table->Next();
    QApplication::processEvents();
    EXPECT_EQ(memo.toPlainText(), kStoredText);

    QGuiApplication::clipboard()->setText(longWord);
    moveToEnd(&memo);
    memo.pasteFromClipboard();
    QApplication::processEvents();
    EXPECT_GT(memo.visualLineCount(0), 1);
    bt.table->Post();
    EXPECT_EQ(bt.storedText(kText, 2), kStoredText + longWord);
}

TEST(DBMemo, CutAndPasteBeginTheEdit) {
    BoundTable bt;
    Host host;
    ui::DBMemo memo(&host.window);
    memo.bind(bt.source.get(), kText);
    memo.setSelection(0, 2);
    memo.cutToClipboard();
    EXPECT_EQ(bt.table->state(), data::State::Edit);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Al"));
    moveToEnd(&memo);
    memo.pasteFromClipboard();
    EXPECT_EQ(memo.toPlainText(), QStringLiteral("phaAl"));
    bt.table->Post();
    EXPECT_EQ(bt.storedText(kText), QStringLiteral("phaAl"));
}

TEST(DBMemo, ReadOnlyTableRefusesCutAndPaste) {
    BoundTable bt({1, true, true});
    Host host;
    ui::DBMemo memo(&host.window);
    memo.bind(bt.source.get(), kText);
    memo.selectAll();
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    memo.cutToClipboard();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    memo.pasteFromClipboard();
    EXPECT_EQ(memo.toPlainText(), kStoredText);
}

// The program may fill an unbound memo, or one whose table is browsing, without being undone.
TEST(DBMemo, TheProgramsOwnChangesAreLeftAlone) {
    BoundTable bt;
    Host host;
    ui::DBMemo unbound(&host.window), bound(&host.window);
    bound.bind(bt.source.get(), kText);
    unbound.setPlainText(QStringLiteral("set by the program"));
    bound.setPlainText(QStringLiteral("shown for now"));
    EXPECT_EQ(unbound.toPlainText(), QStringLiteral("set by the program"));
    EXPECT_EQ(bound.toPlainText(), QStringLiteral("shown for now"));
    EXPECT_EQ(bt.table->state(), data::State::Browse);
    EXPECT_FALSE(bound.dirty());
}

}  // namespace

// What is typed or pasted into the box is never lost: a text of line ends only, or none, or one
// past the size of a page, pasted over the stored one (its last line with and without a line
// end), is stored as shown with CR LF throughout; undone back to the stored text and stored
// together with another field, it leaves the stored bytes as they were. A character the table's
// code page cannot hold is refused with the message and stays in the box, still pending.
TEST(DBMemo, PastedTextIsStoredAsShownOrLeftAsItWas) {
    QString big;
    for (int i = 0; big.size() < 300'000; ++i)
        big +=
            QStringLiteral("line %1 of a pasted text").arg(i) + QLatin1String(i % 3 == 0   ? "\r\n"
                                                                              : i % 3 == 1 ? "\n"
                                                                                           : "\r");
    const QString pastes[] = {
        QStringLiteral("\r\n\r\n"),  QStringLiteral("\n"), QStringLiteral("\r"), QString(), big,
        big + QStringLiteral("last")};
    for (const QString& paste : pastes) {
        SCOPED_TRACE(paste.left(40).toStdString());
        BoundTable bt;
        Host host;
        const QString stored = QStringLiteral("one\ntwo\rthree\r\n");
        storeMemo(bt, stored);
        const std::string bytes = bt.storedBlob(kText);
        ui::DBMemo memo(&host.window);
        memo.bind(bt.source.get(), kText);
        memo.selectAll();
        QGuiApplication::clipboard()->setText(paste);
        memo.paste();
        EXPECT_EQ(bt.table->state(), data::State::Edit);
        QString asStored = paste;
        asStored.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
            .replace(QLatin1Char('\r'), QLatin1Char('\n'))
            .replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
        // Undone, and stored with another field: the text's bytes stay as they were.
        QTest::keyClick(&memo, Qt::Key_Z, Qt::ControlModifier);
        bt.table->FieldByName(kDescription).setText(QStringLiteral("Other"));
        bt.table->Post();
        EXPECT_EQ(bt.storedBlob(kText), bytes);
        // Redone and stored: what the box shows, with CR LF.
        QTest::keyClick(&memo, Qt::Key_Y, Qt::ControlModifier);
        bt.table->Post();
        EXPECT_TRUE(bt.storedText(kText) == asStored);
        EXPECT_TRUE(memo.shows(asStored));
    }

    BoundTable bt;
    Host host;
    ui::DBMemo memo(&host.window);
    memo.bind(bt.source.get(), kText);
    moveToEnd(&memo);
    QGuiApplication::clipboard()->setText(QStringLiteral(" \u65e5\u672c"));
    memo.paste();
    try {
        bt.table->Post();
        ADD_FAILURE() << "stored";
    } catch (const plat::Error& e) {
        EXPECT_NE(std::string(e.what()).find("cannot be stored in field TEXT"), std::string::npos)
            << e.what();
    }
    EXPECT_EQ(bt.table->state(), data::State::Edit);
    EXPECT_EQ(memo.toPlainText(), kStoredText + QStringLiteral(" \u65e5\u672c"));
    QTest::keyClick(&memo, Qt::Key_Backspace);
    QTest::keyClick(&memo, Qt::Key_Backspace);
    bt.table->Post();
    EXPECT_EQ(bt.storedText(kText), kStoredText + QStringLiteral(" "));
}

// Another program stored a new value while a box showed the old one: the key, paste or cut the
// user meant for the old value begins the edit, which shows the new one, and is not applied to
// it (a Delete over a selection would take the new value's first character, a paste would land
// at its start). The next key works on the value now shown.
TEST(DataControls, AnEditMeantForAValueAnotherProgramChangedIsNotAppliedToTheNewOne) {
    const QString theirs = QStringLiteral("Stored by another program");
    using Edit = std::function<void(QWidget*)>;
    const Edit type = [](QWidget* w) { QTest::keyClicks(w, QStringLiteral("Z")); };
    const Edit del = [](QWidget* w) { QTest::keyClick(w, Qt::Key_Delete); };
    const Edit backspace = [](QWidget* w) { QTest::keyClick(w, Qt::Key_Backspace); };
    const Edit enter = [](QWidget* w) { QTest::keyClick(w, Qt::Key_Return); };
    const Edit paste = [](QWidget* w) {
        QGuiApplication::clipboard()->setText(QStringLiteral("Zq"));
        QTest::keyClick(w, Qt::Key_V, Qt::ControlModifier);
    };
    const Edit menuPaste = [](QWidget* w) {
        QGuiApplication::clipboard()->setText(QStringLiteral("Zq"));
        static_cast<ui::DBMemo*>(w)->pasteFromClipboard();
    };
    const struct {
        const char* name;
        Control control;
        Edit edit;
    } cases[] = {
        {"type into the edit box", Control::Edit, type},
        {"delete the edit box's selection", Control::Edit, del},
        {"backspace in the edit box", Control::Edit, backspace},
        {"paste into the edit box", Control::Edit, paste},
        {"type into the memo", Control::Memo, type},
        {"delete the memo's selection", Control::Memo, del},
        {"backspace in the memo", Control::Memo, backspace},
        {"enter in the memo", Control::Memo, enter},
        {"paste into the memo", Control::Memo, paste},
        {"paste into the memo from the menu", Control::Memo, menuPaste},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BoundTable bt;
        Host host;
        QWidget* w = makeControl(c.control, bt, host);
        const QString field = fieldOf(c.control);
        w->show();
        w->setFocus();
        if (auto* e = qobject_cast<ui::DBEdit*>(w))
            e->setSelection(1, 2);
        else
            static_cast<ui::DBMemo*>(w)->setSelection(1, 3);
        {
            auto other = testing_support::openEntryTable(bt.dir.path());
            other->First();
            other->Edit();
            other->FieldByName(field).setText(theirs);
            other->Post();
        }
        c.edit(w);
        EXPECT_EQ(shown(w), theirs);
        EXPECT_EQ(bt.table->state(), data::State::Edit);
        bt.table->Post();
        EXPECT_EQ(bt.storedText(field), theirs);

        // Once shown, the value takes the user's keys.
        QTest::keyClick(w, Qt::Key_End,
                        c.control == Control::Memo ? Qt::ControlModifier : Qt::NoModifier);
        QTest::keyClicks(w, QStringLiteral("!"));
        bt.table->Post();
        EXPECT_EQ(bt.storedText(field), theirs + QStringLiteral("!"));
    }
}

// The undo history is the shown entry's own: the next entry, holding the same text, starts with
// none, so that undo or redo there cannot bring in what was typed into the entry before.
TEST(DBMemo, TheNextEntryWithTheSameTextStartsWithoutTheUndoHistory) {
    BoundTable bt({2});
    Host host;
    ui::DBMemo memo(&host.window);
    memo.bind(bt.source.get(), kText);
    memo.setFocus();
    moveToEnd(&memo);
    QTest::keyClicks(&memo, QStringLiteral("secret"));
    QTest::keyClick(&memo, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(memo.toPlainText(), kStoredText);
    bt.table->Next();
    EXPECT_EQ(bt.table->FieldByName(kDescription).Text(), QStringLiteral("Entry 1"));
    EXPECT_EQ(memo.toPlainText(), kStoredText);
    EXPECT_FALSE(memo.buffer().canUndo());
    EXPECT_FALSE(memo.buffer().canRedo());
    QTest::keyClick(&memo, Qt::Key_Y, Qt::ControlModifier);
    bt.table->Post();
    EXPECT_EQ(memo.toPlainText(), kStoredText);
    EXPECT_EQ(bt.storedText(kText, 2), kStoredText);

    // Back on the first entry after a store of the second, the same holds.
    moveToEnd(&memo);
    QTest::keyClicks(&memo, QStringLiteral("x"));
    QTest::keyClick(&memo, Qt::Key_Backspace);
    bt.table->Prior();
    EXPECT_FALSE(memo.buffer().canUndo());

    // A new entry, once stored, is the same entry: the box keeps its cursor and its history.
    bt.table->Insert();
    memo.setFocus();
    QTest::keyClicks(&memo, QStringLiteral("new"));
    bt.table->Post();
    EXPECT_EQ(memo.toPlainText(), QStringLiteral("new"));
    EXPECT_EQ(memo.position(), 3);
    EXPECT_TRUE(memo.buffer().canUndo());
}
