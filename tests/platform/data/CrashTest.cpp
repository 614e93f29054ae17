// A write that fails at any point (a full disk, a crash) loses at most the change in flight:
// afterwards the table opens, holds everything stored before, and its index agrees.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <random>
#include <sstream>

#include "platform/core/Error.h"
#include "platform/data/Table.h"
#include "store/EntryTable.h"
#include "support/EntryFixture.h"
#include "support/FaultyFileSystem.h"
#include "support/ForeignWriter.h"
#include "support/PowerCutFileSystem.h"

using namespace testing_support;

namespace {

QString desc(data::Table& t) {
    return t.FieldByName(QStringLiteral("Descriptio")).Text();
}

void copyDir(const std::string& from, const std::string& to) {
    for (const auto& e : std::filesystem::directory_iterator(from))
        std::filesystem::copy_file(e.path(), to + "/" + e.path().filename().string());
}

// Three stored entries, each with a text; the second also with a sound.
void makeBase(const std::string& dir) {
    createEntryTable(dir);
    auto t = openEntryTable(dir);
    for (int i = 0; i < 3; ++i)
        addEntry(*t, {QStringLiteral("entry %1").arg(i),
                      QStringLiteral("k%1").arg(i),
                      {},
                      {},
                      {},
                      {},
                      QStringLiteral("text %1").arg(i)});
    t->First();
    t->Next();
    t->Edit();
    t->FieldByName(QStringLiteral("Sound")).setBlob(std::string(3000, 'w'));
    t->Post();
}

// Reads back every live entry in description order as "desc|key1|text|soundsize".
std::vector<std::string> contents(const std::string& dir) {
    auto t = openEntryTable(dir);  // opening for writing rebuilds an index left behind
    std::vector<std::string> out;
    t->setIndexName(store::kDescriptionIndex);
    for (t->First(); !t->Eof(); t->Next()) {
        out.push_back((desc(*t) + QLatin1Char('|') + t->FieldByName(QStringLiteral("Key1")).Text() +
                       QLatin1Char('|') + t->FieldByName(QStringLiteral("Text")).Text())
                          .toStdString() +
                      "|" + std::to_string(t->FieldByName(QStringLiteral("Sound")).blob().size()));
        if (out.size() > 100)
            break;
    }
    return out;
}

struct Operation {
    const char* name;
    std::function<void(data::Table&)> run;
    // What another program writes, without locks, after the table was opened and before run.
    std::function<void(const std::string& dbf)> foreign = nullptr;
};
void PrintTo(const Operation& op, std::ostream* os) {
    *os << op.name;
}

const std::vector<std::string> kBefore = {"entry 0|K0|text 0|0", "entry 1|K1|text 1|3000",
                                          "entry 2|K2|text 2|0"};

// The table as another program's change alone leaves it.
std::vector<std::string> foreignBefore(const std::string& base, const Operation& op) {
    if (!op.foreign)
        return kBefore;
    TempDir dir;
    copyDir(base, dir.path());
    {
        auto t = openEntryTable(dir.path());
        op.foreign(t->filePath());
    }
    return contents(dir.path());
}

class FailedWrite : public ::testing::TestWithParam<Operation> {};

TEST_P(FailedWrite, EveryFailurePointLeavesTheTableWholeAndItsIndexInStep) {
    TempDir base;
    makeBase(base.path());
    std::vector<std::string> after;
    {
        TempDir ok;
        copyDir(base.path(), ok.path());
        auto t = openEntryTable(ok.path());
        if (GetParam().foreign)
            GetParam().foreign(t->filePath());
        GetParam().run(*t);
        t.reset();
        after = contents(ok.path());
    }
    const std::vector<std::string> before = foreignBefore(base.path(), GetParam());
    for (int failAt = 0;; ++failAt) {
        TempDir dir;
        copyDir(base.path(), dir.path());
        FaultyFileSystem fs(failAt);
        bool threw = false;
        {
            data::Table t;
            store::configureEntryTable(t);
            t.BeforePost = store::VelloTableBeforePost;
            t.setDirectory(dir.path());
            t.setFileSystem(&fs);
            try {
                t.Open();
                if (GetParam().foreign)
                    GetParam().foreign(t.filePath());
                GetParam().run(t);
            } catch (const plat::Error&) {
                threw = true;
            }
        }
        // What the failure left, read before anything writes: the memo header, the records
        // and their count are sound; only the index may lag, and its note says so, so that the
        // next open rebuilds it.
        std::string report;
        runCheck(dir.path(), &report);
        std::istringstream lines(report);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("FAULT", 0) == 0) {
                EXPECT_EQ(line, "FAULT: the index does not match the records")
                    << "failing at write " << failAt;
            }
        std::vector<std::string> now = contents(dir.path());
        EXPECT_TRUE(now == kBefore || now == before || now == after)
            << GetParam().name << " failing at write " << failAt;
        EXPECT_EQ(runCheck(dir.path(), &report), 0) << "failing at write " << failAt << "\n"
                                                    << report;
        // Space again: the next write keeps everything in step.
        {
            auto t = openEntryTable(dir.path());
            addEntry(*t, {QStringLiteral("entry after"), {}, {}, {}, {}, {}, QStringLiteral("t")});
        }
        EXPECT_EQ(runCheck(dir.path(), &report), 0)
            << "the write after a failure at write " << failAt << "\n"
            << report;
        if (!threw)
            break;
        ASSERT_LT(failAt, 200) << "the operation never completed";
    }
}

