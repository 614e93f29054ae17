// The memo file's header: its next-free block never lags the blocks in use, a lagging one is put
// right at the next write, and no block number past 32 bits is ever written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "platform/core/Error.h"
#include "platform/data/Table.h"
#include "store/EntryTable.h"
#include "support/EntryFixture.h"

using namespace testing_support;

namespace {

// Reads only the header: the memo file may be a sparse file of 2 TiB.
std::uint32_t nextFree(const std::string& dbt) {
    unsigned char h[4] = {};
    if (FILE* f = std::fopen(dbt.c_str(), "rb")) {
        if (std::fread(h, 1, 4, f) != 4)
            ADD_FAILURE() << "no memo header";
        std::fclose(f);
    }
    // Little-endian: the bytes FE FF FF FF read as 0xFFFFFFFE. Each byte is widened before its
    // shift, since h[3] << 24 in plain int could run into the sign bit.
    return std::uint32_t(h[0]) | (std::uint32_t(h[1]) << 8) | (std::uint32_t(h[2]) << 16) |
           (std::uint32_t(h[3]) << 24);
}

void setNextFree(const std::string& dbt, std::uint32_t v) {
    // "r+b" overwrites four bytes in place; "wb" would empty the memo file first.
    FILE* f = std::fopen(dbt.c_str(), "r+b");
    ASSERT_TRUE(f);
    unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                          static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    std::fwrite(b, 1, 4, f);
    std::fclose(f);
}

std::uint64_t blocksOf(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    // Rounds a partly filled block up: 1025 bytes count as 3 blocks. Since the header is block 0,
    // the result is also the number of the first block past the end.
    return (static_cast<std::uint64_t>(st.st_size) + 511) / 512;
}

std::vector<std::string> texts(data::Table& t) {
    std::vector<std::string> out;
    for (t.First(); !t.Eof(); t.Next())
        out.push_back(t.FieldByName(QStringLiteral("Text")).Text().toStdString());
    return out;
}

struct LagCase {
    // Becomes part of the test's name, so it must be unique and hold only letters and digits.
    const char* name;
    std::function<std::uint32_t(std::uint32_t end)> lagTo;  // from one past the last block
    std::function<void(data::Table&)> write;
    // How many of the earlier texts write takes away; the appending cases leave it at 0.
    std::size_t deletes = 0;
};

const LagCase kLags[] = {
    {"ToBlockOneThenAppend", [](std::uint32_t) { return 1u; },
     [](data::Table& t) {
         addEntry(t, {QStringLiteral("new"), {}, {}, {}, {}, {}, QStringLiteral("new text")});
     }},
    // Into the middle of a stored text: no other tool's free list starts there.
    {"IntoAStoredTextThenAppend", [](std::uint32_t end) { return end - 2; },
     [](data::Table& t) {
         addEntry(t, {QStringLiteral("new"), {}, {}, {}, {}, {}, QStringLiteral("new text")});
     }},
    {"ToBlockOneThenDelete", [](std::uint32_t) { return 1u; },
     [](data::Table& t) {
         // texts() has run by now and left the cursor past the last record, so it must go back to
         // one that can be deleted.
         t.First();
         t.Delete();
     },
     1},
};

class LaggingMemoHeader : public ::testing::TestWithParam<LagCase> {};

TEST_P(LaggingMemoHeader, IsReportedAndPutRightByTheNextWriteWithoutLosingAText) {
    TempDir dir;
    createEntryTable(dir.path());
    {
        auto t = openEntryTable(dir.path());
        // Four texts of different letters and lengths, each longer than one block, so an
        // overwritten block shows up as a text that no longer matches.
        for (int i = 0; i < 4; ++i)
            addEntry(*t, {QStringLiteral("e%1").arg(i),
                          {},
                          {},
                          {},
                          {},
                          {},
                          QString(900 + i, QLatin1Char('a' + i))});
    }
    const std::string dbt = dir.file("ruva_db.dbt");
    // Measured once the table is closed, and before the header is changed.
    const auto end = static_cast<std::uint32_t>(blocksOf(dbt));
    setNextFree(dbt, GetParam().lagTo(end));
    std::string report;
    EXPECT_EQ(runCheck(dir.path(), &report), 1);
    EXPECT_NE(report.find("FAULT: the memo file's next free block is"), std::string::npos)
        << report;

    auto t = openEntryTable(dir.path());
    const std::vector<std::string> before = texts(*t);
    GetParam().write(*t);
    // A file of 9 blocks uses numbers 0 to 8, so the header must say 9 or more, or a later text
    // would land on a stored one.
    EXPECT_GE(nextFree(dbt), blocksOf(dbt));
    // Every stored text reads back whole (a delete takes one entry away).
    std::vector<std::string> now = texts(*t);
    std::size_t kept = 0;
    // The earlier texts all differ, so each survivor adds one and the appended text adds nothing:
    // 4 after an append, 3 after the delete.
    for (const std::string& s : before) kept += std::count(now.begin(), now.end(), s);
    EXPECT_EQ(kept, GetParam().write == nullptr ? 0 : before.size() - GetParam().deletes);
    t.reset();
    EXPECT_EQ(runCheck(dir.path(), &report), 0) << report;
}

INSTANTIATE_TEST_SUITE_P(Writes, LaggingMemoHeader, ::testing::ValuesIn(kLags),
                         [](const auto& info) { return std::string(info.param.name); });

// A memo file that has reached the last block number its header can hold, as a sparse file.
struct LimitCase {
    const char* name;
    // 64 bits wide, because the length in bytes, fileBlocks * 512, is far past 32 bits.
    std::uint64_t fileBlocks;  // the memo file's length in blocks
    int textBytes;
    bool stored;
};

// With 0xFFFFFFFE blocks, the next text starts at block 0xFFFFFFFE. One block moves the next-free
// number to 0xFFFFFFFF, the largest four bytes hold; two blocks would need 0x100000000. With
// 0xFFFFFFFF blocks, even a one-block text would need that.
const LimitCase kLimits[] = {
    {"LastBlockStillFree", 0xFFFFFFFEull, 100, true},
    {"TextNeedsTwoBlocksButOneIsLeft", 0xFFFFFFFEull, 600, false},
    {"NoBlockLeft", 0xFFFFFFFFull, 100, false},
};

class MemoBlockLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(MemoBlockLimit, ATextPastTheLastBlockNumberIsRefusedAndNothingWritten) {
    const LimitCase& c = GetParam();
    TempDir dir;
    createEntryTable(dir.path());
    {
        auto t = openEntryTable(dir.path());
        addEntry(*t, {QStringLiteral("first"), {}, {}, {}, {}, {}, QStringLiteral("first text")});
    }
    const std::string dbt = dir.file("ruva_db.dbt");
    // Lengthens the file without touching its header, which still holds the small number left by
    // the first entry. Post therefore has to go by the file's length.
    if (::truncate(dbt.c_str(), static_cast<off_t>(c.fileBlocks * 512)) != 0)
        GTEST_SKIP() << "this file system holds no sparse file of 2 TiB";
    auto t = openEntryTable(dir.path());
    // Both are read after the open, so the comparisons below show only what Post changes.
    const std::string dbfBefore = readFile(dir.file("ruva_db.dbf"));
    const std::uint32_t headerBefore = nextFree(dbt);
    t->Insert();
    t->FieldByName(QStringLiteral("Descriptio")).setText(QStringLiteral("second"));
    t->FieldByName(QStringLiteral("Text")).setText(QString(c.textBytes, QLatin1Char('x')));
    if (c.stored) {
        t->Post();
        t->setIndexName(store::kDescriptionIndex);
        ASSERT_TRUE(t->FindKey(QStringLiteral("second")));
        EXPECT_EQ(t->FieldByName(QStringLiteral("Text")).Text().size(), c.textBytes);
        EXPECT_EQ(nextFree(dbt), 0xFFFFFFFFu);
    } else {
        try {
            t->Post();
            // Does not end the test, so the checks below still show what was written.
            ADD_FAILURE() << "stored past the last block number";
        } catch (const plat::DatabaseError& e) {
            EXPECT_NE(std::string(e.what()).find("largest size"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("Nothing was stored"), std::string::npos);
        }
        // The table is compared byte for byte, the memo file only by length and header, as it is
        // too large to read whole.
        EXPECT_EQ(readFile(dir.file("ruva_db.dbf")), dbfBefore);
        EXPECT_EQ(blocksOf(dbt), c.fileBlocks);
        EXPECT_EQ(nextFree(dbt), headerBefore);
        // Drops the refused entry before First() moves the cursor.
        t->Cancel();
    }
    // "first" sorts before "second", so this lands on the first entry whether or not the
    // description index is active.
    t->First();
    EXPECT_EQ(t->FieldByName(QStringLiteral("Text")).Text(), QStringLiteral("first text"));
}

INSTANTIATE_TEST_SUITE_P(Sizes, MemoBlockLimit, ::testing::ValuesIn(kLimits),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
