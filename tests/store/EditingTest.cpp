// The editing commands on real tables in a temporary directory; the window's part in them (its
// buttons, the description box, the list refill, the message boxes) is recorded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Error.h"
#include "platform/data/Table.h"
#include "store/Editing.h"
#include "store/EntryTable.h"
#include "store/Navigation.h"
#include "support/DiskCheck.h"
#include "support/EntryFixture.h"
#include "support/FaultyFileSystem.h"

using namespace testing_support;

namespace {

// ---- the desk: the window's two table objects and its recorded part --------------------------

class Desk {
  public:
    // The entries are stored through a table object of their own, so by the time VelloTable opens
    // they are plain records on disk, in the order given. Both tables then work on the same
    // directory.
    explicit Desk(const std::vector<EntryValues>& entries = {}) {
        createEntryTable(dir.path());
        {
            // Lives for this block alone, so the writer is gone before VelloTable opens the same
            // table.
            auto writer = openEntryTable(dir.path());
            for (const EntryValues& v : entries) addEntry(*writer, v);
        }
        VelloTable = openEntryTable(dir.path());
        store::configureEntryTable(VelloInitTable);
        VelloInitTable.setDirectory(dir.path());
        // Configured but left closed. Save opens it for its duplicate check, and the tests expect
        // to find it closed again afterwards.
        VelloInitTable.setReadOnly(true);
    }

    // Builds a fresh editor for each command. The callbacks capture this Desk, so the editor must
    // not outlive it. The description callback reads the field of VelloTable itself, just as a
    // bound box would show it, unposted text included.
    store::EntryEditor editor() {
        return {*VelloTable,
                VelloInitTable,
                [this] { return shown("Descriptio"); },
                [this] { log.push_back("focus description"); },
                [this] { log.push_back("new-entry buttons"); },
                [this] { log.push_back("browse buttons"); },
                [this] { log.push_back("refill"); },
                [this](const QString& t) { log.push_back("tell " + t.toStdString()); },
                [this](const QString& t) {
                    // The question is logged before the answer is given, so the log shows its
                    // place among the other steps whichever way it is answered.
                    log.push_back("ask " + t.toStdString());
                    return yes;
                }};
    }

    // What a bound box does when the user types into it.
    void type(const char* field, const QString& text) {
        // An entry already being edited or inserted is typed into as it stands, so several calls
        // build up one pending change. On an empty table Edit() ends in the Insert state, which
        // the Update tests check.
        if (!editing())
            VelloTable->Edit();
        VelloTable->FieldByName(QLatin1String(field)).setText(text);
    }
    // Reads the current record of VelloTable, so text typed but not yet stored is returned too.
    // Compare with disk() to tell pending from stored.
    QString shown(const char* field) const {
        return VelloTable->FieldByName(QLatin1String(field)).Text();
    }
    bool editing() const {
        return VelloTable->state() == data::State::Edit ||
               VelloTable->state() == data::State::Insert;
    }
    // Runs a command the way the window's guard does, keeping the failure's message.
    template <class F>
    void run(F command) {
        // Commands that fail with plat::Error do not end the test: their messages collect in
        // failures, which a test has to check itself. Other exceptions pass through and fail the
        // test.
        try {
            command(editor());
        } catch (const plat::Error& e) {
            failures.push_back(e.what());
        }
    }
    // Works from the directory and not from VelloTable, so a pending change does not appear here
    // until it has been posted.
    Lines disk() { return onDisk(dir.path()); }