const Operation kOperations[] = {
    {"Append",
     [](data::Table& t) {
         addEntry(t, {QStringLiteral("entry 3"),
                      QStringLiteral("k3"),
                      {},
                      {},
                      {},
                      {},
                      QStringLiteral("text 3")});
     }},
    {"ChangeKeyAndText",
     [](data::Table& t) {
         t.setIndexName(store::kDescriptionIndex);
         t.FindKey(QStringLiteral("entry 1"));
         t.Edit();
         t.FieldByName(QStringLiteral("Descriptio")).setText(QStringLiteral("entry 9"));
         t.FieldByName(QStringLiteral("Text")).setText(QStringLiteral("changed text"));
         t.FieldByName(QStringLiteral("Sound")).Clear();
         t.Post();
     }},
    {"Delete",
     [](data::Table& t) {
         t.First();
         t.Delete();
     }},
    // The change brings the index in step with what another program appended and changed.
    {"ForeignAppendThenChange",
     [](data::Table& t) {
         t.setIndexName(store::kDescriptionIndex);
         t.FindKey(QStringLiteral("entry 2"));
         t.Edit();
         t.FieldByName(QStringLiteral("Key2")).setText(QStringLiteral("mine"));
         t.Post();
     },
     [](const std::string& dbf) {
         foreignAppend(dbf, 1, "DESCRIPTIO", "entry 7");
         foreignChange(dbf, 1, "DESCRIPTIO", "entry 5");
     }},
};

INSTANTIATE_TEST_SUITE_P(Writes, FailedWrite, ::testing::ValuesIn(kOperations),
                         [](const auto& info) { return std::string(info.param.name); });

