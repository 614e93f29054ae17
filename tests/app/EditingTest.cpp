// Moving between entries and editing them through the real main window, headless, as a user
// does it: clicks on the buttons and the list, arrow keys, typing into the bound boxes. After
// each command the table on disk reads the same in python3-dbfread and its index agrees.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/Ruvar1.h"
#include "find/Search.h"
#include "platform/data/Table.h"
#include "platform/ui/Application.h"
#include "support/DiskCheck.h"
#include "support/EntryFixture.h"
#include "support/MainWindowFixture.h"
#include "support/Typing.h"

using namespace testing_support;

namespace {

// ---- one start of the program --------------------------------------------------------------

// The window started over the entries, with the ways a user works it.
class Window : public Program {
  public:
    // Starting the program inside the constructor means a test can click and type on its first
    // line after declaring a Window. The entries have to be passed in here, because the window
    // already shows them once the constructor returns.
    explicit Window(const std::vector<EntryValues>& entries = {}) : Program(entries) { start(); }

    // The check stands in for the user, who cannot click a button that is hidden or disabled.
    // ASSERT_TRUE leaves only this helper, so after a failure the test goes on without the click
    // having happened.
    void click(QAbstractButton* b) {
        ASSERT_TRUE(b->isVisible() && b->isEnabled()) << b->objectName().toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // Clicks the list's item i (its first item of that text when text is given).
    void choose(int i) {
        ui::ListBox* list = form->DescriptionList;
        ASSERT_LT(i, list->count());
        const QModelIndex idx = list->model()->index(i, 0);
        // visualRect() gives viewport coordinates, so an item scrolled out of sight has to be
        // brought into view first or the click at its centre would miss it.
        list->scrollTo(idx);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(idx).center());
    }
    // indexOf() compares exactly, letter case included, and stops at the first match. Of two equal
    // descriptions only the upper one can be reached this way; use the index for the other. A
    // literal 0 still goes to the int overload, as the exact match.
    void choose(const char* description) {
        choose(static_cast<int>(
            form->DescriptionList->items().indexOf(QString::fromUtf8(description))));
    }
    // Unlike type(), this neither sets the focus nor selects the old text itself. Being static, it
    // also serves for whatever widget QApplication::focusWidget() returns.
    static void keys(QWidget* box, const QString& text) { typeKeys(box, text); }
    // Types into a box, replacing what it shows.
    void type(QWidget* box, const QString& text) {
        box->setFocus();
        // Ctrl+A selects the old text so that the first key typed replaces it. With an empty text
        // there is no such key, which is why Delete has to clear the selection instead.
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        if (text.isEmpty())
            QTest::keyClick(box, Qt::Key_Delete);
        else
            keys(box, text);
    }
    QString shown() const { return form->DescriptionBox->text(); }
    // Each flag needs its whole set visible, and the two must differ. If only NextButton were
    // hidden while Save and Cancel are hidden too, both flags would be false and the check would
    // fail. It has to be an EXPECT, since the ASSERT macros cannot be used in a function that
    // returns a value.
    bool newEntryMode() const {
        const bool browse = form->NewButton->isVisible() && form->DeleteButton->isVisible() &&
                            form->UpdateButton->isVisible() && form->NextButton->isVisible() &&
                            form->PrevButton->isVisible();
        const bool newEntry = form->SaveButton->isVisible() && form->CancelButton->isVisible();
        EXPECT_NE(browse, newEntry) << "a mix of the two button sets is shown";
        return newEntry;
    }
    // An empty description shows up as nothing between commas, so ",a" means an empty one followed
    // by "a". An empty list and a list holding one empty description both give an empty string.
    QString listed() const { return form->DescriptionList->items().join(QLatin1Char(',')); }

