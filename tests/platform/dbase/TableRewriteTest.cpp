// Whole-table rewrites: the dBASE III memo upgrade keeps every text whole and leaves only the
// dBASE IV blocks the table points to; a rewrite failed or killed at any write leaves the old
// table or the new one whole; another program's open table is never rewritten under it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "platform/core/Error.h"
#include "platform/dbase/Dbf.h"
#include "platform/dbase/FileIo.h"
#include "platform/dbase/TableFile.h"
#include "platform/dbase/TableRewrite.h"
#include "support/FaultyFileSystem.h"
#include "support/ForeignTables.h"
#include "support/PowerCutFileSystem.h"
#include "support/TempDir.h"

using namespace testing_support;

namespace {

namespace fsys = std::filesystem;

// A memo as a dBASE III writer leaves it: the bytes written into its blocks (end marks
// included, as the writer put them), and the text the upgrade must keep.
struct ThreeMemo {
    const char* name;
    std::string written;
    std::string text;
};

std::string block(std::string bytes) {
    bytes.resize((bytes.size() + 511) / 512 * 512, '\0');
    return bytes;
}

const std::string kLong = std::string(700, 'L') + "\x1a" + std::string(300, 'M');

const std::vector<ThreeMemo> kMemos = {
    {"LoneEndMarkInside",
     "Before the byte\x1a"
     "after the byte\x1a\x1a",
     "Before the byte\x1a"
     "after the byte"},
    {"Plain", "plain text\r\nsecond line\x1a\x1a", "plain text\r\nsecond line"},
    {"SpansBlocksWithLoneMark", kLong + "\x1a\x1a", kLong},
    // A writer that ends with one 0x1A: the 1A 1A of the next memo is not this one's end.
    {"SingleEndMark", "single end\x1a", "single end"},
    {"LoneMarkAndSingleEnd", "x\x1ay\x1a", "x"},
    {"EndsAtBlockEdge", std::string(510, 'E') + "\x1a\x1a", std::string(510, 'E')},
};

// Writes a dBASE III table (NAME C10, NOTE M) with one record per memo, the second deleted,
// and the memo file with each memo in its own blocks. The last memo of the file has no padding.
void writeThreeTable(const std::string& dir, const std::vector<ThreeMemo>& memos) {
    db::DbfHeader h;
    h.version = 0x83;
    h.languageDriver = 0;
    h.fields = {db::FieldDef{"NAME", 'C', 10}, db::FieldDef{"NOTE", 'M', 10}};
    db::layoutFields(h);
    db::stampToday(h);
    h.recordCount = static_cast<std::uint32_t>(memos.size() + 1);
    std::string memo = block(std::string("\x00\x00\x00\x00", 4));
    std::string records;
    for (std::size_t i = 0; i <= memos.size(); ++i) {
        std::string raw(h.recordLength, ' ');
        if (i == 1)
            raw[0] = '*';
        const std::string name = "rec" + std::to_string(i);
        raw.replace(1, name.size(), name);
        if (i < memos.size()) {
            const std::uint32_t b = static_cast<std::uint32_t>(memo.size() / 512);
            raw.replace(h.fields[1].offset, 10, db::blockPointerText(b));
            memo += i + 1 == memos.size() ? memos[i].written : block(memos[i].written);
        }
        records += raw;
    }
    const std::uint32_t next = static_cast<std::uint32_t>((memo.size() + 511) / 512);
    for (int k = 0; k < 4; ++k) memo[k] = static_cast<char>((next >> (8 * k)) & 0xFF);
    writeFile(dir + "/OLD.DBF", db::serializeDbfHeader(h) + records + "\x1a");
    writeFile(dir + "/OLD.DBT", memo);
}

std::vector<std::string> notes(const std::string& path, bool* dbase3 = nullptr) {
    auto t = db::TableFile::open(db::FileSystem::real(), path);
    if (dbase3)
        *dbase3 = t->header().dbase3Memo();
    std::vector<std::string> out;
    std::string raw;
    const int note = t->header().fieldIndex("NOTE");
    for (std::uint32_t r = 1; t->readRecord(r, raw); ++r) out.push_back(t->readBlob(note, raw));
    return out;
}

std::vector<std::string> texts(const std::vector<ThreeMemo>& memos) {
    std::vector<std::string> out;
    for (const auto& m : memos) out.push_back(m.text);
    out.emplace_back();  // the record without a memo
    return out;
}

void addSound(db::FileSystem& fs, const std::string& path) {
    db::TableFile::addFields(fs, path, {db::FieldDef{"SOUND", 'B', 10}});
}

unsigned modeOf(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

std::set<std::string> namesIn(const std::string& dir) {
    std::set<std::string> out;
    for (const auto& e : fsys::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
}

TEST(DbaseThreeUpgrade, KeepsEveryTextWholeAndLeavesOnlyTheNewBlocks) {
    TempDir dir;
    writeThreeTable(dir.path(), kMemos);
    const std::string path = dir.file("OLD.DBF");
    std::vector<std::string> before;
    {
        bool three = false;
        before = notes(path, &three);
        ASSERT_TRUE(three);
    }
    addSound(db::FileSystem::real(), path);

    bool three = true;
    const std::vector<std::string> after = notes(path, &three);
    EXPECT_FALSE(three) << "the table names the dBASE IV memo layout";
    const std::vector<std::string> wanted = texts(kMemos);
    ASSERT_EQ(after.size(), wanted.size());
    std::uint64_t blocks = 1;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        SCOPED_TRACE(i < kMemos.size() ? kMemos[i].name : "no memo");
        EXPECT_EQ(after[i], wanted[i]);
        EXPECT_GE(after[i].size(), before[i].size()) << "a text got shorter";
        if (!wanted[i].empty())
            blocks += (wanted[i].size() + 8 + 511) / 512;
    }
    const std::string memo = readFile(dir.file("OLD.DBT"));
    EXPECT_EQ(memo.size(), blocks * 512) << "the memo holds more than the blocks pointed to";
    ASSERT_GT(memo.size(), 520u);
    EXPECT_EQ(memo.substr(512, 4), std::string("\xff\xff\x08\x00", 4))
        << "block 1 is not in the dBASE IV layout (readers decide the layout from it)";
    EXPECT_EQ(memo.find(std::string(kMemos[0].written)), std::string::npos) << "a dead copy";
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(modeOf(dir.file("OLD.DBT")), 0600u);
    EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"OLD.DBF", "OLD.DBT"}));
    EXPECT_TRUE(db::TableFile::open(db::FileSystem::real(), path)->check().empty());
}

