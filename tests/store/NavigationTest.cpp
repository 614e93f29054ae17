// Moving between entries on a real browsing table: the order of Next and Prev, the choice of a
// description, and a typed change stored by the move.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Error.h"
#include "platform/data/Table.h"
#include "store/EntryTable.h"
#include "store/Navigation.h"
#include "support/EntryFixture.h"

using namespace testing_support;

namespace {

using Names = std::vector<std::string>;

// Gives each test its own stored table: the constructor creates the files, adds the entries in the
// given order and opens the table that the test steps through. Nothing moves it after that, so a
// test begins on the first stored entry.
struct Shelf {
    explicit Shelf(const std::vector<EntryValues>& entries) {
        createEntryTable(dir.path());
        {
            // The writer has a block of its own, so it is gone before the browsing table opens.
            auto writer = openEntryTable(dir.path());
            for (const EntryValues& v : entries) addEntry(*writer, v);
        }
        VelloTable = openEntryTable(dir.path());
    }
    std::string shown(const char* field = "Descriptio") const {
        return VelloTable->FieldByName(QLatin1String(field)).Text().toStdString();
    }
    // The shown description after each step, forward from the shown entry, until it stays.
    Names walk(void (*step)(data::Table&)) {
        // The starting entry counts as seen. Three entries thus take two steps that move and a
        // third that leaves RecNo as it was and ends the loop; the limit of ten stops a step that
        // would go round forever.
        Names seen{shown()};
        for (int i = 0; i < 10; ++i) {
            const std::uint32_t before = VelloTable->RecNo();
            step(*VelloTable);
            if (VelloTable->RecNo() == before)
                break;
            seen.push_back(shown());
        }
        return seen;
    }
    // Declared before VelloTable and so destroyed after it: the table object goes before its
    // directory does.
    TempDir dir;
    std::unique_ptr<data::Table> VelloTable;
};

std::vector<EntryValues> stored(std::initializer_list<const char*> descriptions) {
    std::vector<EntryValues> v;
    for (const char* d : descriptions) v.push_back({QString::fromUtf8(d)});
    return v;
}

TEST(NextAndPrev, WalkTheStoredOrderUntilTheListIsFirstUsed) {
    Shelf s(stored({"mike", "alpha", "zulu"}));
    // A walk leaves the table on the entry where it ended, and the next expectation starts from
    // there.
    EXPECT_EQ(s.walk(store::nextEntry), (Names{"mike", "alpha", "zulu"}));
    EXPECT_EQ(s.shown(), "zulu");  // Next on the last entry stays
    EXPECT_EQ(s.walk(store::priorEntry), (Names{"zulu", "alpha", "mike"}));
    EXPECT_EQ(s.shown(), "mike");  // and Prev on the first

    store::useDescriptionOrder(*s.VelloTable);
    EXPECT_EQ(s.shown(), "mike");  // the shown entry stays while the order changes
    // By description the order is alpha, mike, zulu. From mike only zulu lies ahead, so alpha
    // first turns up on the way back.
    EXPECT_EQ(s.walk(store::nextEntry), (Names{"mike", "zulu"}));
    EXPECT_EQ(s.walk(store::priorEntry), (Names{"zulu", "mike", "alpha"}));
    // Description order stays once it is set.
    store::useDescriptionOrder(*s.VelloTable);
    // The walk back ended on alpha. Had the second call switched back to stored order, this walk
    // would give only alpha and zulu.
    EXPECT_EQ(s.walk(store::nextEntry), (Names{"alpha", "mike", "zulu"}));
}

TEST(NextAndPrev, OnAnEmptyTableDoNothing) {
    Shelf s({});
    store::nextEntry(*s.VelloTable);
    store::priorEntry(*s.VelloTable);
    EXPECT_EQ(s.VelloTable->RecNo(), 0u);
    EXPECT_EQ(s.shown(), "");
    EXPECT_EQ(s.shown("Key1"), "");
}

struct ChoiceCase {
    const char* name;
    const char* chosen;
    const char* shownDescription;
    const char* shownText;  // tells equal descriptions apart
};
void PrintTo(const ChoiceCase& c, std::ostream* os) {
    *os << c.name;
}

class Choice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(Choice, ShowsTheFirstEntryWithExactlyThatDescription) {
    const ChoiceCase& c = GetParam();
    // The stored order matters: zulu comes first and is the shown entry on opening, so a search
    // that finds nothing must still show it. The twins are records 2 and 5. The five empty braces
    // are the key words.
    Shelf s({{QStringLiteral("zulu"), {}, {}, {}, {}, {}, QStringLiteral("zulu")},
             {QStringLiteral("twin"), {}, {}, {}, {}, {}, QStringLiteral("first twin")},
             {QStringLiteral("abcd"), {}, {}, {}, {}, {}, QStringLiteral("abcd")},
             {QString(), {}, {}, {}, {}, {}, QStringLiteral("no description")},
             {QStringLiteral("twin"), {}, {}, {}, {}, {}, QStringLiteral("second twin")}});
    store::showEntry(*s.VelloTable, QString::fromUtf8(c.chosen));
    EXPECT_EQ(s.shown(), c.shownDescription);
    EXPECT_EQ(s.shown("Text"), c.shownText);
    // Holds for the failed searches too: the description order is set whether or not an entry was
    // found.
    EXPECT_EQ(s.VelloTable->IndexName(), QStringLiteral("Descriptio"));
}

// GoogleTest takes only letters, digits and underscores in the names the lambda returns, and they
// must differ. The choices abc and ABCD would expose a search that matches prefixes or ignores
// case.
INSTANTIATE_TEST_SUITE_P(
    Cases, Choice,
    ::testing::Values(ChoiceCase{"Plain", "abcd", "abcd", "abcd"},
                      ChoiceCase{"OfTwoEqualOnesTheFirst", "twin", "twin", "first twin"},
                      ChoiceCase{"TheEmptyDescription", "", "", "no description"},
                      ChoiceCase{"APrefixFindsNothing", "abc", "zulu", "zulu"},
                      ChoiceCase{"OtherLetterCaseFindsNothing", "ABCD", "zulu", "zulu"},
                      ChoiceCase{"AnUnknownOneLeavesTheShownEntry", "yankee", "zulu", "zulu"}),
    [](const auto& info) { return std::string(info.param.name); });

// Editing begins on one, so showEntry has to post before it moves to two. That post runs the
// BeforePost rule, which raises abc but leaves é small.
TEST(Choice, StoresATypedChangeFirstWithTheKeyWordsInCapitals) {
    Shelf s(stored({"one", "two"}));
    s.VelloTable->Edit();
    s.VelloTable->FieldByName(QStringLiteral("Key4")).setText(QStringLiteral("abc-é"));
    store::showEntry(*s.VelloTable, QStringLiteral("two"));
    EXPECT_EQ(s.shown(), "two");
    EXPECT_EQ(s.VelloTable->state(), data::State::Browse);
    // A second table object reads the entry from the files instead of from the object that changed
    // it.
    auto fresh = openEntryTable(s.dir.path(), true);
    EXPECT_EQ(fresh->FieldByName(QStringLiteral("Key4")).Text(), QStringLiteral("ABC-é"));
    std::string report;
    EXPECT_EQ(runCheck(s.dir.path(), &report), 0) << report;
}

TEST(Choice, DropsAnEditWithoutChange) {
    Shelf s({{QStringLiteral("one"), QStringLiteral("small")}});  // stored without the rule
    {
        data::Table writer;
        // The fixture's writer applies the rule; take the key word back to small letters.
        store::configureEntryTable(writer);
        writer.setDirectory(s.dir.path());
        writer.Open();
        writer.Edit();
        writer.FieldByName(QStringLiteral("Key1")).setText(QStringLiteral("small"));
        writer.Post();
    }
    // VelloTable was opened before the block above rewrote the entry, so it is positioned again
    // before editing begins.
    s.VelloTable->First();
    s.VelloTable->Edit();  // editing begun, nothing changed
    store::showEntry(*s.VelloTable, QStringLiteral("one"));
    EXPECT_EQ(s.VelloTable->state(), data::State::Browse);
    auto fresh = openEntryTable(s.dir.path(), true);
    // A post would have run BeforePost and stored SMALL; the small letters show that the edit was
    // dropped.
    EXPECT_EQ(fresh->FieldByName(QStringLiteral("Key1")).Text(), QStringLiteral("small"));
}

TEST(Choice, OnAClosedTableFails) {
    Shelf s(stored({"one"}));
    s.VelloTable->Close();
    s.VelloTable->setIndexName({});
    try {
        store::showEntry(*s.VelloTable, QStringLiteral("one"));
        // Reached only when showEntry returns normally.
        ADD_FAILURE() << "no failure";
    } catch (const plat::DatabaseError& e) {
        EXPECT_STREQ(e.what(), "Cannot perform this operation on a closed dataset");
    }
}

}  // namespace
