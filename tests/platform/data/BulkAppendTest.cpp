// Bulk loading of a table: what it stores equals appending record by record, and a failure at any
// write leaves the table as it was or with the whole load, its index in step either way.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "platform/core/Error.h"
#include "platform/dbase/TableFile.h"
#include "store/EntryTable.h"
#include "support/EntryFixture.h"
#include "support/FaultyFileSystem.h"
#include "support/PowerCutFileSystem.h"

using namespace testing_support;

namespace {

// Matches the table's name without regard to letter case, and looks on the real file system even
// for a load that runs on a faulty one.
std::string tablePath(const std::string& dir) {
    return db::findCaseInsensitive(db::FileSystem::real(), dir, store::kTableName.toStdString());
}

// One record to load. raw is the whole record at its full length, and its TEXT field stays blank
// because the text travels beside it as a blob write.
struct Row {
    std::string raw;
    std::string text;
};

// Entries with repeated descriptions and key words (equal keys), empty fields, some without a
// text, and one text long enough to take many memo blocks.
std::vector<Row> makeRows(const db::DbfHeader& h, int n, std::uint32_t seed) {
    // The rows depend only on the header, n and seed, so both ways of loading get identical input
    // and a failure can be repeated.
    std::mt19937 rng(seed);
    auto field = [&](const char* name) { return h.fields[h.fieldIndex(name)]; };
    const db::FieldDef descr = field("DESCRIPTIO"), key1 = field("KEY1"), key3 = field("KEY3");
    std::vector<Row> rows;
    for (int i = 0; i < n; ++i) {
        std::string raw(h.recordLength, ' ');
        // For 400 rows the number is below 400 / 3 + 1 = 134, so descriptions must repeat. The + 1
        // keeps the divisor above zero for fewer than three rows.
        std::string d = "entry " + std::to_string(rng() % (n / 3 + 1));
        // As many bytes are replaced as are put in, so the record keeps its length and the rest of
        // the field stays blank-padded.
        raw.replace(descr.offset, d.size(), d);
        if (rng() % 4)
            raw.replace(key1.offset, 5, "KEY" + std::to_string(rng() % 9) + "X");
        // Three bytes above 0x7F, so that about half the rows hold text that is not ASCII.
        if (rng() % 2)
            raw.replace(key3.offset, 3, "\xC4\xD6\xDC");
        std::string text;
        // Only loads of at least eight rows contain the long text; the small sets stored
        // beforehand do not.
        if (i == 7)
            text = std::string(5000, 'L');
        else if (rng() % 5)
            text = "text of " + std::to_string(i);
        rows.push_back({raw, text});
    }
    return rows;
}

void appendOneByOne(const std::string& dir, const std::vector<Row>& rows) {
    auto t = db::TableFile::open(db::FileSystem::real(), tablePath(dir));
    // An empty text is passed as a blob write too, exactly as the bulk load does, so the two
    // differ only in how they append.
    const int textField = t->header().fieldIndex("TEXT");
    for (const Row& r : rows) t->append(r.raw, {db::BlobWrite{textField, r.text}});
}

std::uint32_t appendInBulk(db::FileSystem& fs, const std::string& dir,
                           const std::vector<Row>& rows) {
    auto t = db::TableFile::open(fs, tablePath(dir));
    const int textField = t->header().fieldIndex("TEXT");
    std::size_t i = 0;
    // The table pulls the rows through this callback: true hands over one record, false ends the
    // load. i lives outside it to keep the place between calls, and with no rows the first call
    // already ends the load.
    return t->appendBulk([&](std::string& raw, std::vector<db::BlobWrite>& blobs) {
        if (i == rows.size())
            return false;
        raw = rows[i].raw;
        blobs.push_back(db::BlobWrite{textField, rows[i].text});
        ++i;
        return true;
    });
}

// Every record with its text, and every tag's entries: what a reader of the files can see.
struct Contents {
    std::vector<std::string> records;
    std::vector<std::vector<std::pair<std::string, std::uint32_t>>> tags;
    // Order counts: records compare by record number and entries in the order the index gives
    // them.
    bool operator==(const Contents&) const = default;
};

Contents contentsOf(const std::string& dir) {
    auto t = db::TableFile::open(db::FileSystem::real(), tablePath(dir));
    Contents c;
    std::string raw;
    const int textField = t->header().fieldIndex("TEXT");
    // Record numbers start at 1, and the first number that cannot be read ends the loop.
    for (std::uint32_t r = 1; t->readRecord(r, raw); ++r) {
        // The text has to be read before the next step overwrites the block number in raw that
        // leads to it.
        std::string text = t->readBlob(textField, raw);
        raw.replace(t->header().fields[textField].offset, 10, 10, '#');  // block numbers may differ
        c.records.push_back(raw + "|" + text);
    }
    for (int tag = 0; tag < t->tagCount(); ++tag) {
        c.tags.emplace_back();
        // Asking for the same key with the next record number steps through equal keys one at a
        // time. After an entry for record 3, the search starts at that key and record 4, so it
        // finds the key's entry for record 9 if that is next, or else goes on to the following
        // key.
        for (auto e = t->firstEntry(tag); e; e = t->seek(tag, e->key, e->recno + 1))
            c.tags.back().push_back({e->key, e->recno});
    }
    return c;
}

TEST(BulkAppend, StoresWhatAppendingOneByOneStores) {
    for (int before : {0, 5}) {
        TempDir one, bulk;
        createEntryTable(one.path());
        createEntryTable(bulk.path());
        // Both tables are created alike, so records laid out by this header fit either one.
        db::DbfHeader h =
            db::TableFile::open(db::FileSystem::real(), tablePath(one.path()))->header();
        // Records already there (one of them deleted) stay as they are.
        std::vector<Row> first = makeRows(h, before, 1), rows = makeRows(h, 400, 2);
        for (const std::string& dir : {one.path(), bulk.path()}) {
            appendOneByOne(dir, first);
            // Record 2 exists only in the round that stores five records first. The erase is given
            // the record's bytes as just read.
            if (before > 0) {
                auto t = db::TableFile::open(db::FileSystem::real(), tablePath(dir));
                std::string basis;
                ASSERT_TRUE(t->readRecord(2, basis));
                t->erase(2, basis);
            }
        }
        appendOneByOne(one.path(), rows);
        EXPECT_EQ(appendInBulk(db::FileSystem::real(), bulk.path(), rows), rows.size());
        EXPECT_TRUE(contentsOf(one.path()) == contentsOf(bulk.path())) << before;
        std::string report;
        EXPECT_EQ(runCheck(bulk.path(), &report), 0) << report;
        // Nothing more to give: nothing changes.
        const Contents was = contentsOf(bulk.path());
        EXPECT_EQ(appendInBulk(db::FileSystem::real(), bulk.path(), {}), 0u);
        EXPECT_TRUE(contentsOf(bulk.path()) == was);
    }
}

// A failing write (a full disk), or a power cut at a sync point that loses every write not yet
// synced, or a random part of them.
enum class Fault { FailedWrite, PowerCutLosingAll, PowerCutLosingSome };

class BulkAppendFault : public ::testing::TestWithParam<Fault> {};

// Runs the same load on a fresh copy of the base again and again, with the fault one point later
// each time, until a load gets through. Each result is compared with the contents before the load
// and with those after a load without faults.
TEST_P(BulkAppendFault, LeavesTheTableBeforeOrAfterTheWholeLoadWithItsIndexInStep) {
    TempDir base;
    createEntryTable(base.path());
    db::DbfHeader h = db::TableFile::open(db::FileSystem::real(), tablePath(base.path()))->header();
    appendOneByOne(base.path(), makeRows(h, 3, 3));
    const std::vector<Row> rows = makeRows(h, 60, 4);
    auto copyBase = [&](const std::string& to) {
        for (const auto& e : std::filesystem::directory_iterator(base.path()))
            std::filesystem::copy_file(e.path(), to + "/" + e.path().filename().string());
    };
    const Contents before = contentsOf(base.path());
    Contents after;
    {
        TempDir ok;
        copyBase(ok.path());
        appendInBulk(db::FileSystem::real(), ok.path(), rows);
        after = contentsOf(ok.path());
    }
    // The limit is inside the loop because the number of fault points is not known beforehand.
    for (int at = 0;; ++at) {
        TempDir dir;
        copyBase(dir.path());
        std::unique_ptr<db::FileSystem> fs;
        // Here at picks the write that fails; for a power cut it picks the sync point. The seed at
        // + 1 varies the random part lost from one cut to the next, yet repeats on every run.
        if (GetParam() == Fault::FailedWrite)
            fs = std::make_unique<FaultyFileSystem>(at);
        else
            fs = std::make_unique<PowerCutFileSystem>(at,
                                                      GetParam() == Fault::PowerCutLosingAll
                                                          ? PowerCutFileSystem::Lost::Everything
                                                          : PowerCutFileSystem::Lost::RandomPart,
                                                      static_cast<unsigned>(at + 1));
        bool threw = false;
        try {
            appendInBulk(*fs, dir.path(), rows);
        } catch (const plat::Error&) {
            threw = true;
        }
        // The load's table was local to appendInBulk and is already closed, so nothing uses fs any
        // more. What follows reads the directory through the real file system.
        fs.reset();
        const Contents now = contentsOf(dir.path());  // opening for writing mends the index
        EXPECT_TRUE(now == before || now == after) << "fault at " << at;
        std::string report;
        // This must come after contentsOf, whose opening brings a lagging index in step; checked
        // earlier, an interrupted load could be reported for its index alone.
        EXPECT_EQ(runCheck(dir.path(), &report), 0) << "fault at " << at << "\n" << report;
        // Without an exception the fault point lay beyond the load's last one, so a higher number
        // would only repeat this run. The completed run has been checked as well by now.
        if (!threw)
            break;
        // Ends the test if every load keeps failing, which would otherwise loop forever.
        ASSERT_LT(at, 300) << "the load never completed";
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, BulkAppendFault,
                         ::testing::Values(Fault::FailedWrite, Fault::PowerCutLosingAll,
                                           Fault::PowerCutLosingSome),
                         [](const auto& info) {
                             // Each branch returns a std::string so that the lambda has a single
                             // return type.
                             switch (info.param) {
                                 case Fault::FailedWrite:
                                     return std::string("FailedWrite");
                                 case Fault::PowerCutLosingAll:
                                     return std::string("PowerCutLosingAll");
                                 // Stands for PowerCutLosingSome. A further Fault value needs its
                                 // own case, since two tests of a suite may not share a name.
                                 default:
                                     return std::string("PowerCutLosingSome");
                             }
                         });

}  // namespace
