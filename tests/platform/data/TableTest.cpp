// Table objects: every operation in every state, and several objects on one file.
#include <gtest/gtest.h>

#include <functional>

#include "platform/core/Error.h"
#include "platform/data/Table.h"
#include "store/EntryTable.h"
#include "support/EntryFixture.h"

using namespace testing_support;
using data::State;

namespace {

// Starting conditions that prepare() sets up before the tested operation runs. All but Empty begin
// with three stored entries.
enum class Start { Closed, Empty, Browse, Editing, Inserting, ReadOnly };

// These four texts are compared whole with the exception's message, so a changed wording in the
// engine must be changed here too.
const char* kClosed = "Cannot perform this operation on a closed dataset";
const char* kNotEditing = "Dataset not in edit or insert mode";
const char* kReadOnly = "Cannot modify a read-only dataset";
const char* kEmpty = "Cannot perform this operation on an empty dataset";

// Reads through the field object, so during an edit or insert it gives the pending text, not the
// stored one: "b2" in EditingEditDoesNothing.
QString desc(data::Table& t) {
    return t.FieldByName(QStringLiteral("Descriptio")).Text();
}

// One row of the state table: where to start, what to do and what must hold afterwards. An op may
// carry its own EXPECTs for things the common checks don't cover, such as Eof().
struct Case {
    const char* name;
    Start start;
    std::function<void(data::Table&)> op;
    const char* error;  // nullptr: no failure
    State after;
    // Also left unchecked when the table ends up closed, since there is no current record to read.
    const char* current;  // description shown afterwards (nullptr: not checked)
    // Counted through a second object, so a pending insert doesn't count: InsertingCancelGoesBack
    // expects 3, InsertingPostStays 4.
    int liveAfter;        // live records on disk afterwards
};

// GoogleTest finds this by argument lookup and prints the case name in failures instead of the
// struct's raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class TableStates : public ::testing::TestWithParam<Case> {};

// Three entries b, a, c in natural order; the object starts on b.
std::unique_ptr<data::Table> prepare(TempDir& dir, Start s) {
    createEntryTable(dir.path());
    if (s != Start::Empty) {
        // The writer lives only in this block, so it is gone before the object under test is
        // opened.
        auto w = openEntryTable(dir.path());
        for (const char* d : {"b", "a", "c"}) addEntry(*w, {QString::fromLatin1(d)});
    }
    // A fresh object stands on the first record in natural order, so the cases start on b although
    // c was added last.
    auto t = openEntryTable(dir.path(), s == Start::ReadOnly);
    switch (s) {
        case Start::Closed:
            t->Close();
            break;
        case Start::Editing:
            t->Edit();
            // Left unposted on purpose: whether "b2" or "b" shows afterwards tells a posted change
            // from a dropped one. Edit() has to come first, because setText() fails in Browse
            // state.
            t->FieldByName(QStringLiteral("Descriptio")).setText(QStringLiteral("b2"));
            break;
        case Start::Inserting:
            t->Insert();
            t->FieldByName(QStringLiteral("Descriptio")).setText(QStringLiteral("new"));
            break;
        // Empty, Browse and ReadOnly are complete once the table is open.
        default:
            break;
    }
    return t;
}

TEST_P(TableStates, OperationGivesItsResult) {
    const Case& c = GetParam();
    // Declared before the table object, so it is destroyed after it and outlives the open table.
    TempDir dir;
    auto t = prepare(dir, c.start);
    if (c.error) {
        try {
            c.op(*t);
            // FAIL() returns from the test, so the checks further down don't run when the expected
            // error is absent.
            FAIL() << "expected: " << c.error;
        } catch (const plat::Error& e) {
            // The std::string makes this compare the characters; two plain char pointers would be
            // compared by address.
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    } else {
        c.op(*t);
    }
    // Checked after a failure as well: a refused operation must leave the state as the row says.
    EXPECT_EQ(t->state(), c.after);
    if (c.current && t->Active()) {
        EXPECT_EQ(desc(*t), QString::fromUtf8(c.current));
    }
    // Opened while the tested object is still open and perhaps in the middle of an edit, so it
    // sees only what has been posted.
    auto check = openEntryTable(dir.path(), true);
    EXPECT_EQ(check->RecordCount(), c.liveAfter);
}

// Wraps a member function that takes nothing and returns nothing as an op. RecordCount and FindKey
// don't have that shape, so their rows use lambdas.
auto on(void (data::Table::*m)()) {
    return [m](data::Table& t) { (t.*m)(); };
}

// Rows are grouped by starting state. The last number stays 3, or 0 for Empty, unless the
// operation deletes a record or stores a new one.
const Case kCases[] = {
    {"ClosedFirst", Start::Closed, on(&data::Table::First), kClosed, State::Inactive, nullptr, 3},
    {"ClosedPost", Start::Closed, on(&data::Table::Post), kClosed, State::Inactive, nullptr, 3},
    {"ClosedDelete", Start::Closed, on(&data::Table::Delete), kClosed, State::Inactive, nullptr, 3},
    {"ClosedRecordCount", Start::Closed, [](data::Table& t) { t.RecordCount(); }, kClosed,
     State::Inactive, nullptr, 3},
    {"ClosedFindKey", Start::Closed, [](data::Table& t) { t.FindKey(QStringLiteral("a")); },
     kClosed, State::Inactive, nullptr, 3},
    {"ClosedClose", Start::Closed, on(&data::Table::Close), nullptr, State::Inactive, nullptr, 3},
    {"ClosedOpen", Start::Closed, on(&data::Table::Open), nullptr, State::Browse, "b", 3},
    {"ClosedIndexNameKept", Start::Closed,
     [](data::Table& t) {
         // An index chosen while closed must take effect at Open(): the first record is then "a",
         // not "b" as in natural order.
         t.setIndexName(QStringLiteral("Descriptio"));
         t.Open();
     },
     nullptr, State::Browse, "a", 3},
    {"EmptyFirst", Start::Empty,
     [](data::Table& t) {
         t.First();
         EXPECT_TRUE(t.Eof());
     },
     nullptr, State::Browse, "", 0},
    {"EmptyDelete", Start::Empty, on(&data::Table::Delete), kEmpty, State::Browse, "", 0},
    {"EmptyPost", Start::Empty, on(&data::Table::Post), kNotEditing, State::Browse, "", 0},
    {"EmptyEditBeginsInsert", Start::Empty, on(&data::Table::Edit), nullptr, State::Insert, "", 0},
    {"EmptyEditPostStoresEmptyEntry", Start::Empty,
     [](data::Table& t) {
         // With no record to change, Edit() begins an insert, so the Post() after it raises the
         // count from 0 to 1.
         t.Edit();
         t.Post();
     },
     nullptr, State::Browse, "", 1},
    {"BrowseNext", Start::Browse, on(&data::Table::Next), nullptr, State::Browse, "a", 3},
    {"BrowseLastSetsEof", Start::Browse,
     [](data::Table& t) {
         // Last() alone must set Eof, without a further Next().
         t.Last();
         EXPECT_TRUE(t.Eof());
     },
     nullptr, State::Browse, "c", 3},
    {"BrowseNextOnLastStays", Start::Browse,
     [](data::Table& t) {
         t.Last();
         t.Next();
         EXPECT_TRUE(t.Eof());
     },
     nullptr, State::Browse, "c", 3},
    {"BrowsePriorOnFirstStays", Start::Browse, on(&data::Table::Prior), nullptr, State::Browse, "b",
     3},
    {"BrowsePostFails", Start::Browse, on(&data::Table::Post), kNotEditing, State::Browse, "b", 3},
    {"BrowseCancelDoesNothing", Start::Browse, on(&data::Table::Cancel), nullptr, State::Browse,
     "b", 3},
    {"BrowseDeleteMovesToNext", Start::Browse, on(&data::Table::Delete), nullptr, State::Browse,
     "a", 2},
    {"BrowseDeleteLastMovesBack", Start::Browse,
     [](data::Table& t) {
         // Natural order is b, a, c. Deleting c leaves nothing after it, so the object moves back
         // to a.
         t.Last();
         t.Delete();
     },
     nullptr, State::Browse, "a", 2},
    {"BrowseFindKeyWholeField", Start::Browse,
     [](data::Table& t) {
         // The lookup goes through the index on the description, so it is chosen before the first
         // FindKey().
         t.setIndexName(QStringLiteral("Descriptio"));
         EXPECT_FALSE(t.FindKey(QStringLiteral("")));
         EXPECT_TRUE(t.FindKey(QStringLiteral("c")));
         // "cc" only begins like the stored "c" and must not match. The failed lookup also leaves
         // the object on c, as the row's expected text shows.
         EXPECT_FALSE(t.FindKey(QStringLiteral("cc")));
     },
     nullptr, State::Browse, "c", 3},
    {"BrowseIndexKeepsRecordAndOrders", Start::Browse,
     [](data::Table& t) {
         // The lower-case spelling shows that index names match in any case. The object stays on
         // b, and Next() then reaches c by index, where natural order would give a.
         t.setIndexName(QStringLiteral("descriptio"));
         EXPECT_EQ(desc(t), QStringLiteral("b"));
         t.Next();
     },
     nullptr, State::Browse, "c", 3},
    {"BrowseUnknownField", Start::Browse,
     [](data::Table& t) { t.FieldByName(QStringLiteral("Nope")); }, "Field 'Nope' not found",
     State::Browse, "b", 3},
    {"BrowseSetTextFails", Start::Browse,
     [](data::Table& t) { t.FieldByName(QStringLiteral("Key1")).setText(QStringLiteral("x")); },
     kNotEditing, State::Browse, "b", 3},
    {"EditingNextPostsChange", Start::Editing, on(&data::Table::Next), nullptr, State::Browse, "a",
     3},
    {"EditingCancelDrops", Start::Editing, on(&data::Table::Cancel), nullptr, State::Browse, "b",
     3},
    {"EditingCloseDrops", Start::Editing,
     [](data::Table& t) {
         // Close() discards the pending "b2" without posting it, so the reopened table shows "b"
         // again.
         t.Close();
         t.Open();
     },
     nullptr, State::Browse, "b", 3},
    {"EditingEditDoesNothing", Start::Editing, on(&data::Table::Edit), nullptr, State::Edit, "b2",
     3},
    {"EditingPost", Start::Editing, on(&data::Table::Post), nullptr, State::Browse, "b2", 3},
    {"InsertingDeleteCancels", Start::Inserting, on(&data::Table::Delete), nullptr, State::Browse,
     "b", 3},
    {"InsertingCancelGoesBack", Start::Inserting, on(&data::Table::Cancel), nullptr, State::Browse,
     "b", 3},
    {"InsertingPostStays", Start::Inserting, on(&data::Table::Post), nullptr, State::Browse, "new",
     4},
    {"InsertingFirstPosts", Start::Inserting, on(&data::Table::First), nullptr, State::Browse, "b",
     4},
    {"ReadOnlyInsert", Start::ReadOnly, on(&data::Table::Insert), kReadOnly, State::Browse, "b", 3},
    {"ReadOnlyEdit", Start::ReadOnly, on(&data::Table::Edit), kReadOnly, State::Browse, "b", 3},
    {"ReadOnlyDelete", Start::ReadOnly, on(&data::Table::Delete), kReadOnly, State::Browse, "b", 3},
};

// The case names become part of the test names, so each must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(AllStates, TableStates, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Table, OpeningAMissingTableNamesTheFile) {
    TempDir dir;
    data::Table t;
    // Sets up the object without creating files; the directory stays empty, so Open() has to fail.
    store::configureEntryTable(t);
    t.setDirectory(dir.path());
    try {
        t.Open();
        FAIL();
    } catch (const plat::DatabaseError& e) {
        // The message gives the bare file name, without its directory.
        EXPECT_EQ(std::string(e.what()), "Cannot open file RUVA_DB.DBF");
    }
    EXPECT_FALSE(t.Active());
}

TEST(Table, ObjectsOnOneFileSeeEachOthersPosts) {
    TempDir dir;
    createEntryTable(dir.path());
    auto a = openEntryTable(dir.path());
    // Opened while the table is still empty, so everything it finds below was posted through the
    // other object later.
    auto b = openEntryTable(dir.path(), true);
    addEntry(*a, {QStringLiteral("one"), QStringLiteral("k")});
    b->First();
    EXPECT_EQ(desc(*b), QStringLiteral("one"));
    EXPECT_EQ(b->RecordCount(), 1);
    a->Edit();
    a->FieldByName(QStringLiteral("Descriptio")).setText(QStringLiteral("uno"));
    a->Post();
    b->setIndexName(QStringLiteral("Descriptio"));
    EXPECT_TRUE(b->FindKey(QStringLiteral("uno")));
    // The change must also take the old key out of the index, not just add the new one.
    EXPECT_FALSE(b->FindKey(QStringLiteral("one")));
    a->Delete();
    EXPECT_EQ(b->RecordCount(), 0);
    EXPECT_FALSE(b->FindKey(QStringLiteral("uno")));
}

TEST(Table, CharacterOutsideTheCodePageIsRefusedAtPost) {
    TempDir dir;
    createEntryTable(dir.path());
    auto t = openEntryTable(dir.path());
    t->Insert();
    // Setting the text succeeds; the character is refused only when Post() has to store it.
    t->FieldByName(QStringLiteral("Descriptio")).setText(QStringLiteral("Жук"));
    try {
        t->Post();
        FAIL();
    } catch (const plat::DatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("'Ж'"), std::string::npos) << e.what();
    }
    EXPECT_EQ(t->state(), State::Insert);  // nothing lost: the entry is still pending
    EXPECT_EQ(desc(*t), QStringLiteral("Жук"));
    // Corrects the same pending entry. The umlaut and the euro sign do exist in the table's code
    // page, so this Post() goes through.
    t->FieldByName(QStringLiteral("Descriptio")).setText(QStringLiteral("Käfer €"));
    t->Post();
    auto r = openEntryTable(dir.path(), true);
    EXPECT_EQ(desc(*r), QStringLiteral("Käfer €"));
}

