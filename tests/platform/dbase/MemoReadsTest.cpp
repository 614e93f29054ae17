// How much of the memo file a blob read costs: a lookup (the entry a keystroke shows) reads the
// pages that hold its blob and no long run ahead, while a scan in file order still reads far
// ahead in few calls; either way every blob comes back whole.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/dbase/Memo.h"
#include "platform/dbase/MemoryFileSystem.h"
#include "support/ForwardingFile.h"

using namespace testing_support;

namespace {

struct ReadCount {
    std::uint64_t bytes = 0;
    int calls = 0;
};

class CountingFile final : public ForwardingFile {
  public:
    CountingFile(std::unique_ptr<db::File> inner, ReadCount& count)
        : ForwardingFile(std::move(inner)), m_count(count) {}
    std::size_t readAt(std::uint64_t off, void* buf, std::size_t n) override {
        m_count.bytes += n;
        ++m_count.calls;
        return inner().readAt(off, buf, n);
    }

  private:
    ReadCount& m_count;
};

// The files of a memory file system, their reads counted.
class CountingFileSystem final : public db::FileSystem {
  public:
    ReadCount count;
    std::unique_ptr<db::File> open(const std::string& p, db::OpenMode m) override {
        return std::make_unique<CountingFile>(m_inner.open(p, m), count);
    }
    bool exists(const std::string& p) override { return m_inner.exists(p); }
    db::FileStamp stampOf(const std::string& p) override { return m_inner.stampOf(p); }
    void rename(const std::string& a, const std::string& b) override { m_inner.rename(a, b); }
    bool renameNoReplace(const std::string& a, const std::string& b) override {
        return m_inner.renameNoReplace(a, b);
    }
    std::string canonical(const std::string& p) override { return m_inner.canonical(p); }
    void remove(const std::string& p) override { m_inner.remove(p); }
    std::vector<std::string> list(const std::string& d) override { return m_inner.list(d); }
    void syncDir(const std::string& d) override { m_inner.syncDir(d); }

  private:
    db::MemoryFileSystem m_inner;
};

constexpr std::uint64_t kPage = 4096;

struct Stored {
    std::uint32_t block;
    std::string data;
};

// Blobs of every size a text has (a byte, a line, a page and more, across page ends), and one
// long one, in the order they were appended.
std::vector<Stored> fill(CountingFileSystem& fs, const std::string& path) {
    auto memo = db::MemoFile::create(fs, path, "T");
    std::mt19937 rng(7);
    std::vector<Stored> out;
    for (int i = 0; i < 400; ++i) {
        std::size_t len = i == 200 ? 300 * 1024 : 1 + rng() % (i % 7 == 0 ? 9000 : 2000);
        std::string data(len, '\0');
        for (char& c : data) c = static_cast<char>('a' + rng() % 26);
        out.push_back({memo->append(data), data});
    }
    return out;
}

TEST(MemoReads, ALookupReadsThePagesOfItsBlobAndAScanReadsFarAhead) {
    CountingFileSystem fs;
    const std::string path = "/t/ruva_db.dbt";
    const std::vector<Stored> blobs = fill(fs, path);

    // Lookups, last blob first, so that none follows the one before in the file: each costs
    // about its blob's own pages.
    {
        auto memo = db::MemoFile::open(fs, path, true, false);
        for (std::size_t i = blobs.size(); i-- > 0;) {
            const ReadCount before = fs.count;
            ASSERT_EQ(memo->read(blobs[i].block), blobs[i].data) << "blob " << i;
            const std::uint64_t read = fs.count.bytes - before.bytes;
            EXPECT_LE(read, blobs[i].data.size() + 3 * kPage)
                << "blob " << i << " of " << blobs[i].data.size() << " bytes";
        }
    }
    // A scan in file order: whole blobs, with far fewer reads than blobs.
    {
        auto memo = db::MemoFile::open(fs, path, true, false);
        const ReadCount before = fs.count;
        for (std::size_t i = 0; i < blobs.size(); ++i)
            ASSERT_EQ(memo->read(blobs[i].block), blobs[i].data) << "blob " << i;
        EXPECT_LT(fs.count.calls - before.calls, static_cast<int>(blobs.size() / 20));
    }
}

}  // namespace