    // The entries on disk; fails the test when python3-dbfread reads them otherwise or ruva-check
    // finds a fault in the table, its memo file or its index.
    Lines disk() { return testing_support::onDisk(path()); }
};

// Fills in the description alone and leaves the other values at their defaults. The order of the
// arguments is the stored order, which the tests choose to differ from the sorted order where that
// matters.
std::vector<EntryValues> stored(std::initializer_list<const char*> descriptions) {
    std::vector<EntryValues> v;
    for (const char* d : descriptions) v.push_back({QString::fromUtf8(d)});
    return v;
}

// ---- browsing ------------------------------------------------------------------------------

TEST(EntryNavigation, NextAndPrevWalkTheStoredOrderUntilTheListIsClicked) {
    Window p(stored({"mike", "alpha", "zulu"}));
    EXPECT_EQ(p.shown(), QStringLiteral("mike"));
    QStringList seen;
    // Three clicks for two steps: from "mike" the stored order leads to "alpha" and "zulu", and
    // the third click must stay on "zulu" at the end. The three Prev clicks below test the other
    // end the same way.
    for (int i = 0; i < 3; ++i) {
        p.click(p.form->NextButton);
        seen << p.shown();
    }
    EXPECT_EQ(seen.join(QLatin1Char(',')), QStringLiteral("alpha,zulu,zulu"));
    p.click(p.form->PrevButton);
    p.click(p.form->PrevButton);
    p.click(p.form->PrevButton);
    EXPECT_EQ(p.shown(), QStringLiteral("mike"));

    // The list click changes the order that Next follows to that of the descriptions: alpha, mike,
    // zulu. In the stored order the first Next from "alpha" would show "zulu", so seeing "mike"
    // proves the switch.
    p.choose("alpha");
    EXPECT_EQ(p.shown(), QStringLiteral("alpha"));
    seen.clear();
    for (int i = 0; i < 3; ++i) {
        p.click(p.form->NextButton);
        seen << p.shown();
    }
    EXPECT_EQ(seen.join(QLatin1Char(',')), QStringLiteral("mike,zulu,zulu"));
    EXPECT_EQ(p.form->DescriptionList->ItemIndex(), 0);  // the buttons leave the list alone
    EXPECT_TRUE(p.rec.errors.isEmpty()) << p.rec.errors.join(QLatin1Char('\n')).toStdString();
}

TEST(EntryNavigation, ArrowKeysInTheListShowEachEntryInTurn) {
    // The keys tell the entries apart, because one of them has no description to recognise it by.
    // That one sorts to the top of the list, which gives the leading comma expected below.
    Window p({{QStringLiteral("b"), QStringLiteral("KB")},
              {QStringLiteral("a"), QStringLiteral("KA")},
              {QString(), QStringLiteral("EMPTY")},
              {QStringLiteral("c"), QStringLiteral("KC")}});
    EXPECT_EQ(p.listed(), QStringLiteral(",a,b,c"));
    p.choose(0);
    QStringList keys{p.form->Key1Box->text()};
    // One press more than there are entries below the first: KA, KB, KC, and then KC again because
    // Down stops at the last item.
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(p.form->DescriptionList, Qt::Key_Down);
        keys << p.form->Key1Box->text();
    }
    QTest::keyClick(p.form->DescriptionList, Qt::Key_Up);
    keys << p.form->Key1Box->text();
    QTest::keyClick(p.form->DescriptionList, Qt::Key_Home);
    keys << p.form->Key1Box->text();
    EXPECT_EQ(keys.join(QLatin1Char(',')), QStringLiteral("EMPTY,KA,KB,KC,KC,KB,EMPTY"));
    EXPECT_TRUE(p.rec.errors.isEmpty()) << p.rec.errors.join(QLatin1Char('\n')).toStdString();
}

TEST(EntryNavigation, TabbingIntoTheListShowsNoError) {
    Window p(stored({"b", "a"}));
    p.form->QuickFindBox->setFocus();
    QTest::keyClick(p.form->QuickFindBox, Qt::Key_Tab);
    EXPECT_TRUE(p.form->DescriptionList->hasFocus());
    EXPECT_TRUE(p.rec.errors.isEmpty()) << p.rec.errors.join(QLatin1Char('\n')).toStdString();
    // "b" is the first entry stored, while the list starts with "a". Still seeing "b" shows that
    // the focus alone chose nothing.
    EXPECT_EQ(p.shown(), QStringLiteral("b"));
}

