// The registry that shares one open table per file and mode, and the record cache's view of the
// file after writes of every kind of overlap with what it holds.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "platform/dbase/FileIo.h"
#include "platform/dbase/MemoryFileSystem.h"
#include "platform/dbase/RecordCache.h"
#include "platform/dbase/TableFile.h"

namespace {

// Only open() makes table objects: one built beside the registry would not be shared.
static_assert(
    !std::is_constructible_v<db::TableFile, db::FileSystem&, std::string, const db::OpenOptions&>);

TEST(TableFileRegistry, OneObjectPerFileAndMode) {
    db::MemoryFileSystem fs;
    db::TableFile::create(fs, "T.DBF", {db::FieldDef{"NAME", 'C', 20}});
    ASSERT_FALSE(db::TableFile::isOpenInThisProcess(fs, "T.DBF", false));
    {
        auto a = db::TableFile::open(fs, "T.DBF");
        auto b = db::TableFile::open(fs, "T.DBF");
        db::OpenOptions readOnly;
        readOnly.readOnly = true;
        auto c = db::TableFile::open(fs, "T.DBF", readOnly);
        EXPECT_EQ(a.get(), b.get());
        EXPECT_NE(a.get(), c.get());
        EXPECT_FALSE(c->writable());
        EXPECT_TRUE(db::TableFile::isOpenInThisProcess(fs, "T.DBF", false));
        EXPECT_TRUE(db::TableFile::isOpenInThisProcess(fs, "T.DBF", true));
        // A write through one holder is what every other holder reads.
        const std::uint32_t recno = a->append(" Ada", {});
        std::string raw;
        ASSERT_TRUE(b->readRecord(recno, raw));
        EXPECT_EQ(raw.substr(1, 3), "Ada");
    }
    EXPECT_FALSE(db::TableFile::isOpenInThisProcess(fs, "T.DBF", false));
    EXPECT_FALSE(db::TableFile::isOpenInThisProcess(fs, "T.DBF", true));
}

TEST(RecordCache, ReadsWhatTheFileHoldsAfterEveryWrite) {
    // Writes through the cache's own notice, from one inside a cached page to ones that cover
    // its edges or miss it, then reads across the same bytes.
    struct Case {
        const char* what;
        std::uint64_t at;
        std::size_t length;
    };
    const Case cases[] = {
        {"inside the cached pages", 100, 10},
        {"over the start of the cached pages", 4096 * 2 - 5, 10},
        {"over the end of the cached pages", 4096 * 4 - 5, 10},
        {"beyond them", 4096 * 6, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        db::MemoryFileSystem fs;
        auto f = fs.open("F", db::OpenMode::CreateNew);
        std::string bytes(4096 * 8, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
        f->writeAt(0, bytes.data(), bytes.size());

        db::RecordCache cache;
        // Lookups at spread places (not a scan): each holds only the pages around it.
        ASSERT_NE(cache.read(*f, 4096 * 2 + 10, 20), nullptr);
        ASSERT_NE(cache.read(*f, 4096 * 3 + 10, 20), nullptr);
        ASSERT_NE(cache.read(*f, 100, 20), nullptr);

        const std::string written(c.length, '#');
        f->writeAt(c.at, written.data(), written.size());
        cache.wrote(c.at, written);
        bytes.replace(c.at, c.length, written);

        // Within each cached part (its first and last bytes among them), and around the write.
        for (std::uint64_t from :
             {std::uint64_t(0), std::uint64_t(4096 * 2), std::uint64_t(4096 * 4 - 64), c.at - 8}) {
            const char* got = cache.read(*f, from, 64);
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(std::string(got, 64), bytes.substr(from, 64)) << "from " << from;
        }
    }
}

TEST(RecordCache, ScanReadsAheadAndStopsAtTheEnd) {
    db::MemoryFileSystem fs;
    auto f = fs.open("F", db::OpenMode::CreateNew);
    const std::string bytes(200 * 1000, 'x');
    f->writeAt(0, bytes.data(), bytes.size());
    db::RecordCache cache;
    std::uint64_t off = 0;
    for (; off + 100 <= bytes.size(); off += 100) ASSERT_NE(cache.read(*f, off, 100), nullptr);
    // Past the end, or only partly there: nothing.
    EXPECT_EQ(cache.read(*f, off, 100), nullptr);
    EXPECT_EQ(cache.read(*f, bytes.size() + 1000, 10), nullptr);
}

}  // namespace