TEST(Table, BlobsOfAnyLengthRoundTrip) {
    TempDir dir;
    createEntryTable(dir.path());
    auto t = openEntryTable(dir.path());
    std::string wav(300000, '\0');
    // The cast wraps at 256, so i = 37 gives 259 and stores 3. As 7 is odd, every byte value
    // occurs, zero included, which would expose code that stops at a zero byte.
    for (std::size_t i = 0; i < wav.size(); ++i) wav[i] = static_cast<char>(i * 7);
    QString text;
    for (int i = 0; i < 2000; ++i) text += QStringLiteral("line %1\r\n").arg(i);
    t->Insert();
    t->FieldByName(QStringLiteral("Descriptio")).setText(QStringLiteral("big"));
    t->FieldByName(QStringLiteral("Text")).setText(text);
    t->FieldByName(QStringLiteral("Sound")).setBlob(wav);
    t->Post();
    // The second post sets one blob, clears another and leaves Text alone, which must survive
    // unchanged.
    t->Edit();
    t->FieldByName(QStringLiteral("Picture")).setBlob("BM tiny");
    t->FieldByName(QStringLiteral("Sound")).Clear();
    t->Post();
    auto r = openEntryTable(dir.path(), true);
    EXPECT_EQ(r->FieldByName(QStringLiteral("Text")).Text(), text);
    EXPECT_TRUE(r->FieldByName(QStringLiteral("Sound")).IsNull());
    EXPECT_EQ(r->FieldByName(QStringLiteral("Picture")).blob(), "BM tiny");
    // Both objects are closed before the check runs on the directory.
    r.reset();
    t.reset();
    EXPECT_EQ(runCheck(dir.path()), 0);
}

}  // namespace