TEST(EntryNavigation, OfTwoEqualDescriptionsEitherItemShowsTheFirst) {
    Window p({{QStringLiteral("twin"), QStringLiteral("ONE")},
              {QStringLiteral("other")},
              {QStringLiteral("twin"), QStringLiteral("TWO")}});
    EXPECT_EQ(p.listed(), QStringLiteral("other,twin,twin"));
    for (int i : {1, 2}) {
        // Going back to "other" first makes each pass start from a different entry, so "ONE" has
        // to come from the click on item i and cannot be left over from the pass before.
        p.choose(0);
        p.choose(i);
        EXPECT_EQ(p.form->Key1Box->text(), QStringLiteral("ONE")) << i;
    }
}

TEST(EntryNavigation, AChangeTypedIsStoredByChoosingAnotherEntryKeyWordsInCapitals) {
    Window p(stored({"one", "two"}));
    p.choose("one");
    p.type(p.form->Key1Box, QStringLiteral("abc-é"));
    p.type(p.form->TextMemo, QStringLiteral("some text"));
    // Typing only puts the table into the Edit state; it is the move to "two" that stores the
    // change.
    EXPECT_EQ(p.form->VelloTable.state(), data::State::Edit);
    p.choose("two");
    // The second argument of entry() holds the five key words separated by bars, so "ABC-é||||" is
    // a first key followed by four empty ones. The letters abc become capitals, while é stays as
    // it was typed.
    EXPECT_EQ(p.disk(), (Lines{entry("one", "ABC-é||||", "some text"), entry("two")}));
    p.choose("one");
    EXPECT_EQ(p.form->Key1Box->text(), QStringLiteral("ABC-é"));
}

// Moving in an empty table must neither report an error nor leave a blank entry behind, hence the
// look at the disk at the end.
TEST(EntryNavigation, AnEmptyTableShowsNothingAndNextAndPrevDoNothing) {
    Window p;
    p.click(p.form->NextButton);
    p.click(p.form->PrevButton);
    EXPECT_EQ(p.shown(), QString());
    EXPECT_EQ(p.form->Key1Box->text(), QString());
    EXPECT_EQ(p.form->TextMemo->toPlainText(), QString());
    EXPECT_TRUE(p.rec.errors.isEmpty()) << p.rec.errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(p.disk().empty());
}

TEST(EntryNavigation, AListClickOnAClosedTableIsReported) {
    Window p(stored({"one"}));
    // Closing the table behind the window's back makes the click's lookup fail. Comparing the
    // whole error list also proves that it is reported exactly once.
    p.form->VelloTable.Close();
    p.choose("one");
    EXPECT_EQ(p.rec.errors,
              QStringList{QStringLiteral("Cannot perform this operation on a closed dataset")});
}

// ---- new entries ---------------------------------------------------------------------------

TEST(EntryEditing, NewAndCancelSwapTheButtonSets) {
    Window p(stored({"b", "a"}));
    EXPECT_FALSE(p.newEntryMode());
    p.click(p.form->NewButton);
    EXPECT_TRUE(p.newEntryMode());
    EXPECT_TRUE(p.form->DescriptionBox->hasFocus());
    EXPECT_EQ(p.shown(), QString());
    // The rest of the window stays available.
    for (QWidget* w : std::initializer_list<QWidget*>{p.form->DescriptionList, p.form->QuickFindBox,
                                                      p.form->SearchButton, p.form->ExitButton})
        EXPECT_TRUE(w->isVisible() && w->isEnabled()) << w->objectName().toStdString();
    p.type(p.form->DescriptionBox, QStringLiteral("typed"));
    p.click(p.form->CancelButton);
    EXPECT_FALSE(p.newEntryMode());
    EXPECT_EQ(p.shown(), QStringLiteral("a"));  // last in the stored order
    EXPECT_EQ(p.disk(), (Lines{entry("b"), entry("a")}));
}

// Choosing "a" from the list brings the description order into use, so Cancel lands on "c", the
// last of a, b, c. By the stored order b, c, a it would have been "a", as in the test before.
TEST(EntryEditing, CancelRightAfterNewShowsTheLastInDescriptionOrder) {
    Window p(stored({"b", "c", "a"}));
    p.choose("a");
    p.click(p.form->NewButton);
    p.click(p.form->CancelButton);
    EXPECT_EQ(p.shown(), QStringLiteral("c"));
    EXPECT_EQ(p.listed(), QStringLiteral("a,b,c"));
    EXPECT_EQ(p.disk(), (Lines{entry("b"), entry("c"), entry("a")}));
}

