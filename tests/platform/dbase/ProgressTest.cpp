// Progress of the long work at open (index check, index rebuild, the rewrite that adds fields)
// and of the full check, as a listener on the thread sees it: which work, from 0 to the end,
// never backwards, counted in entries per pass, and not reported more than about a thousand
// times however large the table.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <map>
#include <thread>
#include <vector>

#include "platform/dbase/FileIo.h"
#include "platform/dbase/Progress.h"
#include "platform/dbase/TableFile.h"
#include "store/EntryTable.h"
#include "support/EntryFixture.h"

namespace {

using testing_support::TempDir;

constexpr int kEntries = 120;
constexpr std::uint64_t kTags = 6;

struct Report {
    db::Work work;
    std::uint64_t done, total;
};

class Recorder {
  public:
    db::ProgressHook hook() {
        return [this](db::Work w, std::uint64_t done, std::uint64_t total) {
            reports.push_back({w, done, total});
        };
    }
    // The works in the order they began.
    std::vector<db::Work> works() const {
        std::vector<db::Work> w;
        for (const Report& r : reports)
            if (r.done == 0)
                w.push_back(r.work);
        return w;
    }
    // Every work went from 0 to its total without stepping back, and said so not too often.
    void expectWellFormed() const {
        std::map<db::Work, std::vector<Report>> byWork;
        for (const Report& r : reports) byWork[r.work].push_back(r);
        for (const auto& [work, rs] : byWork) {
            SCOPED_TRACE(static_cast<int>(work));
            ASSERT_FALSE(rs.empty());
            EXPECT_EQ(rs.front().done, 0u);
            EXPECT_EQ(rs.back().done, rs.back().total);
            EXPECT_LE(rs.size(), 1003u);
            for (std::size_t i = 1; i < rs.size(); ++i) {
                EXPECT_EQ(rs[i].total, rs[0].total);
                EXPECT_GE(rs[i].done, rs[i - 1].done);
                EXPECT_LE(rs[i].done, rs[i].total);
            }
        }
    }
    std::uint64_t totalOf(db::Work w) const {
        for (const Report& r : reports)
            if (r.work == w)
                return r.total;
        return 0;
    }
    std::vector<Report> reports;
};

void fill(const std::string& dir, bool withAttachments) {
    testing_support::createEntryTable(dir, withAttachments);
    auto t = testing_support::openEntryTable(dir);
    for (int i = 0; i < kEntries; ++i)
        testing_support::addEntry(*t, {QStringLiteral("entry %1").arg((i * 7919) % kEntries),
                                       QStringLiteral("K%1").arg(i),
                                       {},
                                       {},
                                       {},
                                       {},
                                       QStringLiteral("text")});
}

std::string tablePath(const TempDir& dir) {
    return dir.file("ruva_db.dbf");
}

// What becomes of the table before it is opened again.
enum class Before { Nothing, IndexRemoved, TableTouched, IndexOutOfStep };

void prepare(const TempDir& dir, Before before) {
    switch (before) {
        case Before::Nothing:
            break;
        case Before::IndexRemoved:
            ASSERT_EQ(std::remove(dir.file("ruva_db.mdx").c_str()), 0);
            break;
        case Before::TableTouched: {
            // Another program may have written: the index's note no longer fits the table.
            struct stat st {};
            ASSERT_EQ(::stat(tablePath(dir).c_str(), &st), 0);
            utimbuf times{st.st_atime, st.st_mtime + 10};
            ASSERT_EQ(::utime(tablePath(dir).c_str(), &times), 0);
            break;
        }
        case Before::IndexOutOfStep: {
            // A description changed behind the index's back.
            std::string bytes = testing_support::readFile(tablePath(dir));
            const std::size_t at = bytes.find("entry ");
            ASSERT_NE(at, std::string::npos);
            bytes[at] = 'z';
            testing_support::writeFile(tablePath(dir), bytes);
            break;
        }
    }
}

struct OpenCase {
    const char* name;
    Before before;
    std::vector<db::Work> works;
};

void PrintTo(const OpenCase& c, std::ostream* os) {
    *os << c.name;
}

class OpenProgress : public ::testing::TestWithParam<OpenCase> {};

TEST_P(OpenProgress, ReportsTheWorkAtOpen) {
    const OpenCase& c = GetParam();
    TempDir dir;
    fill(dir.path(), true);
    prepare(dir, c.before);

    Recorder rec;
    {
        db::ProgressScope scope(rec.hook());
        auto t = testing_support::openEntryTable(dir.path());
        EXPECT_EQ(t->RecordCount(), kEntries);
    }
    EXPECT_EQ(rec.works(), c.works);
    rec.expectWellFormed();
    for (db::Work w : c.works) EXPECT_EQ(rec.totalOf(w), kEntries * kTags);
}

INSTANTIATE_TEST_SUITE_P(
    Engine, OpenProgress,
    ::testing::Values(OpenCase{"IndexCurrent", Before::Nothing, {}},
                      OpenCase{"IndexMissing", Before::IndexRemoved, {db::Work::RebuildIndex}},
                      OpenCase{
                          "TableWrittenElsewhere", Before::TableTouched, {db::Work::CheckIndex}},
                      OpenCase{"IndexOutOfStep",
                               Before::IndexOutOfStep,
                               {db::Work::CheckIndex, db::Work::RebuildIndex}}),
    [](const ::testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.name); });

