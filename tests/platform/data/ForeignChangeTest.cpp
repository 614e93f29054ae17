// Another program changes the table while an entry is being edited: a post never goes over what
// the user did not see. Nothing is written, the message says why, the typed values stay
// pending, and a second post stores them over the record as it now stands (or as a new one).
#include <gtest/gtest.h>

#include "platform/core/Error.h"
#include "platform/data/Table.h"
#include "platform/dbase/TableFile.h"
#include "store/EntryTable.h"
#include "support/EntryFixture.h"
#include "support/ForeignWriter.h"

using namespace testing_support;
using Kind = db::ChangedElsewhere::Kind;

namespace {

QString field(data::Table& t, const char* name) {
    return t.FieldByName(QString::fromLatin1(name)).Text();
}

// Every live entry in natural order as "description|key2|key3|text".
std::vector<std::string> entries(const std::string& dir) {
    // Opens a read-only table of its own and selects no index, so the result shows what is on disk
    // in record order, apart from the table under test.
    auto t = openEntryTable(dir, true);
    std::vector<std::string> out;
    for (t->First(); !t->Eof(); t->Next())
        out.push_back((field(*t, "Descriptio") + QLatin1Char('|') + field(*t, "Key2") +
                       QLatin1Char('|') + field(*t, "Key3") + QLatin1Char('|') + field(*t, "Text"))
                          .toStdString());
    return out;
}

// Table and memo bytes joined, so one comparison notices a write to either. The index is left out,
// and a change to it would go unnoticed here.
std::string filesOf(const std::string& dir) {
    return readFile(dir + "/ruva_db.dbf") + readFile(dir + "/ruva_db.dbt");
}

// The numeric values index the name table in caseName, so the order here and there must agree.
enum class Foreign { Delete, Overwrite, RenameOver };
// Update posts an edited entry, Save posts a newly inserted one, and Move edits an entry and
// leaves it with Next, which has to store the edit on the way. The order is tied to caseName as
// well.
enum class Action { Update, Save, Move };

struct Case {
    Foreign foreign;
    Action action;
    // In record order, so it also tells whether the change went into the old record or was
    // appended.
    std::vector<std::string> stored;  // the entries once the user's change is stored
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << static_cast<int>(c.foreign) << "/" << static_cast<int>(c.action);
}

// Record numbers start at 1 and the entries at 0, so record 2 is "entry 1", the one the test
// edits. RenameOver makes the same field change as Overwrite, but on a copy that then takes the
// place of the table file.
void doForeign(Foreign f, const std::string& dbf) {
    switch (f) {
        case Foreign::Delete:
            foreignDelete(dbf, 2);
            break;
        case Foreign::Overwrite:
            foreignChange(dbf, 2, "KEY2", "FOREIGN");
            break;
        case Foreign::RenameOver:
            replaceByRename(
                dbf, [](const std::string& copy) { foreignChange(copy, 2, "KEY2", "FOREIGN"); });
            break;
    }
}

// Consulted only where the first store is refused. RenameOver counts as a replaced table, even
// though the record differs in the same way as after Overwrite.
Kind expectedKind(Foreign f) {
    return f == Foreign::Delete      ? Kind::RecordDeleted
           : f == Foreign::Overwrite ? Kind::RecordChanged
                                     : Kind::TableReplaced;
}

class ForeignChange : public ::testing::TestWithParam<Case> {};

// The order carries the test: type first, let the other program write, then store. The first
// attempt must be refused where the user's view is out of date, and a plain Post afterwards must
// go through.
TEST_P(ForeignChange, NothingIsWrittenOverItAndASecondPostStoresWhatWasTyped) {
    const Case& c = GetParam();
    TempDir dir;
    createEntryTable(dir.path());
    auto t = openEntryTable(dir.path());
    for (int i = 0; i < 3; ++i)
        addEntry(*t, {QStringLiteral("entry %1").arg(i),
                      {},
                      QStringLiteral("K%1").arg(i),
                      {},
                      {},
                      {},
                      QStringLiteral("text %1").arg(i)});
    t->setIndexName(store::kDescriptionIndex);
    // Puts the cursor on record 2, the one the other program is about to touch. For Save this is
    // only the starting point, as the new entry has no record yet.
    ASSERT_TRUE(t->FindKey(QStringLiteral("entry 1")));
    if (c.action == Action::Save) {
        t->Insert();
        t->FieldByName(QStringLiteral("Descriptio")).setText(QStringLiteral("entry new"));
    } else {
        t->Edit();
        t->FieldByName(QStringLiteral("Key3")).setText(QStringLiteral("typed"));
    }
    t->FieldByName(QStringLiteral("Text")).setText(QStringLiteral("typed text"));

    doForeign(c.foreign, t->filePath());
    // Taken after the foreign write and before the first store, so any byte a refused store leaves
    // behind shows up as a difference.
    const std::string theirs = filesOf(dir.path());
    auto store = [&] {
        if (c.action == Action::Move)
            t->Next();
        else
            t->Post();
    };
    // An entry added beside another program's change goes in at once; anything else waits.
    const bool refused = c.action != Action::Save || c.foreign == Foreign::RenameOver;
    // Seven of the nine cases are refused: the six that edit an existing entry, and the new entry
    // whose table file was replaced by a rename.
    if (refused) {
        try {
            store();
            // Reached only if the store did not throw. An exception of another type is not caught
            // here and fails the test by itself.
            ADD_FAILURE() << "the change was stored over what another program wrote";
        } catch (const db::ChangedElsewhere& e) {
            EXPECT_EQ(e.kind(), expectedKind(c.foreign));
            EXPECT_NE(std::string(e.what()).find("Another program"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("nothing was stored"), std::string::npos)
                << e.what();
        }
        EXPECT_EQ(filesOf(dir.path()), theirs) << "something was written";
        // The refusal must leave the edit open with its typed values, since the second Post below
        // has nothing else to store from.
        EXPECT_NE(t->state(), data::State::Browse) << "the edit is no longer pending";
        EXPECT_EQ(field(*t, "Text"), QStringLiteral("typed text"));
        // Post is used for Move too: it stores without leaving the entry, and the step to the next
        // one is tried separately further down.
        t->Post();
    } else {
        store();
    }
    EXPECT_EQ(t->state(), data::State::Browse);
    // With the edit stored, moving on must not raise the conflict a second time.
    if (c.action == Action::Move) {
        EXPECT_NO_THROW(t->Next());
    }
    // The index holds what is stored, the other program's records included.
    const QString mine =
        c.action == Action::Save ? QStringLiteral("entry new") : QStringLiteral("entry 1");
    EXPECT_TRUE(t->FindKey(mine));
    EXPECT_EQ(field(*t, "Text"), QStringLiteral("typed text"));
    // Closed first, so that the entries and the check are read from what is finally on disk.
    t.reset();
    EXPECT_EQ(entries(dir.path()), c.stored);
    std::string report;
    EXPECT_EQ(runCheck(dir.path(), &report), 0) << report;
}

// Record 2 is gone, so the second post appends the edited entry as a new record, behind "entry 2".
// It keeps K1, which the user had not touched. The typed "typed" comes back as "TYPED" because the
// key is stored in upper case.
const std::vector<std::string> kDeletedThenNew = {"entry 0|K0||text 0", "entry 2|K2||text 2",
                                                  "entry 1|K1|TYPED|typed text"};
// The two changes are merged by field: KEY2 keeps the other program's FOREIGN, while Key3 and Text
// take what the user typed.
const std::vector<std::string> kOverTheirs = {
    "entry 0|K0||text 0", "entry 1|FOREIGN|TYPED|typed text", "entry 2|K2||text 2"};
// The new entry is independent of the deleted one, so it is simply added; its keys are empty
// because only the description and text were set.
const std::vector<std::string> kNewBesideDeleted = {"entry 0|K0||text 0", "entry 2|K2||text 2",
                                                    "entry new|||typed text"};
const std::vector<std::string> kNewBesideTheirs = {"entry 0|K0||text 0", "entry 1|FOREIGN||text 1",
                                                   "entry 2|K2||text 2", "entry new|||typed text"};

// Each row copies its list, so the lists must be defined above: objects like these are initialized
// in the order they stand in the file. RenameOver shares the results of Overwrite, as only the way
// the change arrives differs.
const Case kCases[] = {
    {Foreign::Delete, Action::Update, kDeletedThenNew},
    {Foreign::Delete, Action::Move, kDeletedThenNew},
    {Foreign::Delete, Action::Save, kNewBesideDeleted},
    {Foreign::Overwrite, Action::Update, kOverTheirs},
    {Foreign::Overwrite, Action::Move, kOverTheirs},
    {Foreign::Overwrite, Action::Save, kNewBesideTheirs},
    {Foreign::RenameOver, Action::Update, kOverTheirs},
    {Foreign::RenameOver, Action::Move, kOverTheirs},
    {Foreign::RenameOver, Action::Save, kNewBesideTheirs},
};

// Builds names such as "OverwriteThenMove". A new enumerator needs its string at the same
// position, or the lookup reads a wrong name or runs past the array.
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    static const char* const kForeign[] = {"Delete", "Overwrite", "RenameOver"};
    static const char* const kAction[] = {"Update", "Save", "Move"};
    return std::string(kForeign[static_cast<int>(info.param.foreign)]) + "Then" +
           kAction[static_cast<int>(info.param.action)];
}

INSTANTIATE_TEST_SUITE_P(Cases, ForeignChange, ::testing::ValuesIn(kCases), caseName);

// Another program appends and changes records while the table is open; the next post brings
// the index in step, so that every record is found through it and the check passes.
TEST(ForeignChange, AppendedAndChangedRecordsAreFoundAfterTheNextPost) {
    TempDir dir;
    createEntryTable(dir.path());
    auto t = openEntryTable(dir.path());
    for (int i = 0; i < 3; ++i) addEntry(*t, {QStringLiteral("entry %1").arg(i)});
    foreignAppend(t->filePath(), 1, "DESCRIPTIO", "appended");
    // Record 2 is "entry 1", so that key has to disappear from the index and "changed" has to take
    // its place.
    foreignChange(t->filePath(), 2, "DESCRIPTIO", "changed");
    t->setIndexName(store::kDescriptionIndex);
    // The edit goes to an entry the other program left alone, so the post is accepted at once and
    // only the index has catching up to do.
    ASSERT_TRUE(t->FindKey(QStringLiteral("entry 2")));
    t->Edit();
    t->FieldByName(QStringLiteral("Text")).setText(QStringLiteral("mine"));
    t->Post();
    for (const char* d : {"appended", "changed", "entry 0", "entry 2"})
        EXPECT_TRUE(t->FindKey(QString::fromLatin1(d))) << d;
    EXPECT_FALSE(t->FindKey(QStringLiteral("entry 1")));
    std::string report;
    // Run with the table still open and again after closing, so the files must be consistent right
    // after the post and not just once the table is closed.
    EXPECT_EQ(runCheck(dir.path(), &report), 0) << "while the program runs\n" << report;
    t.reset();
    EXPECT_EQ(runCheck(dir.path(), &report), 0) << "after it closed\n" << report;
}

}  // namespace

namespace {

TEST(ForeignChange, DeleteOfARecordAnotherProgramChangedDeletesNothingAndShowsItAsItIs) {
    TempDir dir;
    createEntryTable(dir.path());
    auto t = openEntryTable(dir.path());
    for (int i = 0; i < 2; ++i) addEntry(*t, {QStringLiteral("entry %1").arg(i)});
    t->First();
    // Comes after First has read the record, so the table still holds the old description when the
    // delete is asked for.
    foreignChange(t->filePath(), 1, "DESCRIPTIO", "theirs");
    const std::string theirs = filesOf(dir.path());
    EXPECT_THROW(t->Delete(), db::ChangedElsewhere);
    EXPECT_EQ(filesOf(dir.path()), theirs);
    // The refused delete must also reload the record. The second call is then accepted, because
    // what the user sees matches the file again.
    EXPECT_EQ(field(*t, "Descriptio"), QStringLiteral("theirs"));
    t->Delete();  // now the user has seen it
    // Two entries were added and one deleted; the count leaves out the deleted one.
    EXPECT_EQ(t->RecordCount(), 1);
}

}  // namespace