// An index rebuild at open (another program changed a key while the program was closed) that
// fails at any of its writes leaves the records and the memo as they were; the next open with
// space rebuilds the index, and the write after it keeps everything in step.
TEST(FailedWrite, AnIndexRebuildFailingAnywhereLeavesTheRecordsAndTheNextOpenRebuildsIt) {
    TempDir base;
    makeBase(base.path());
    foreignChange(base.path() + "/ruva_db.dbf", 1, "DESCRIPTIO", "entry 5");
    const std::vector<std::string> wanted = {"entry 1|K1|text 1|3000", "entry 2|K2|text 2|0",
                                             "entry 5|K0|text 0|0"};
    const std::string records = readFile(base.path() + "/ruva_db.dbf");
    const std::string memo = readFile(base.path() + "/ruva_db.dbt");
    for (int failAt = 0;; ++failAt) {
        TempDir dir;
        copyDir(base.path(), dir.path());
        FaultyFileSystem fs(failAt);
        {
            data::Table t;
            store::configureEntryTable(t);
            t.setDirectory(dir.path());
            t.setFileSystem(&fs);
            try {
                t.Open();
            } catch (const plat::Error&) {
            }
        }
        EXPECT_EQ(readFile(dir.path() + "/ruva_db.dbf"), records) << "failing at write " << failAt;
        EXPECT_EQ(readFile(dir.path() + "/ruva_db.dbt"), memo) << "failing at write " << failAt;
        EXPECT_EQ(contents(dir.path()), wanted) << "failing at write " << failAt;
        std::string report;
        EXPECT_EQ(runCheck(dir.path(), &report), 0) << "failing at write " << failAt << "\n"
                                                    << report;
        {
            auto t = openEntryTable(dir.path());
            addEntry(*t, {QStringLiteral("entry after"), {}, {}, {}, {}, {}, QStringLiteral("t")});
        }
        EXPECT_EQ(runCheck(dir.path(), &report), 0)
            << "the write after a failure at write " << failAt << "\n"
            << report;
        if (!fs.failed())
            break;
        ASSERT_LT(failAt, 200) << "the rebuild never completed";
    }
}

TEST(FailedWrite, AlterKilledAnywhereLeavesOldOrNewTable) {
    TempDir base;
    createEntryTable(base.path(), false);
    {
        auto t = openEntryTable(base.path());
        for (int i = 0; i < 20; ++i) addEntry(*t, {QStringLiteral("e%1").arg(i)});
    }
    for (int failAt = 0;; ++failAt) {
        TempDir dir;
        copyDir(base.path(), dir.path());
        FaultyFileSystem fs(failAt);
        data::Query q;
        q.setDirectory(dir.path());
        q.setFileSystem(&fs);
        q.SQL = store::CreateSound();
        bool threw = false;
        try {
            q.ExecSQL();
        } catch (const plat::Error&) {
            threw = true;
        }
        auto t = openEntryTable(dir.path());
        EXPECT_EQ(t->RecordCount(), 20) << "failing at write " << failAt;
        QStringList names;
        t->GetFieldNames(names);
        EXPECT_TRUE(names.size() == 7 || names.size() == 8);
        if (!threw) {
            EXPECT_EQ(names.size(), 8);
            break;
        }
        t.reset();
        EXPECT_EQ(runCheck(dir.path()), 0) << "failing at write " << failAt;
        ASSERT_LT(failAt, 50);
    }
}

// A power cut at each sync point of a write, with the writes not yet synced thrown away (all, or
// a random part of them): the table opens with everything stored before, the change is whole or
// absent, and once the write has returned, a power cut keeps it.
struct PowerCut {
    PowerCutFileSystem::Lost lost;
    unsigned seed;
};
const PowerCut kPowerCuts[] = {{PowerCutFileSystem::Lost::Everything, 0},
                               {PowerCutFileSystem::Lost::RandomPart, 1},
                               {PowerCutFileSystem::Lost::RandomPart, 2},
                               {PowerCutFileSystem::Lost::RandomPart, 3},
                               {PowerCutFileSystem::Lost::RandomPart, 4}};

class PowerCutWrite : public ::testing::TestWithParam<Operation> {};