TEST(EngineProgress, AddingFieldsReportsTheRewrite) {
    TempDir dir;
    fill(dir.path(), false);
    Recorder rec;
    {
        db::ProgressScope scope(rec.hook());
        data::Query q;
        q.setDirectory(dir.path());
        q.SQL = store::CreateSound();
        q.ExecSQL();
    }
    ASSERT_FALSE(rec.works().empty());
    EXPECT_EQ(rec.works().front(), db::Work::RewriteTable);
    EXPECT_EQ(rec.totalOf(db::Work::RewriteTable), std::uint64_t(kEntries));
    rec.expectWellFormed();
}

TEST(EngineProgress, TagsAddedAtOpenReportTheirBuild) {
    TempDir dir;
    // A table whose index has only the description's tag: the five key-word tags come at open.
    auto run = [&](const QStringList& sql) {
        data::Query q;
        q.setDirectory(dir.path());
        q.SQL = sql;
        q.ExecSQL();
    };
    run(store::CreateTable());
    run(store::CreatePrimary());
    run(store::CreateSound());
    run(store::CreatePicture());
    {
        data::Table t;
        t.setDirectory(dir.path());
        t.setTableName(store::kTableName);
        t.Open();
        for (int i = 0; i < kEntries; ++i) {
            t.Insert();
            t.FieldByName(QStringLiteral("Descriptio")).setText(QStringLiteral("e%1").arg(i));
            t.Post();
        }
    }
    Recorder rec;
    {
        db::ProgressScope scope(rec.hook());
        auto t = testing_support::openEntryTable(dir.path());
    }
    // However the tags are built (one by one, or the index afresh), it shows as index building
    // over every entry for each tag that was missing.
    const std::vector<db::Work> works = rec.works();
    ASSERT_FALSE(works.empty());
    std::uint64_t passes = 0;
    for (const Report& r : rec.reports)
        if (r.done == 0) {
            EXPECT_EQ(r.work, db::Work::RebuildIndex);
            passes += r.total;
        }
    EXPECT_GE(passes, 5u * kEntries);
    rec.expectWellFormed();
}

TEST(EngineProgress, FullCheckReportsRecordsThenIndex) {
    TempDir dir;
    fill(dir.path(), true);
    db::OpenOptions ro;
    ro.readOnly = true;
    auto t = db::TableFile::open(db::FileSystem::real(), tablePath(dir), ro);
    Recorder rec;
    db::ProgressScope scope(rec.hook());
    EXPECT_TRUE(t->check().empty());
    EXPECT_EQ(rec.works(), (std::vector<db::Work>{db::Work::CheckTable, db::Work::CheckIndex}));
    EXPECT_EQ(rec.totalOf(db::Work::CheckTable), std::uint64_t(kEntries));
    rec.expectWellFormed();
}

TEST(EngineProgress, OnlyTheInnermostScopeOfTheThreadHears) {
    Recorder outer, inner;
    db::ProgressScope a(outer.hook());
    {
        db::ProgressScope b(inner.hook());
        db::ProgressReporter r(db::Work::CheckTable, 5000);
        for (int i = 0; i < 5000; ++i) r.advance();
    }
    { db::ProgressReporter r(db::Work::RebuildIndex, 10); }
    EXPECT_EQ(inner.works(), std::vector<db::Work>{db::Work::CheckTable});
    EXPECT_EQ(outer.works(), std::vector<db::Work>{db::Work::RebuildIndex});
    inner.expectWellFormed();
    outer.expectWellFormed();
    // Another thread has no listener.
    std::thread([] { db::ProgressReporter r(db::Work::CheckTable, 10); }).join();
    EXPECT_EQ(outer.reports.size(), 2u);
}

}  // namespace