// Before any upgrade (a table opened read-only, the checking tool's export), each memo reads as
// the upgrade keeps it, also after this program appended a memo behind one that ends at a single
// 0x1A.
TEST(DbaseThreeMemos, ReadInPlaceAsTheUpgradeReadsThem) {
    std::vector<ThreeMemo> memos = kMemos;
    std::swap(memos[4], memos[5]);
    ASSERT_STREQ(memos.back().name, "LoneMarkAndSingleEnd");
    TempDir dir;
    writeThreeTable(dir.path(), memos);
    const std::string path = dir.file("OLD.DBF");
    db::OpenOptions ro;
    ro.readOnly = true;
    auto readAll = [&](db::TableFile& t) {
        std::vector<std::string> out;
        std::string raw;
        const int note = t.header().fieldIndex("NOTE");
        for (std::uint32_t r = 1; t.readRecord(r, raw); ++r) out.push_back(t.readBlob(note, raw));
        return out;
    };
    {
        auto t = db::TableFile::open(db::FileSystem::real(), path, ro);
        ASSERT_TRUE(t->header().dbase3Memo());
        EXPECT_EQ(readAll(*t), texts(memos));
    }
    auto t = db::TableFile::open(db::FileSystem::real(), path);
    ASSERT_TRUE(t->header().dbase3Memo());
    EXPECT_EQ(readAll(*t), texts(memos));
    // A record appended here points to a block past the others: the memo before it still ends
    // at its own mark, and the new one reads back whole.
    std::string raw(t->header().recordLength, ' ');
    raw.replace(1, 3, "new");
    const std::string added =
        "added\x1a"
        "later";
    t->append(raw, {db::BlobWrite{t->header().fieldIndex("NOTE"), added}});
    std::vector<std::string> wanted = texts(memos);
    wanted.push_back(added);
    EXPECT_EQ(readAll(*t), wanted);
}

TEST(DbaseThreeUpgrade, TheDbaseThreePlusFixtureKeepsItsMemos) {
    RUVA_SKIP_WITHOUT_FOREIGN_TABLE("tdbf/DBASE3+.dbf");
    TempDir dir;
    copyFiles(testing_support::foreignTable("tdbf"), dir.path(), "DBASE3+");
    const std::string path = dir.file("DBASE3+.dbf");
    auto read = [&] {
        auto t = db::TableFile::open(db::FileSystem::real(), path);
        std::vector<std::string> out;
        std::string raw;
        for (std::uint32_t r = 1; t->readRecord(r, raw); ++r) out.push_back(t->readBlob(4, raw));
        return out;
    };
    const std::vector<std::string> before = read();
    ASSERT_EQ(before.size(), 3u);
    addSound(db::FileSystem::real(), path);
    EXPECT_EQ(read(), before);
    const std::string memo = readFile(dir.file("DBASE3+.DBT"));
    EXPECT_EQ(memo.substr(512, 4), std::string("\xff\xff\x08\x00", 4));
    EXPECT_EQ(memo.find("\x1a\x1a"), std::string::npos) << "a dBASE III block is left";
    EXPECT_TRUE(db::TableFile::open(db::FileSystem::real(), path)->check().empty());
}