    // Declared first so that it is destroyed last: members go in reverse order, and both tables
    // must be gone before their directory is.
    TempDir dir;
    std::unique_ptr<data::Table> VelloTable;
    data::Table VelloInitTable;
    Lines log;
    Lines failures;
    bool yes = true;  // the answer to the Delete question
};

// These must match the strings pushed by the callbacks in editor() letter for letter, since the
// tests compare whole logs, order included. The question carries the "ask " prefix added there.
const std::string kFocus = "focus description";
const std::string kNewButtons = "new-entry buttons";
const std::string kBrowse = "browse buttons";
const std::string kRefill = "refill";
const std::string kDeleteAsk = "ask Delete entry. Are you sure?";

// ---- messages ------------------------------------------------------------------------------

TEST(SaveMessage, IsTheDescriptionFollowedByTheSentenceCutTo255Characters) {
    EXPECT_EQ(store::duplicateDescriptionMessage(QStringLiteral("Alpha")),
              QStringLiteral("Alpha already exists. Enter a unique Description."));
    EXPECT_EQ(store::duplicateDescriptionMessage(QString()),
              QStringLiteral(" already exists. Enter a unique Description."));
    // 250 characters leave room for five more of the sentence, a blank and "alre", which makes
    // 255.
    const QString longText(250, QLatin1Char('x'));
    EXPECT_EQ(store::duplicateDescriptionMessage(longText), longText + QStringLiteral(" alre"));
}

// ---- New -----------------------------------------------------------------------------------

TEST(New, BeginsAnEmptyEntryAfterTheLastInNewEntryMode) {
    Desk d({{QStringLiteral("b")}, {QStringLiteral("a")}});
    d.run(store::newEntry);
    // The buttons change before the focus moves, and the log pins that order.
    EXPECT_EQ(d.log, (Lines{kNewButtons, kFocus}));
    EXPECT_EQ(d.VelloTable->state(), data::State::Insert);
    EXPECT_EQ(d.shown("Descriptio"), QString());
    // No index has been chosen, so the last entry is the one stored last, a. In description order
    // it would have been b.
    d.run(store::cancelEntry);
    EXPECT_EQ(d.shown("Descriptio"), QStringLiteral("a"));  // last in natural order
}

TEST(New, StoresAnUnstoredChangeOfTheShownEntryFirst) {
    Desk d({{QStringLiteral("first")}, {QStringLiteral("second")}});
    // Puts "first" into the Edit state. New has to post that change before it inserts, or the
    // typed key word would be lost.
    d.type("Key1", QStringLiteral("changed"));
    d.run(store::newEntry);
    EXPECT_TRUE(d.failures.empty());
    EXPECT_EQ(d.VelloTable->state(), data::State::Insert);
    // The second argument of entry() holds the five key words parted by bars, so a Key1 alone
    // gives "CHANGED||||". Posting has also put it into capitals.
    EXPECT_EQ(d.disk(), (Lines{entry("first", "CHANGED||||"), entry("second")}));
}

TEST(New, ThatCannotBeginAnEntryReturnsToBrowsing) {
    Desk d({{QStringLiteral("only")}});
    d.VelloTable->Close();
    d.VelloTable->setReadOnly(true);
    d.VelloTable->Open();
    d.run(store::newEntry);
    ASSERT_EQ(d.failures, Lines{"Cannot modify a read-only dataset"});
    // New-entry mode is already set up when the insert is refused, so the browse buttons must come
    // back as the last step. Without it the window would offer Save for an entry that does not
    // exist.
    EXPECT_EQ(d.log, (Lines{kNewButtons, kFocus, kBrowse}));
    EXPECT_EQ(d.VelloTable->state(), data::State::Browse);
}

// ---- Save ----------------------------------------------------------------------------------

struct SaveCase {
    // Becomes the last part of the test's name, so it must be unique within the suite and made of
    // letters, digits or underscores.
    const char* name;
    std::vector<const char*> stored;
    const char* typed;
    // True when Save must refuse the typed description and leave the new entry pending.
    bool duplicate;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SaveCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const SaveCase& c, std::ostream* os) {
    *os << c.name;
}

class Save : public ::testing::TestWithParam<SaveCase> {};

// Runs each case through New, typing and Save. A refused entry must stay in Insert with its text
// as typed and the disk unchanged; an accepted one must be appended after the stored entries, with
// its key word in capitals.
TEST_P(Save, StoresOnlyADescriptionThatNoStoredEntryHas) {
    const SaveCase& c = GetParam();
    std::vector<EntryValues> entries;
    // The expected disk contents, built alongside the entries and in the same order.
    Lines before;
    for (const char* s : c.stored) {
        entries.push_back({QString::fromUtf8(s)});
        before.push_back(entry(s));
    }
    Desk d(entries);
    d.run(store::newEntry);
    // Drops the two lines logged by New, so that what follows is the work of Save alone.
    d.log.clear();
    d.type("Descriptio", QString::fromUtf8(c.typed));
    // Mixed on purpose: the letters a to c show whether the key-word rule has run, and é shows
    // that the rule leaves accented letters alone.
    d.type("Key1", QStringLiteral("abc-é"));
    d.type("Text", QStringLiteral("line one\r\nline two"));
    d.run(store::saveNewEntry);
    EXPECT_TRUE(d.failures.empty());
    // Whatever the outcome, the table used for the check must be closed again. An open one would
    // look like an interrupted refill to the next Save.
    EXPECT_FALSE(d.VelloInitTable.Active());
    if (c.duplicate) {
        const std::string message =
            store::duplicateDescriptionMessage(QString::fromUtf8(c.typed)).toStdString();
        EXPECT_EQ(d.log, (Lines{"tell " + message, kFocus}));
        EXPECT_EQ(d.VelloTable->state(), data::State::Insert);  // all kept as typed
        EXPECT_EQ(d.shown("Key1"), QStringLiteral("abc-é"));
        EXPECT_EQ(d.disk(), before);
    } else {
        EXPECT_EQ(d.log, (Lines{kBrowse, kRefill}));
        EXPECT_EQ(d.VelloTable->state(), data::State::Browse);
        EXPECT_EQ(d.shown("Key1"), QStringLiteral("ABC-é"));
        Lines after = before;
        // Trailing blanks do not survive storing, so the expectation drops them. A leading blank
        // does: " Alpha" is stored as typed.
        std::string typed = c.typed;
        while (!typed.empty() && typed.back() == ' ') typed.pop_back();
        // The line break of the memo is written here as the four visible characters \r\n, which
        // keeps each entry on one line of the listing.
        after.push_back(entry(typed, "ABC-é||||", "line one\\r\\nline two"));
        EXPECT_EQ(d.disk(), after);
    }
}

// Descriptions are compared exactly, letter case and accents included, over their whole length.
// Trailing blanks are the exception: "Alpha  " counts as "Alpha" and is refused. Forty characters
// fill the Descriptio field completely, so that case checks a match with no padding left. An empty
// description is treated like any other and is refused once one is stored.
INSTANTIATE_TEST_SUITE_P(
    Cases, Save,
    ::testing::Values(SaveCase{"IntoAnEmptyTable", {}, "first", false},
                      SaveCase{"Unique", {"Alpha", "Beta"}, "Gamma", false},
                      SaveCase{"Duplicate", {"Alpha", "Beta"}, "Beta", true},
                      SaveCase{"OtherLetterCaseCounts", {"Alpha"}, "alpha", false},
                      SaveCase{"AccentedCapitalCounts", {"café"}, "CAFÉ", false},
                      SaveCase{"ThePrefixOfAStoredOne", {"abcd"}, "abc", false},
                      SaveCase{"ALongerOne", {"abc"}, "abcd", false},
                      SaveCase{"TrailingBlanksAreNotStored", {"Alpha"}, "Alpha  ", true},
                      SaveCase{"ALeadingBlankCounts", {"Alpha"}, " Alpha", false},
                      SaveCase{"EmptyWhileAStoredOneIsEmpty", {"Alpha", ""}, "", true},
                      SaveCase{"EmptyWhileNoneIsEmpty", {"Alpha"}, "", false},
                      SaveCase{"FortyCharacters",
                               {"0123456789012345678901234567890123456789"},
                               "0123456789012345678901234567890123456789",
                               true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SaveFailure, ACheckThatCannotBeMadeStoresNothingAndKeepsTheMode) {
    Desk d({{QStringLiteral("Alpha")}});
    d.run(store::newEntry);
    d.log.clear();
    d.type("Descriptio", QStringLiteral("Beta"));
    // Points the checking table, still closed, at a file that does not exist. VelloTable keeps its
    // own name, so the store itself could have worked; Save must still not reach it when the check
    // fails.
    d.VelloInitTable.setTableName(QStringLiteral("MISSING.DBF"));
    d.run(store::saveNewEntry);
    ASSERT_EQ(d.failures.size(), 1u);
    EXPECT_EQ(d.failures[0], "Cannot open file MISSING.DBF");
    EXPECT_TRUE(d.log.empty());  // no buttons swapped, no refill
    EXPECT_EQ(d.VelloTable->state(), data::State::Insert);
    EXPECT_EQ(d.disk(), (Lines{entry("Alpha")}));
}

TEST(SaveFailure, AStoreThatFailsKeepsTheEntryPendingUntilTheNextMove) {
    Desk d({{QStringLiteral("Alpha")}});
    d.run(store::newEntry);
    d.log.clear();
    d.type("Descriptio", QStringLiteral("Ωmega"));  // not in the table's code page
    d.type("Key2", QStringLiteral("kept"));
    d.run(store::saveNewEntry);
    ASSERT_EQ(d.failures.size(), 1u);
    // Searches for a part of the message, so the test does not depend on the words around it.
    EXPECT_NE(d.failures[0].find("cannot be stored in field DESCRIPTIO"), std::string::npos)
        << d.failures[0];
    EXPECT_TRUE(d.log.empty());  // Save and Cancel stay, no refill
    EXPECT_EQ(d.VelloTable->state(), data::State::Insert);
    EXPECT_EQ(d.disk(), (Lines{entry("Alpha")}));
    // Corrected, and stored by the next move, key words in capitals.
    d.type("Descriptio", QStringLiteral("Omega"));
    // Called directly and not through run(), so a failure here would end the test. Moving away
    // posts the pending entry. Key2, typed before the failed Save, is still there and is stored as
    // "|KEPT|||".
    store::nextEntry(*d.VelloTable);
    EXPECT_EQ(d.disk(), (Lines{entry("Alpha"), entry("Omega", "|KEPT|||")}));
}

TEST(SaveFailure, ARefusedWriteLosesNothingStored) {
    FaultyFileSystem disk(0);  // outlives the table that writes through it
    Desk d({{QStringLiteral("Alpha")}});
    d.VelloTable->Close();
    // Exchanged only after the Desk has stored Alpha, so the setup writes do not go through the
    // faulty file system. The table is closed and reopened around the change so that its files are
    // opened through it.
    d.VelloTable->setFileSystem(&disk);
    d.VelloTable->Open();
    d.run(store::newEntry);
    d.log.clear();
    d.type("Descriptio", QStringLiteral("Beta"));
    d.run(store::saveNewEntry);
    ASSERT_EQ(d.failures.size(), 1u);
    // Shows that the failure came from the file system and not from the duplicate check or the
    // conversion of the text.
    EXPECT_TRUE(disk.failed());
    EXPECT_TRUE(d.log.empty());  // still in new-entry mode
    EXPECT_EQ(d.VelloTable->state(), data::State::Insert);
    EXPECT_EQ(d.shown("Descriptio"), QStringLiteral("Beta"));
    EXPECT_EQ(d.disk(), (Lines{entry("Alpha")}));
}

TEST(SaveInterruptingARefill, AlwaysHasTheListRefilledAfterwards) {
    // A refill that hands the message loop a turn has the read-only table open when Save runs.
    for (const char* typed : {"Alpha", "Beta"}) {
        // Alpha is refused as a duplicate and Beta is stored, so both ways out of Save are
        // covered.
        Desk d({{QStringLiteral("Alpha")}});
        d.run(store::newEntry);
        d.log.clear();
        d.type("Descriptio", QString::fromLatin1(typed));
        // Stands for the interrupted refill. Save needs this table for its check and closes it, so
        // the refill it broke into cannot finish and the list would stay half filled.
        d.VelloInitTable.Open();
        d.run(store::saveNewEntry);
        EXPECT_TRUE(d.failures.empty());
        EXPECT_FALSE(d.VelloInitTable.Active());
        EXPECT_EQ(d.log.back(), kRefill) << typed;
        // Exactly one refill: the refused Alpha gets one that a plain refusal does not, and the
        // stored Beta does not get a second on top of its usual one.
        EXPECT_EQ(std::count(d.log.begin(), d.log.end(), kRefill), 1) << typed;
    }
}

// A plain TEST, so it is registered under Save, apart from the parameterised cases, which appear
// under Cases/Save.
TEST(Save, AfterChoosingAStoredEntryInNewEntryModeFindsItsOwnDescription) {
    Desk d({{QStringLiteral("Alpha")}, {QStringLiteral("Beta")}});
    d.run(store::newEntry);
    store::showEntry(*d.VelloTable, QStringLiteral("Beta"));  // nothing typed: the new one goes
    d.log.clear();
    // The description box now shows Beta from the stored entry, and the check does not leave out
    // the current record, so the entry is found to be a duplicate of itself. Nothing is written.
    d.run(store::saveNewEntry);
    EXPECT_EQ(d.log, (Lines{"tell Beta already exists. Enter a unique Description.", kFocus}));
    EXPECT_EQ(d.disk(), (Lines{entry("Alpha"), entry("Beta")}));
    d.log.clear();
    // The refusal left the buttons in new-entry mode, so it takes a Cancel to bring the browse
    // buttons back.
    d.run(store::cancelEntry);
    EXPECT_EQ(d.log, Lines{kBrowse});
    EXPECT_EQ(d.shown("Descriptio"), QStringLiteral("Beta"));
}

// ---- Cancel --------------------------------------------------------------------------------

TEST(Cancel, RightAfterNewShowsTheLastEntryAndStoresNothing) {
    // Stored so that the two orders end differently: natural order ends with a, description order
    // with c. Showing c therefore proves that Cancel follows the order in use.
    Desk d({{QStringLiteral("b")}, {QStringLiteral("c")}, {QStringLiteral("a")}});
    store::useDescriptionOrder(*d.VelloTable);
    d.run(store::newEntry);
    d.type("Descriptio", QStringLiteral("typed"));
    d.log.clear();
    d.run(store::cancelEntry);
    EXPECT_EQ(d.log, Lines{kBrowse});
    EXPECT_EQ(d.shown("Descriptio"), QStringLiteral("c"));  // last in description order
    EXPECT_EQ(d.disk(), (Lines{entry("b"), entry("c"), entry("a")}));
}

TEST(Cancel, DropsAPendingChangeAndReturnsToBrowsingEvenWhenItFails) {
    Desk d({{QStringLiteral("kept")}});
    d.type("Descriptio", QStringLiteral("changed"));
    d.run(store::cancelEntry);
    EXPECT_EQ(d.shown("Descriptio"), QStringLiteral("kept"));
    EXPECT_EQ(d.disk(), Lines{entry("kept")});
    // A closed table makes the cancelling itself fail. The browse buttons must come back all the
    // same, or the window would be stuck in new-entry mode.
    d.VelloTable->Close();
    d.log.clear();
    d.run(store::cancelEntry);
    EXPECT_EQ(d.failures, Lines{"Cannot perform this operation on a closed dataset"});
    EXPECT_EQ(d.log, Lines{kBrowse});
}

// ---- Delete --------------------------------------------------------------------------------

struct DeleteCase {
    const char* name;
    // The answer handed to the Desk before the command runs.
    bool yes;
    const char* shownBefore;
    // What remains on disk, in the order of storing and not of description.
    Lines left;
    const char* shownAfter;
};
void PrintTo(const DeleteCase& c, std::ostream* os) {
    *os << c.name;
}

class Delete : public ::testing::TestWithParam<DeleteCase> {};

// The question comes first and the refill last, also when the answer is no. The entry shown
// afterwards depends on the order in use, which is why each case names it.
TEST_P(Delete, AsksFirstAndRefillsTheListWhateverTheAnswer) {
    const DeleteCase& c = GetParam();
    Desk d({{QStringLiteral("b")}, {QStringLiteral("c")}, {QStringLiteral("a")}});
    d.yes = c.yes;
    // Besides choosing the entry, this leaves the table in description order. The expected
    // neighbours rest on that: in natural order the entry after c would be a, not b.
    store::showEntry(*d.VelloTable, QString::fromLatin1(c.shownBefore));
    d.run(store::deleteEntry);
    EXPECT_TRUE(d.failures.empty());
    EXPECT_EQ(d.log, (Lines{kDeleteAsk, kRefill}));
    EXPECT_EQ(d.disk(), c.left);
    EXPECT_EQ(d.shown("Descriptio"), QString::fromLatin1(c.shownAfter));
}

// In description order the entries run a, b, c. Deleting b moves on to c and deleting a moves on
// to b; c has no successor, so deleting it falls back to b.
INSTANTIATE_TEST_SUITE_P(
    Cases, Delete,
    ::testing::Values(
        DeleteCase{"AnsweredNoOrCancel", false, "b", {entry("b"), entry("c"), entry("a")}, "b"},
        DeleteCase{"TheEntryAfterItBecomesCurrent", true, "b", {entry("c"), entry("a")}, "c"},
        DeleteCase{"TheLastInDescriptionOrder", true, "c", {entry("b"), entry("a")}, "b"},
        DeleteCase{"TheFirstInDescriptionOrder", true, "a", {entry("b"), entry("c")}, "b"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Delete, TheLastInNaturalOrderLeavesTheOneBeforeIt) {
    Desk d({{QStringLiteral("b")}, {QStringLiteral("c")}, {QStringLiteral("a")}});
    // No index is in use here, so this is a, the entry stored last. With nothing after it, the
    // delete falls back to c.
    d.VelloTable->Last();
    d.run(store::deleteEntry);
    EXPECT_EQ(d.shown("Descriptio"), QStringLiteral("c"));
    EXPECT_EQ(d.disk(), (Lines{entry("b"), entry("c")}));
}

TEST(Delete, OnAnEmptyTableDoesNothingAndShowsNoError) {
    // With either answer the steps are the same: the question is asked even though there is
    // nothing to delete, and the refill follows.
    for (bool yes : {true, false}) {
        Desk d;
        d.yes = yes;
        d.run(store::deleteEntry);
        EXPECT_TRUE(d.failures.empty());
        EXPECT_EQ(d.log, (Lines{kDeleteAsk, kRefill}));
        EXPECT_EQ(d.VelloTable->state(), data::State::Browse);
        EXPECT_TRUE(d.disk().empty());
    }
}

TEST(Delete, OfTheOnlyEntryLeavesAnEmptyTable) {
    Desk d({{QStringLiteral("only"), QStringLiteral("K")}});
    d.run(store::deleteEntry);
    EXPECT_TRUE(d.disk().empty());
    // With no record left the fields read as empty, so the boxes do not go on showing the deleted
    // text.
    EXPECT_EQ(d.shown("Descriptio"), QString());
    EXPECT_EQ(d.shown("Key1"), QString());
}

TEST(Delete, ThatFailsDoesNotRefill) {
    Desk d({{QStringLiteral("only")}});
    // The closed table makes the delete fail after the question has been answered with yes, so the
    // log ends with the question.
    d.VelloTable->Close();
    d.run(store::deleteEntry);
    EXPECT_EQ(d.failures, Lines{"Cannot perform this operation on a closed dataset"});
    EXPECT_EQ(d.log, Lines{kDeleteAsk});
}

// ---- storing the shown entry ---------------------------------------------------------------

struct StoreCase {
    const char* name;
    std::vector<const char*> stored;
    bool newEntryFirst;  // New pressed before typing
    // A null pointer means nothing is typed, and typed is then not looked at.
    const char* field;   // what is typed, if anything
    const char* typed;
    bool readOnly;
    Lines expected;  // the table afterwards
};
void PrintTo(const StoreCase& c, std::ostream* os) {
    *os << c.name;
}

class StoreShown : public ::testing::TestWithParam<StoreCase> {};

// Covers storing without any button or list work, as the empty part of the window in these checks
// shows: the entry is typed, the pending state is checked before and after, and the disk is
// compared.
TEST_P(StoreShown, StoresWhatWasTypedAndWritesBackOnlyAnEntryShown) {
    const StoreCase& c = GetParam();
    std::vector<EntryValues> entries;
    for (const char* s : c.stored) entries.push_back({QString::fromUtf8(s)});
    Desk d(entries);
    if (c.readOnly) {
        d.VelloTable->Close();
        d.VelloTable->setReadOnly(true);
        d.VelloTable->Open();
    }
    if (c.newEntryFirst)
        d.run(store::newEntry);
    if (c.field)
        d.type(c.field, QString::fromUtf8(c.typed));
    // A change is pending as soon as New was pressed, even with nothing typed, or when a field was
    // typed into.
    EXPECT_EQ(store::changePending(*d.VelloTable), c.newEntryFirst || c.field);
    // storeShownEntry takes a table and not an editor, so the lambda fits it to run(), which
    // records a failure.
    d.run([](const store::EntryEditor& e) { store::storeShownEntry(e.VelloTable); });
    // The streamed part is evaluated only when the expectation fails, so front() is never called
    // on an empty list.
    EXPECT_TRUE(d.failures.empty()) << d.failures.front();
    EXPECT_FALSE(store::changePending(*d.VelloTable));
    EXPECT_EQ(d.disk(), c.expected);
}

// Where nothing was typed into an empty table, no blank entry may appear. In NewEntryTyped only
// Key2 is filled, so the stored entry has an empty description and the key words "|NEW|||".
INSTANTIATE_TEST_SUITE_P(
    Cases, StoreShown,
    ::testing::Values(
        StoreCase{"EmptyTableNothingTyped", {}, false, nullptr, nullptr, false, {}},
        StoreCase{"EmptyTableTyped", {}, false, "Descriptio", "typed", false, {entry("typed")}},
        StoreCase{"NewEntryTyped",
                  {"one"},
                  true,
                  "Key2",
                  "new",
                  false,
                  {entry("one"), entry("", "|NEW|||")}},
        StoreCase{"ShownEntryChanged",
                  {"one", "two"},
                  false,
                  "Key1",
                  "abc",
                  false,
                  {entry("one", "ABC||||"), entry("two")}},
        StoreCase{"ShownEntryUnchanged", {"one"}, false, nullptr, nullptr, false, {entry("one")}},
        // Nothing can have been typed into it; it is not asked to write anything back.
        StoreCase{"ReadOnlyTable", {"one"}, false, nullptr, nullptr, true, {entry("one")}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Update --------------------------------------------------------------------------------

TEST(Update, StoresWhatWasTypedWithTheKeyWordsInCapitals) {
    Desk d({{QStringLiteral("one")}, {QStringLiteral("two")}});
    // The capitals apply to the key word and not to the text, which is expected back as typed.
    d.type("Key3", QStringLiteral("lower Case"));
    d.type("Text", QStringLiteral("new text"));
    d.run(store::updateEntry);
    EXPECT_EQ(d.log, Lines{kRefill});
    EXPECT_EQ(d.shown("Key3"), QStringLiteral("LOWER CASE"));
    EXPECT_EQ(d.disk(), (Lines{entry("one", "||LOWER CASE||", "new text"), entry("two")}));
}

TEST(Update, WritesAnUnchangedEntryBackThroughTheKeyWordRule) {
    Desk d;
    {
        // Written by a program without the rule.
        data::Table other;
        store::configureEntryTable(other);
        other.setDirectory(d.dir.path());
        other.Open();
        addEntry(other, {QStringLiteral("foreign"), QStringLiteral("small")});
    }
    // VelloTable was opened while the table was still empty, so it has to move to the first record
    // to show the entry added since.
    d.VelloTable->First();
    // Nothing was typed, yet the entry is written back, and posting it through VelloTable turns
    // "small" into "SMALL".
    d.run(store::updateEntry);
    EXPECT_EQ(d.disk(), Lines{entry("foreign", "SMALL||||")});
}

// The duplicate check belongs to saving a new entry; Update stores the change without it.
TEST(Update, MayGiveTwoEntriesTheSameDescription) {
    Desk d({{QStringLiteral("one")}, {QStringLiteral("two")}});
    d.type("Descriptio", QStringLiteral("two"));
    d.run(store::updateEntry);
    EXPECT_TRUE(d.failures.empty());
    EXPECT_EQ(d.disk(), (Lines{entry("two"), entry("two")}));
}

TEST(Update, OnAnEmptyTableStoresOnlyWhatWasTyped) {
    Desk d;
    d.run(store::updateEntry);
    EXPECT_EQ(d.log, Lines{kRefill});
    EXPECT_TRUE(d.disk().empty());  // no entry with every field empty
    d.type("Descriptio", QStringLiteral("typed"));
    // With no entry to edit, typing starts a new one, which the next Update then stores.
    EXPECT_EQ(d.VelloTable->state(), data::State::Insert);
    d.run(store::updateEntry);
    EXPECT_EQ(d.disk(), Lines{entry("typed")});
}

TEST(Update, ThatFailsKeepsTheChangePendingAndDoesNotRefill) {
    Desk d({{QStringLiteral("one")}});
    // Ω cannot be stored in the table's code page, so the post fails. The entry must stay in Edit
    // with the text as typed, so that it can be corrected.
    d.type("Key1", QStringLiteral("Ω"));
    d.run(store::updateEntry);
    ASSERT_EQ(d.failures.size(), 1u);
    EXPECT_TRUE(d.log.empty());
    EXPECT_EQ(d.VelloTable->state(), data::State::Edit);
    EXPECT_EQ(d.shown("Key1"), QStringLiteral("Ω"));
    EXPECT_EQ(d.disk(), Lines{entry("one")});
}

}  // namespace