TEST_P(PowerCutWrite, AtEverySyncPointNothingStoredIsLostAndAReturnedWriteIsKept) {
    TempDir base;
    makeBase(base.path());
    std::vector<std::string> after;
    {
        TempDir ok;
        copyDir(base.path(), ok.path());
        auto t = openEntryTable(ok.path());
        if (GetParam().foreign)
            GetParam().foreign(t->filePath());
        GetParam().run(*t);
        t.reset();
        after = contents(ok.path());
    }
    const std::vector<std::string> before = foreignBefore(base.path(), GetParam());
    for (const PowerCut& cut : kPowerCuts) {
        for (int cutAt = 0;; ++cutAt) {
            TempDir dir;
            copyDir(base.path(), dir.path());
            PowerCutFileSystem fs(cutAt, cut.lost, cut.seed + 100 * cutAt);
            SCOPED_TRACE("power cut at sync " + std::to_string(cutAt) + ", seed " +
                         std::to_string(cut.seed));
            bool returned = false;
            {
                data::Table t;
                store::configureEntryTable(t);
                t.BeforePost = store::VelloTableBeforePost;
                t.setDirectory(dir.path());
                t.setFileSystem(&fs);
                try {
                    t.Open();
                    if (GetParam().foreign)
                        GetParam().foreign(t.filePath());
                    GetParam().run(t);
                    returned = true;
                    fs.cutNow();
                } catch (const plat::Error&) {
                    ASSERT_TRUE(fs.cut()) << "failed without a power cut";
                }
            }
            const std::string where = std::string(GetParam().name) + ", power cut at sync " +
                                      std::to_string(cutAt) + ", seed " + std::to_string(cut.seed);
            std::vector<std::string> now = contents(dir.path());
            if (returned)
                EXPECT_EQ(now, after) << where << ": the write had returned";
            else
                EXPECT_TRUE(now == kBefore || now == before || now == after) << where;
            std::string report;
            EXPECT_EQ(runCheck(dir.path(), &report), 0) << where << "\n" << report;
            if (returned) {
                EXPECT_GT(fs.syncPoints(), 0) << GetParam().name << " never syncs";
                break;
            }
            ASSERT_LT(cutAt, 50) << "the operation never completed";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Writes, PowerCutWrite, ::testing::ValuesIn(kOperations),
                         [](const auto& info) { return std::string(info.param.name); });

// An index rebuilt at open (another program changed a key while the program was closed), a Save
// and the close after it, with the power cut right after the open, at each sync point or after
// the close, and the writes not yet synced thrown away (all, or a random part): the next open
// lists every entry in its order, a Save that returned is kept, and the check finds nothing
// wrong. The rebuilt index takes the old one's place before it is synced, so whatever a cut
// leaves of it must be checked.
TEST(PowerCutRebuild, WhateverACutLeavesOfAnIndexRebuiltAtOpenIsNeverTrusted) {
    TempDir base;
    makeBase(base.path());
    foreignChange(base.path() + "/ruva_db.dbf", 1, "DESCRIPTIO", "entry 5");
    const std::vector<std::string> rebuilt = {"entry 1|K1|text 1|3000", "entry 2|K2|text 2|0",
                                              "entry 5|K0|text 0|0"};
    const std::vector<std::string> saved = {"entry 1|K1|text 1|3000", "entry 2|K2|text 2|0",
                                            "entry 3|K3|text 3|0", "entry 5|K0|text 0|0"};
    // cutAt -1: the power goes as soon as the open has returned. Returns whether the session
    // ended before the power went.
    auto session = [&](int cutAt, PowerCutFileSystem::Lost lost, unsigned seed) {
        const std::string where =
            "power cut at sync " + std::to_string(cutAt) + ", seed " + std::to_string(seed);
        TempDir dir;
        copyDir(base.path(), dir.path());
        PowerCutFileSystem fs(cutAt, lost, seed);
        bool posted = false;
        {
            data::Table t;
            store::configureEntryTable(t);
            t.BeforePost = store::VelloTableBeforePost;
            t.setDirectory(dir.path());
            t.setFileSystem(&fs);
            try {
                t.Open();
                if (cutAt < 0)
                    fs.cutNow();
                addEntry(t, {QStringLiteral("entry 3"),
                             QStringLiteral("k3"),
                             {},
                             {},
                             {},
                             {},
                             QStringLiteral("text 3")});
                posted = true;
            } catch (const plat::Error&) {
                EXPECT_TRUE(fs.cut()) << where << ": failed without a power cut";
            }
        }
        const bool closed = !fs.cut();
        if (closed)
            fs.cutNow();
        const std::vector<std::string> now = contents(dir.path());
        if (posted)
            EXPECT_EQ(now, saved) << where << ": the Save had returned";
        else
            EXPECT_TRUE(now == rebuilt || now == saved) << where;
        std::string report;
        EXPECT_EQ(runCheck(dir.path(), &report), 0) << where << "\n" << report;
        return closed;
    };
    // Right after the open nothing of the rebuilt index is synced: many ways to lose part of it.
    for (unsigned seed = 0; seed < 128; ++seed)
        session(-1,
                seed ? PowerCutFileSystem::Lost::RandomPart : PowerCutFileSystem::Lost::Everything,
                seed);
    for (const PowerCut& cut : kPowerCuts)
        for (int cutAt = 0; !session(cutAt, cut.lost, cut.seed + 100 * cutAt); ++cutAt)
            ASSERT_LT(cutAt, 50) << "the session never ended";
}

TEST(PowerCutAlter, CutAnywhereLeavesOldOrNewTable) {
    TempDir base;
    createEntryTable(base.path(), false);
    {
        auto t = openEntryTable(base.path());
        for (int i = 0; i < 20; ++i) addEntry(*t, {QStringLiteral("e%1").arg(i)});
    }
    for (const PowerCut& cut : kPowerCuts) {
        for (int cutAt = 0;; ++cutAt) {
            TempDir dir;
            copyDir(base.path(), dir.path());
            PowerCutFileSystem fs(cutAt, cut.lost, cut.seed + 100 * cutAt);
            data::Query q;
            q.setDirectory(dir.path());
            q.setFileSystem(&fs);
            q.SQL = store::CreateSound();
            bool returned = false;
            try {
                q.ExecSQL();
                returned = true;
                fs.cutNow();
            } catch (const plat::Error&) {
                ASSERT_TRUE(fs.cut());
            }
            const std::string where =
                "power cut at sync " + std::to_string(cutAt) + ", seed " + std::to_string(cut.seed);
            auto t = openEntryTable(dir.path());
            EXPECT_EQ(t->RecordCount(), 20) << where;
            QStringList names;
            t->GetFieldNames(names);
            if (returned)
                EXPECT_EQ(names.size(), 8) << where << ": the change had returned";
            else
                EXPECT_TRUE(names.size() == 7 || names.size() == 8) << where;
            t.reset();
            std::string report;
            EXPECT_EQ(runCheck(dir.path(), &report), 0) << where << "\n" << report;
            if (returned)
                break;
            ASSERT_LT(cutAt, 50);
        }
    }
}

// A process killed at random moments while it appends and changes entries.
TEST(KilledProcess, TableSurvivesSigkillAtRandomMoments) {
    std::mt19937 rng(1234);
    for (int round = 0; round < 12; ++round) {
        TempDir dir;
        makeBase(dir.path());
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            try {
                auto t = openEntryTable(dir.path());
                for (int i = 0;; ++i) {
                    addEntry(*t, {QStringLiteral("more %1").arg(i),
                                  QStringLiteral("m"),
                                  {},
                                  {},
                                  {},
                                  {},
                                  QString(i % 50 + 1, QLatin1Char('x'))});
                    t->Edit();
                    t->FieldByName(QStringLiteral("Key2"))
                        .setText(QStringLiteral("again %1").arg(i));
                    t->Post();
                }
            } catch (...) {
            }
            ::_exit(3);
        }
        ::usleep(2000 + rng() % 30000);
        ::kill(child, SIGKILL);
        int st = 0;
        ::waitpid(child, &st, 0);
        auto now = contents(dir.path());
        ASSERT_GE(now.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(now[i], kBefore[i]) << "round " << round;
        std::string report;
        EXPECT_EQ(runCheck(dir.path(), &report), 0) << report;
    }
}

}  // namespace