// Every write, rename and removal of the upgrade failing in turn (nothing reaching the disk
// after it, as when the program is killed): the next open finds the old table or the new one,
// every text whole, and nothing of the rewrite lying about.
TEST(DbaseThreeUpgrade, FailingAtAnyWriteLeavesTheOldOrTheNewTableWhole) {
    const std::vector<std::string> wanted = texts(kMemos);
    TempDir original;
    writeThreeTable(original.path(), kMemos);
    const std::string oldTable = readFile(original.file("OLD.DBF"));
    const std::string oldMemo = readFile(original.file("OLD.DBT"));
    bool sawOld = false, sawNew = false, sawNote = false;
    for (int failAt = 0;; ++failAt) {
        SCOPED_TRACE("failing at write " + std::to_string(failAt));
        TempDir dir;
        writeThreeTable(dir.path(), kMemos);
        const std::string path = dir.file("OLD.DBF");
        FaultyFileSystem fs(failAt);
        bool threw = false;
        try {
            addSound(fs, path);
        } catch (const plat::Error&) {
            threw = true;
        }
        const bool noted = fsys::exists(path + ".swap");
        if (noted) {
            sawNote = true;
            db::OpenOptions ro;
            ro.readOnly = true;
            EXPECT_THROW(db::TableFile::open(db::FileSystem::real(), path, ro), plat::DatabaseError)
                << "a read-only open cannot finish the swap and must not read half of it";
        }
        bool three = false;
        const std::vector<std::string> read = notes(path, &three);
        if (three) {
            sawOld = true;
            EXPECT_FALSE(noted || !threw) << "the swap was committed";
            EXPECT_EQ(readFile(path), oldTable);
            EXPECT_EQ(readFile(dir.file("OLD.DBT")), oldMemo);
        } else {
            sawNew = true;
            EXPECT_EQ(read, wanted);
        }
        EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"OLD.DBF", "OLD.DBT"}));
        if (!threw)
            break;
        ASSERT_LT(failAt, 200);
    }
    EXPECT_TRUE(sawOld && sawNew && sawNote);
}

// A power cut at each sync point of the upgrade, the writes not synced by then thrown away (all
// of them, or a random part): the next open finds the old table untouched or the new one whole,
// and once the upgrade has returned, the new one.
TEST(DbaseThreeUpgrade, APowerCutAtAnySyncPointLeavesTheOldOrTheNewTableWhole) {
    const std::vector<std::string> wanted = texts(kMemos);
    TempDir original;
    writeThreeTable(original.path(), kMemos);
    const std::string oldTable = readFile(original.file("OLD.DBF"));
    const std::string oldMemo = readFile(original.file("OLD.DBT"));
    using Lost = PowerCutFileSystem::Lost;
    for (const auto& [lost, seed] :
         {std::pair{Lost::Everything, 0u}, std::pair{Lost::RandomPart, 1u},
          std::pair{Lost::RandomPart, 2u}, std::pair{Lost::RandomPart, 3u}}) {
        for (int cutAt = 0;; ++cutAt) {
            SCOPED_TRACE("power cut at sync " + std::to_string(cutAt) + ", seed " +
                         std::to_string(seed));
            TempDir dir;
            writeThreeTable(dir.path(), kMemos);
            const std::string path = dir.file("OLD.DBF");
            bool returned = false;
            {
                PowerCutFileSystem fs(cutAt, lost, seed + 100 * cutAt);
                try {
                    addSound(fs, path);
                    returned = true;
                    fs.cutNow();
                } catch (const plat::Error&) {
                    ASSERT_TRUE(fs.cut()) << "failed without a power cut";
                }
            }
            bool three = false;
            const std::vector<std::string> read = notes(path, &three);
            if (three) {
                EXPECT_FALSE(returned) << "the upgrade had returned";
                EXPECT_EQ(readFile(path), oldTable);
                EXPECT_EQ(readFile(dir.file("OLD.DBT")), oldMemo);
            } else {
                EXPECT_EQ(read, wanted);
                EXPECT_TRUE(db::TableFile::open(db::FileSystem::real(), path)->check().empty());
            }
            EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"OLD.DBF", "OLD.DBT"}));
            if (returned)
                break;
            ASSERT_LT(cutAt, 100);
        }
    }
}

// Another program with the table open (the window program, idle) or a table object of this
// process: the rewrite refuses and the table stays as it was.
TEST(TableRewriteRefusal, WhileTheTableIsOpenElsewhere) {
    TempDir dir;
    writeThreeTable(dir.path(), kMemos);
    const std::string path = dir.file("OLD.DBF");
    const std::string before = readFile(path);
    {
        auto open = db::TableFile::open(db::FileSystem::real(), path);
        try {
            addSound(db::FileSystem::real(), path);
            ADD_FAILURE() << "rewritten while open in this process";
        } catch (const plat::DatabaseError& e) {
            EXPECT_NE(std::string(e.what()).find("in use"), std::string::npos) << e.what();
        }
    }
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        auto t = db::TableFile::open(db::FileSystem::real(), path);
        ::write(ready[1], "x", 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    try {
        addSound(db::FileSystem::real(), path);
        ADD_FAILURE() << "rewritten while another program had it open";
    } catch (const plat::DatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("another program is using it"), std::string::npos)
            << e.what();
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    EXPECT_EQ(readFile(path), before);
    EXPECT_NO_THROW(addSound(db::FileSystem::real(), path)) << "once the other program is gone";
}

}  // namespace