TEST(EntryEditing, NewStoresAnUnstoredChangeFirst) {
    Window p(stored({"one"}));
    p.type(p.form->Key5Box, QStringLiteral("later"));
    p.click(p.form->NewButton);
    EXPECT_TRUE(p.newEntryMode());
    // The changed key is already on disk, but the new entry exists only in the Insert state, so
    // the table still reads as one entry.
    EXPECT_EQ(p.form->VelloTable.state(), data::State::Insert);
    EXPECT_EQ(p.disk(), Lines{entry("one", "||||LATER")});
}

struct SaveCase {
    const char* name;
    std::vector<const char*> stored;
    const char* typed;
    const char* message;  // null: stored
    // Written as listed() returns it: sorted and joined with commas.
    const char* listAfter;
};
// GoogleTest finds this function by argument-dependent lookup, so it must stay in the namespace of
// SaveCase. Without it a failure would print the parameter as raw bytes.
void PrintTo(const SaveCase& c, std::ostream* os) {
    *os << c.name;
}

class EntrySave : public ::testing::TestWithParam<SaveCase> {};

TEST_P(EntrySave, KeepsDescriptionsUnique) {
    const SaveCase& c = GetParam();
    std::vector<EntryValues> entries;
    // What the disk must still hold when Save is refused, and what comes ahead of the new entry
    // when it is not.
    Lines before;
    for (const char* s : c.stored) {
        entries.push_back({QString::fromUtf8(s)});
        before.push_back(entry(s));
    }
    Window p(entries);
    p.click(p.form->NewButton);
    // For an empty description the box is left untouched. The entry still counts as typed, because
    // the key boxes are filled in next.
    if (*c.typed)
        Window::keys(p.form->DescriptionBox, QString::fromUtf8(c.typed));
    p.type(p.form->Key1Box, QStringLiteral("first key"));
    p.type(p.form->Key3Box, QStringLiteral("Mixed Ä"));
    // Takes the focus away from the description box, so that finding it there after a refused Save
    // shows that the refusal brought it back.
    p.form->TextMemo->setFocus();
    p.click(p.form->SaveButton);
    EXPECT_TRUE(p.rec.errors.isEmpty()) << p.rec.errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(p.listed(), QString::fromUtf8(c.listAfter));
    if (c.message) {
        EXPECT_EQ(p.rec.boxes,
                  QStringList{QStringLiteral("Ruva: ") + QString::fromUtf8(c.message)});
        EXPECT_TRUE(p.form->DescriptionBox->hasFocus());
        EXPECT_TRUE(p.newEntryMode());
        EXPECT_EQ(p.shown(), QString::fromUtf8(c.typed));
        // A refused Save leaves the key as typed, in small letters. The capitals appear only once
        // the entry is stored, as the other branch checks.
        EXPECT_EQ(p.form->Key1Box->text(), QStringLiteral("first key"));
        EXPECT_EQ(p.disk(), before);
    } else {
        EXPECT_TRUE(p.rec.boxes.isEmpty());
        EXPECT_FALSE(p.newEntryMode());
        EXPECT_EQ(p.form->Key1Box->text(), QStringLiteral("FIRST KEY"));
        Lines after = before;
        after.push_back(entry(c.typed, "FIRST KEY||MIXED Ä||"));
        EXPECT_EQ(p.disk(), after);
        // After a successful Save the list includes the new entry but has no item selected.
        EXPECT_EQ(p.form->DescriptionList->ItemIndex(), -1);
    }
}