namespace {

// A walk in index order reads the entries ahead a run at a time; changes made meanwhile by
// another object on the same file must show at once.
TEST(Table, AnIndexWalkSeesChangesMadeWhileItWalks) {
    TempDir dir;
    createEntryTable(dir.path());
    auto writer = openEntryTable(dir.path());
    // Makes 150 entries, e000 to e298 in steps of two. Padding to three digits makes text order
    // equal number order and leaves odd numbers free for the insert below.
    for (int i = 0; i < 300; i += 2)
        addEntry(*writer, {QStringLiteral("e%1").arg(i, 3, 10, QLatin1Char('0'))});
    auto reader = openEntryTable(dir.path(), true);
    reader->setIndexName(store::kDescriptionIndex);
    reader->First();
    QStringList seen;
    for (; !reader->Eof(); reader->Next()) {
        const QString d = desc(*reader);
        seen << d;
        if (d == QStringLiteral("e100")) {
            addEntry(*writer, {QStringLiteral("e101")});  // just after the current one
            writer->setIndexName(store::kDescriptionIndex);
            // Stops the test if the entry isn't found; otherwise Delete() would remove whichever
            // record is current.
            ASSERT_TRUE(writer->FindKey(QStringLiteral("e104")));
            writer->Delete();  // a few ahead
        }
    }
    EXPECT_TRUE(seen.contains(QStringLiteral("e101")));
    EXPECT_FALSE(seen.contains(QStringLiteral("e104")));
    // 150 entries, plus e101, less e104.
    EXPECT_EQ(seen.size(), 150);
    QStringList sorted = seen;
    sorted.sort();
    EXPECT_EQ(seen, sorted);
}

}  // namespace
