// A column read in the order of an index on it gives exactly what the plain read gives once
// sorted in the list's order: the same texts, in the same order, for equal texts, texts that only
// letter case or accents part, texts that an index in byte order puts elsewhere, empty and
// full-width ones, deleted records; and when the index is not known to match the records (another
// program wrote the table, or changed a record behind the index without the table's time showing
// it), the read falls back to record order and the sort gives the same list.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/core/ListOrder.h"
#include "platform/data/Table.h"
#include "support/EntryFixture.h"
#include "support/ForeignWriter.h"

using namespace testing_support;

namespace {

enum class Afterwards {
    Nothing,
    AnotherProgramWrites,   // the table's time moves on: the index is not known current
    ChangedBehindTheIndex,  // a record changed in place, the table's time put back
};

struct Case {
    const char* name;
    std::vector<QString> descriptions;
    std::vector<int> deleted;  // entries deleted through the table, by place, ascending
    Afterwards afterwards;
    data::ColumnReader::Order order;  // how the indexed read hands the texts over
};

QString u(const char* s) {
    return QString::fromUtf8(s);
}

// Names as a table of contacts holds them: the lower-case "de" sorts after every capital in
// byte order but among them in the list, as "DKB" does against "Deutsche".
std::vector<QString> contacts() {
    std::vector<QString> out;
    const char* first[] = {"Anna", "andreas", "\xc3\x84nne", "Zo\xc3\xab", "\xc3\x89lise"};
    const char* last[] = {"Becker", "de Vries", "Zimmermann", "von Au", "\xc3\x96zdemir", "_x"};
    for (const char* f : first)
        for (const char* l : last) out.push_back(u("Phone ") + u(f) + u(" ") + u(l));
    for (const char* s : {"DKB", "Deutsche", "Dr. Who", "dr. who", "DR. WHO", "Deutsche"})
        out.push_back(u(s));
    return out;
}

std::vector<Case> cases() {
    const std::vector<QString> ties = {u("alpha"),  u("Alpha"), u("alpha"), u("ALPHA"),
                                       u("alpha "), QString(),  QString(),  u("a"),
                                       u("A"),      u("a b"),   u("ab")};
    const std::vector<QString> accents = {u("\xc3\x84rger"),
                                          u("\xc3\xa4rger"),
                                          u("Arger"),
                                          u("arger"),
                                          u("\xc3\xa9t\xc3\xa9"),
                                          u("ete"),
                                          u("Euro \xe2\x82\xac"),
                                          u("Euro E"),
                                          u("\xc3\x9f"),
                                          u("ss"),
                                          u("\xc5\xa0ibenik"),
                                          u("Sibenik"),
                                          u("\xc3\xbf"),
                                          u("Y")};
    std::vector<QString> wide = {QString(40, QLatin1Char('z')), QString(39, QLatin1Char('Z')),
                                 QString(40, QLatin1Char('Z')), u("z")};
    return {
        {"equal texts, case and blanks",
         ties,
         {},
         Afterwards::Nothing,
         data::ColumnReader::Order::Listed},
        {"accented and other non-ASCII letters",
         accents,
         {},
         Afterwards::Nothing,
         data::ColumnReader::Order::Listed},
        {"contacts out of byte order",
         contacts(),
         {},
         Afterwards::Nothing,
         data::ColumnReader::Order::Listed},
        {"full-width texts", wide, {}, Afterwards::Nothing, data::ColumnReader::Order::Listed},
        {"deleted records",
         contacts(),
         {1, 2, 7, 30, 36},
         Afterwards::Nothing,
         data::ColumnReader::Order::Listed},
        {"nothing left", {u("gone")}, {1}, Afterwards::Nothing, data::ColumnReader::Order::Listed},
        {"another program wrote",
         contacts(),
         {3},
         Afterwards::AnotherProgramWrites,
         data::ColumnReader::Order::Records},
        {"changed behind the index",
         contacts(),
         {3},
         Afterwards::ChangedBehindTheIndex,
         data::ColumnReader::Order::Records},
    };
}

void changeBehindTheIndex(const std::string& dir) {
    namespace fs = std::filesystem;
    fs::path dbf;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".dbf" || e.path().extension() == ".DBF")
            dbf = e.path();
    const auto time = fs::last_write_time(dbf);
    foreignChange(dbf.string(), 5, "DESCRIPTIO", "Aaron moved");
    fs::last_write_time(dbf, time);
}

std::vector<QString> sortedPlainRead(data::Table& t) {
    std::vector<QString> texts;
    EXPECT_EQ(t.columnReader(QStringLiteral("Descriptio")).read(texts),
              data::ColumnReader::Order::Records);
    std::sort(texts.begin(), texts.end(), plat::listLess);
    return texts;
}

TEST(ColumnOrder, TheIndexedReadGivesThePlainReadSorted) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        createEntryTable(dir.path());
        {
            auto t = openEntryTable(dir.path());
            for (const QString& d : c.descriptions) addEntry(*t, EntryValues{d});
            // From the last, so that the entries before each stay where they were.
            for (auto r = c.deleted.rbegin(); r != c.deleted.rend(); ++r) {
                t->First();
                for (int i = 1; i < *r; ++i) t->Next();
                t->Delete();
            }
        }
        if (c.afterwards == Afterwards::ChangedBehindTheIndex)
            changeBehindTheIndex(dir.path());
        auto t = openEntryTable(dir.path(), true);
        if (c.afterwards == Afterwards::AnotherProgramWrites)
            foreignTouch(dir.path() + "/ruva_db.dbf");
        const std::vector<QString> want = sortedPlainRead(*t);
        EXPECT_EQ(want.size(), c.descriptions.size() - c.deleted.size());
        std::vector<QString> texts;
        const auto order =
            t->columnReader(QStringLiteral("Descriptio"), QStringLiteral("Descriptio")).read(texts);
        EXPECT_EQ(order, c.order);
        if (order == data::ColumnReader::Order::Records)
            std::sort(texts.begin(), texts.end(), plat::listLess);
        EXPECT_EQ(texts, want);
    }
}

}  // namespace