// "Alpha" and "alpha" may stand side by side, so the uniqueness check minds letter case. An empty
// description counts as a value like the others: the first is accepted and a second refused, with
// a message that starts with a space because the empty text is put in front of it. The lambda
// turns each case's name into the test's name, so names must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, EntrySave,
    ::testing::Values(
        SaveCase{"TheFirstEntry", {}, "first", nullptr, "first"},
        SaveCase{"AUniqueOne", {"b", "a"}, "c", nullptr, "a,b,c"},
        SaveCase{
            "ADuplicate", {"b", "a"}, "a", "a already exists. Enter a unique Description.", "a,b"},
        SaveCase{"OtherLetterCase", {"Alpha"}, "alpha", nullptr, "Alpha,alpha"},
        SaveCase{"EmptyWhileAStoredOneIsEmpty",
                 {"a", ""},
                 "",
                 " already exists. Enter a unique Description.",
                 ",a"},
        SaveCase{"EmptyWhileNoneIsEmpty", {"a"}, "", nullptr, ",a"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EntryEditing, TheDescriptionBoxStopsAtFortyCharacters) {
    Window p;
    p.click(p.form->NewButton);
    // Of the 45 characters typed the last five are dropped while typing, so Save stores 40 without
    // any complaint.
    Window::keys(p.form->DescriptionBox, QString(45, QLatin1Char('x')));
    p.click(p.form->SaveButton);
    EXPECT_EQ(p.disk(), Lines{entry(std::string(40, 'x'))});
}

// Once the entry being typed is stored (or dropped) by a move, nothing is being typed any more:
// the browsing buttons come back, so no Save can follow that would check the shown entry's own
// description.
TEST(EntryEditing, InNewEntryModeAListClickStoresTheTypedEntryAndBringsBackTheBrowsingButtons) {
    Window p(stored({"b", "a"}));
    p.click(p.form->NewButton);
    Window::keys(p.form->DescriptionBox, QStringLiteral("a"));  // a duplicate, unchecked
    p.type(p.form->Key2Box, QStringLiteral("new"));
    p.choose("b");
    EXPECT_EQ(p.shown(), QStringLiteral("b"));
    EXPECT_FALSE(p.newEntryMode());
    EXPECT_EQ(p.listed(), QStringLiteral("a,b"));  // shown after the next refill
    EXPECT_EQ(p.disk(), (Lines{entry("b"), entry("a"), entry("a", "|NEW|||")}));
    // The question of uniqueness belongs to Save alone. Storing through a move asks nothing, which
    // is how the table comes to hold "a" twice.
    EXPECT_TRUE(p.rec.boxes.isEmpty());
}

TEST(EntryEditing, InNewEntryModeAListClickDropsAnEntryWithNothingTyped) {
    Window p(stored({"b", "a"}));
    p.click(p.form->NewButton);
    // With no key pressed since New there is nothing to store, so the move discards the entry
    // where the test above, after typing, had it stored.
    p.choose("a");
    EXPECT_EQ(p.shown(), QStringLiteral("a"));
    EXPECT_FALSE(p.newEntryMode());
    EXPECT_EQ(p.disk(), (Lines{entry("b"), entry("a")}));
}

TEST(EntryEditing, LookupWhileANewEntryIsTypedStoresItAndBringsBackTheBrowsingButtons) {
    Window p(stored({"a"}));
    TSearchForm search(p.form->VelloTable, p.form->TextMemo);
    p.form->SearchForm = &search;
    p.click(p.form->NewButton);
    Window::keys(p.form->DescriptionBox, QStringLiteral("looked up"));
    // Starts as true so that the test fails if the timer's function never runs.
    bool modeWhileOpen = true;
    // Queued before the click because the click does not return while the dialog is open. The
    // function runs in the dialog's event loop, notes the mode and closes the dialog so that the
    // test can go on.
    QTimer::singleShot(0, &search, [&] {
        modeWhileOpen = p.newEntryMode();
        search.close();
    });
    p.click(p.form->SearchButton);
    // The dialog is a local declared after the window and is destroyed before it, so the window
    // must not keep a pointer to it.
    p.form->SearchForm = nullptr;
    EXPECT_FALSE(modeWhileOpen);  // already when the dialog opened over the window
    EXPECT_FALSE(p.newEntryMode());
    EXPECT_TRUE(p.rec.errors.isEmpty()) << p.rec.errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(p.disk(), (Lines{entry("a"), entry("looked up")}));
    p.click(p.form->UpdateButton);  // where Save stood: the entry is stored once
    EXPECT_TRUE(p.rec.boxes.isEmpty()) << p.rec.boxes.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(p.disk(), (Lines{entry("a"), entry("looked up")}));
}

TEST(EntryEditing, ASaveThatFailsKeepsSaveAndCancelAndASecondSaveStoresTheEntry) {
    Window p(stored({"a"}));
    p.click(p.form->NewButton);
    Window::keys(p.form->DescriptionBox, QStringLiteral("Ωmega"));  // not in the code page
    p.type(p.form->Key1Box, QStringLiteral("kept"));
    p.click(p.form->SaveButton);
    // ASSERT rather than EXPECT, because the next line reads errors[0].
    ASSERT_EQ(p.rec.errors.size(), 1);
    EXPECT_TRUE(p.rec.errors[0].contains(QStringLiteral("DESCRIPTIO")))
        << p.rec.errors[0].toStdString();
    EXPECT_TRUE(p.newEntryMode());
    // The failed Save leaves the entry open for correction: still in the Insert state, with
    // nothing added to the list or the disk.
    EXPECT_EQ(p.form->VelloTable.state(), data::State::Insert);
    EXPECT_EQ(p.listed(), QStringLiteral("a"));
    EXPECT_EQ(p.disk(), Lines{entry("a")});
    // Put right, the same Save stores it.
    p.type(p.form->DescriptionBox, QStringLiteral("Omega"));
    p.click(p.form->SaveButton);
    // The errors add up over the test, so a count still at one means that the second Save reported
    // none. The key typed before the failure was kept too, and is stored as KEPT.
    EXPECT_EQ(p.rec.errors.size(), 1);
    EXPECT_FALSE(p.newEntryMode());
    EXPECT_EQ(p.listed(), QStringLiteral("a,Omega"));
    EXPECT_EQ(p.disk(), (Lines{entry("a"), entry("Omega", "KEPT||||")}));
}

// ---- changing and deleting -----------------------------------------------------------------

TEST(EntryEditing, UpdateMayGiveTwoEntriesOneDescription) {
    Window p(stored({"one", "two"}));
    p.choose("one");
    p.type(p.form->DescriptionBox, QStringLiteral("two"));
    p.type(p.form->Key1Box, QStringLiteral("lower"));
    p.click(p.form->UpdateButton);
    EXPECT_TRUE(p.rec.boxes.isEmpty());
    EXPECT_EQ(p.form->Key1Box->text(), QStringLiteral("LOWER"));
    // Update makes no check for uniqueness, unlike Save. The changed entry also keeps its place on
    // disk, ahead of the older "two".
    EXPECT_EQ(p.listed(), QStringLiteral("two,two"));
    EXPECT_EQ(p.form->DescriptionList->ItemIndex(), -1);
    EXPECT_EQ(p.disk(), (Lines{entry("two", "LOWER||||"), entry("two")}));
}

TEST(EntryEditing, UpdateOnAnEmptyTableStoresOnlyWhatWasTyped) {
    Window p;
    // With nothing typed, Update must not create a blank entry. Once a description is typed, the
    // same button adds the entry even though New was never pressed.
    p.click(p.form->UpdateButton);
    EXPECT_TRUE(p.rec.errors.isEmpty()) << p.rec.errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(p.disk().empty());
    p.type(p.form->DescriptionBox, QStringLiteral("typed"));
    p.click(p.form->UpdateButton);
    EXPECT_EQ(p.listed(), QStringLiteral("typed"));
    EXPECT_EQ(p.disk(), Lines{entry("typed")});
}

struct DeleteCase {
    const char* name;
    ui::MsgResult answer;
    const char* chosen;
    // The entries expected on disk, in stored order, whereas listAfter is in the order of the
    // descriptions.
    Lines left;
    const char* shownAfter;
    const char* listAfter;
};
void PrintTo(const DeleteCase& c, std::ostream* os) {
    *os << c.name;
}

class EntryDelete : public ::testing::TestWithParam<DeleteCase> {};

TEST_P(EntryDelete, AsksAndRefillsTheListWhateverTheAnswer) {
    const DeleteCase& c = GetParam();
    Window p(stored({"b", "c", "a"}));
    p.choose(c.chosen);
    // The answer has to be waiting before the click, since the question is asked and answered
    // while the click is being handled.
    p.rec.answers.push_back(c.answer);
    p.click(p.form->DeleteButton);
    EXPECT_EQ(p.rec.boxes, QStringList{QStringLiteral("Ruva: Delete entry. Are you sure?")});
    EXPECT_TRUE(p.rec.errors.isEmpty()) << p.rec.errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(p.shown(), QString::fromUtf8(c.shownAfter));
    EXPECT_EQ(p.listed(), QString::fromUtf8(c.listAfter));
    // Even after No or Cancel the selection made by choose() is gone, because the list is refilled
    // in those cases as well.
    EXPECT_EQ(p.form->DescriptionList->ItemIndex(), -1);
    EXPECT_EQ(p.disk(), c.left);
}

// The entries are chosen from the list, so "next" means next by description. Deleting "c" tells
// the two orders apart: it is last of a, b, c and the window falls back to "b", while in the
// stored order b, c, a the entry "a" would follow it.
INSTANTIATE_TEST_SUITE_P(
    Cases, EntryDelete,
    ::testing::Values(
        DeleteCase{
            "No", ui::MsgResult::No, "b", {entry("b"), entry("c"), entry("a")}, "b", "a,b,c"},
        DeleteCase{"Cancel",
                   ui::MsgResult::Cancel,
                   "b",
                   {entry("b"), entry("c"), entry("a")},
                   "b",
                   "a,b,c"},
        DeleteCase{
            "YesShowsTheNext", ui::MsgResult::Yes, "b", {entry("c"), entry("a")}, "c", "a,c"},
        DeleteCase{"YesOnTheLastShowsTheOneBefore",
                   ui::MsgResult::Yes,
                   "c",
                   {entry("b"), entry("a")},
                   "b",
                   "a,b"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EntryEditing, DeleteOnAnEmptyTableDoesNothing) {
    Window p;
    p.rec.answers.push_back(ui::MsgResult::Yes);
    p.click(p.form->DeleteButton);
    // The question is asked even with nothing to delete, and answering Yes must leave the table in
    // the Browse state with no entry made.
    EXPECT_EQ(p.rec.boxes.size(), 1);
    EXPECT_TRUE(p.rec.errors.isEmpty()) << p.rec.errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(p.form->VelloTable.state(), data::State::Browse);
    EXPECT_TRUE(p.disk().empty());
}

// The letters press their buttons at once: what is typed right after Alt+N goes into the new
// entry's description, wherever the focus was before.
TEST(EntryEditing, NewAndCancelAnswerTheirLettersAtOnce) {
    Window p(stored({"a"}));
    p.form->QuickFindBox->setFocus();
    QTest::keyClick(p.form.get(), Qt::Key_N, Qt::AltModifier);
    EXPECT_TRUE(p.newEntryMode());
    // ASSERT, because the next line types into whatever has the focus, and focusWidget() may be
    // null.
    ASSERT_EQ(QApplication::focusWidget(), p.form->DescriptionBox);
    Window::keys(QApplication::focusWidget(), QStringLiteral("DK2-1"));
    EXPECT_EQ(p.form->DescriptionBox->text(), QStringLiteral("DK2-1"));
    // The search box had the focus before Alt+N, so its staying empty shows that neither the N nor
    // the letters after it ended up there.
    EXPECT_EQ(p.form->QuickFindBox->text(), QString());
    QTest::keyClick(p.form.get(), Qt::Key_C, Qt::AltModifier);
    EXPECT_FALSE(p.newEntryMode());
    EXPECT_EQ(p.disk(), Lines{entry("a")});
    QTest::keyClick(p.form.get(), Qt::Key_N, Qt::AltModifier);
    Window::keys(QApplication::focusWidget(), QStringLiteral("DK2-2"));
    p.click(p.form->SaveButton);  // Alt+S is the Settings menu's
    EXPECT_FALSE(p.newEntryMode());
    // Only the second entry is stored; "DK2-1" went with the Cancel and must not turn up again.
    EXPECT_EQ(p.disk(), (Lines{entry("a"), entry("DK2-2")}));
}

}  // namespace
