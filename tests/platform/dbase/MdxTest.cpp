// The production index: file layout, B-tree maintenance against a model, files of other tools,
// damaged files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <tuple>

#include "platform/core/Error.h"
#include "platform/dbase/LanguageDriver.h"
#include "platform/dbase/Mdx.h"
#include "support/ForeignTables.h"
#include "support/TempDir.h"

using db::IndexEntry;
using db::MdxFile;
using db::TagSpec;
using testing_support::TempDir;

namespace {

db::FileSystem& fs() {
    return db::FileSystem::real();
}

// The path leads to shared test data, so tests open it read-only; those that change an index copy
// its files into a TempDir first.
std::string fixture(const std::string& rel) {
    return testing_support::foreignTable(rel);
}

// The casts keep a byte of 0x80 or more from sign-extending where char is signed. Low byte first:
// 2C 01 gives 0x2C + (1 << 8) = 300. The caller makes sure that off + 1 lies inside the string.
std::uint32_t u16(const std::string& b, std::size_t off) {
    return std::uint8_t(b[off]) | (std::uint32_t(std::uint8_t(b[off + 1])) << 8);
}
std::uint32_t u32(const std::string& b, std::size_t off) {
    return u16(b, off) | (u16(b, off + 2) << 16);
}
// Stores the low byte first, the order u32() reads back, so 300 becomes 2C 01 00 00. It overwrites
// bytes in place and does not grow the string.
void put32(std::string& b, std::size_t off, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[off + i] = static_cast<char>(v >> (8 * i));
}

// insert() takes only keys of the tag's exact length, so test keys are filled up with blanks. A
// string longer than n would be cut.
std::string pad(const std::string& s, std::size_t n) {
    std::string r = s;
    r.resize(n, ' ');
    return r;
}

// The ruva table's six tags.
std::vector<TagSpec> ruvaTags() {
    // Each entry gives name, expression, type and key length. The position in the vector becomes
    // the tag number, so KEY3INDEX is tag 3; the layout test relies on this order.
    std::vector<TagSpec> t{{"DESCRIPTIO", "DESCRIPTIO", 'C', 40}};
    for (int i = 1; i <= 5; ++i) {
        std::string n = "KEY" + std::to_string(i);
        t.push_back({n + "INDEX", n, 'C', 20});
    }
    return t;
}

// Collation order of two keys under a language driver.
int collate(std::uint8_t ldid, const std::string& a, const std::string& b) {
    // Only the shorter length is compared, so a key equals every key that starts with it: "D"
    // against "DA  " gives 0. The models hold keys of one length per tag, so this does not merge
    // different keys there.
    return db::Collation::forLanguageDriver(ldid).compare(
        reinterpret_cast<const std::uint8_t*>(a.data()),
        reinterpret_cast<const std::uint8_t*>(b.data()), std::min(a.size(), b.size()));
}

// What a tag should hold, in the tag's order: key through the collation, then record number.
struct EntryLess {
    // Both sides of a comparison must use the driver the tag was created with, so tests on 0x58 or
    // 0 pass it explicitly. The default 0x57 is plain byte order.
    std::uint8_t ldid = 0x57;
    bool operator()(const std::pair<std::string, std::uint32_t>& a,
                    const std::pair<std::string, std::uint32_t>& b) const {
        // The record number breaks ties, so equal keys of different records stay separate and in
        // record order, while a pair inserted twice is held once. The tag treats a repeated insert
        // of a pair the same way.
        int c = collate(ldid, a.first, b.first);
        return c != 0 ? c < 0 : a.second < b.second;
    }
};
using Model = std::set<std::pair<std::string, std::uint32_t>, EntryLess>;

std::vector<IndexEntry> modelEntries(const Model& m) {
    std::vector<IndexEntry> v;
    for (const auto& [k, r] : m) v.push_back({k, r});
    return v;
}

// An ASSERT in a helper leaves only the helper: the test is marked failed but its body runs on.
// The size check comes first so that the loop cannot index past the end of want.
void expectSameEntries(const std::vector<IndexEntry>& got, const std::vector<IndexEntry>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i].key, want[i].key) << "at " << i;
        ASSERT_EQ(got[i].recno, want[i].recno) << "at " << i;
    }
}

std::optional<IndexEntry> modelSeek(const Model& m, const std::string& k, std::uint32_t r) {
    // The first pair not below (k, r). With B/1, B/2 and D/3 held, asking for B/2 gives B/2
    // itself, and asking for B/3 moves on to D/3.
    auto it = m.lower_bound({k, r});
    if (it == m.end())
        return std::nullopt;
    return IndexEntry{it->first, it->second};
}
std::optional<IndexEntry> modelSeekBefore(const Model& m, const std::string& k, std::uint32_t r) {
    // Finds the same position as modelSeek() and steps back one, which gives the last pair
    // strictly below (k, r). At begin() there is nothing lower, and the check has to come before
    // the decrement.
    auto it = m.lower_bound({k, r});
    if (it == m.begin())
        return std::nullopt;
    --it;
    return IndexEntry{it->first, it->second};
}

void expectSameHit(const std::optional<IndexEntry>& got, const std::optional<IndexEntry>& want,
                   const std::string& what) {
    // Once both sides agree on having a value, testing got alone is enough to read want as well.
    ASSERT_EQ(got.has_value(), want.has_value()) << what;
    if (got) {
        EXPECT_EQ(got->key, want->key) << what;
        EXPECT_EQ(got->recno, want->recno) << what;
    }
}

// Levels of a tag's tree, read straight from the file (1 = the root is a leaf).
int depthOf(const std::string& path, int tag) {
    // The file is read directly, not through MdxFile. Tests call this while their handle is still
    // open, so it also relies on changes having reached the file by the time insert(), remove() or
    // load() returns.
    std::string b = testing_support::readFile(path);
    // Table entries are 32 bytes from offset 544 and start with the block number of the tag
    // header. In a new file tag 0 has block 4, so its header is at 4 * 512 = 2048.
    std::uint32_t th = u32(b, 544 + 32 * tag) * 512;
    std::uint32_t item = u16(b, th + 18);
    std::uint32_t page = u32(b, th);
    // The limit ends the walk if damaged links form a loop; the result is then -1, which fails the
    // depth checks.
    for (int d = 1; d < 40; ++d) {
        std::size_t node = std::size_t(page) * 512;
        std::uint32_t n = u32(b, node);
        // A node holds a key count, a second word, then n items of a 4-byte number and a key. A
        // branch has one child more than it has keys, and that last child's block sits in the word
        // after the items. In a leaf this word is 0, also in an empty root, where n is 0.
        std::uint32_t trailing = u32(b, node + 8 + n * item);
        if (trailing == 0)
            return d;
        // Following the first child is enough, as the leaves of a B-tree lie at one depth.
        page = u32(b, node + 8);
    }
    return -1;
}

void expectOrdered(const std::vector<IndexEntry>& v, std::uint8_t ldid, const std::string& what) {
    // The order is strict: the same key and record twice in a row fails too. Lists of no or one
    // entry pass.
    for (std::size_t i = 1; i < v.size(); ++i) {
        int c = collate(ldid, v[i - 1].key, v[i].key);
        ASSERT_TRUE(c < 0 || (c == 0 && v[i - 1].recno < v[i].recno))
            << what << ": entry " << i << " '" << v[i].key << "' #" << v[i].recno;
    }
}

// Records of a DBF: (field bytes, recno, deleted) for one character field.
struct DbfRow {
    // The raw field bytes with their trailing blanks, so they compare directly with index keys.
    std::string value;
    // Counted from 1, as in the index.
    std::uint32_t recno;
    bool deleted;
};
std::vector<DbfRow> dbfColumn(const std::string& path, const std::string& field) {
    std::string b = testing_support::readFile(path);
    std::uint32_t count = u32(b, 4), headerLen = u16(b, 8), recLen = u16(b, 10);
    // Offset 0 of a record is its deletion mark, so the first field starts at 1. With a field of
    // 10 bytes in front, the next one starts at 11.
    std::uint32_t off = 1, len = 0;
    // Field descriptors are 32 bytes each and end at a 0x0D byte; the bound on headerLen stops the
    // loop when that byte is absent.
    for (std::size_t d = 32; d + 32 <= headerLen && b[d] != 0x0D; d += 32) {
        // The name is padded with zero bytes to 11; going through c_str() cuts it at the first one
        // so that it can equal field.
        std::string name = b.substr(d, 11).c_str();
        std::uint32_t flen = std::uint8_t(b[d + 16]);
        if (name == field) {
            len = flen;
            break;
        }
        off += flen;
    }
    std::vector<DbfRow> rows;
    // An unknown field leaves len at 0 and gives no rows, which the callers notice as a mismatch
    // or a missing record.
    for (std::uint32_t r = 0; r < count && len > 0; ++r) {
        std::size_t at = headerLen + std::size_t(r) * recLen;
        // The record count comes from the header, so a file shorter than it claims yields only its
        // whole records.
        if (at + recLen > b.size())
            break;
        rows.push_back({b.substr(at + off, len), r + 1, b[at] == '*'});
    }
    return rows;
}

// ------------------------------------------------------------------------ layout of a new file

TEST(MdxCreate, NewFileHasTheDbaseLayout) {
    TempDir dir;
    std::string path = dir.file("RUVA_DB.MDX");
    auto mdx = MdxFile::create(fs(), path, "RUVA_DB", 0x57, ruvaTags());
    ASSERT_EQ(mdx->tagCount(), 6);
    EXPECT_EQ(mdx->languageDriver(), 0x57);
    // Tag lookup ignores case, and tags are numbered from 0 in the order they were given to
    // create().
    EXPECT_EQ(mdx->findTag("key3index"), 3);
    EXPECT_EQ(mdx->findTag("NOPE"), -1);
    EXPECT_EQ(mdx->tag(1).expression, "KEY1");
    EXPECT_EQ(mdx->tag(0).keyLength, 40);

    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // A new index is readable and writable by its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    std::string b = testing_support::readFile(path);
    // The file header and tag table take 2048 bytes, and each of the six tags adds a 1024-byte
    // header and a 1024-byte empty root: 2048 + 6 * 2048 = 14336.
    ASSERT_EQ(b.size(), 14336u);
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // The date is three raw bytes, with the year counted from 1900 as tm_year does, so 2024 would
    // be stored as 124.
    const std::string date{char(tm.tm_year), char(tm.tm_mon + 1), char(tm.tm_mday)};

    struct Byte {
        std::size_t off;
        unsigned value;
    };
    // File header.
    for (Byte x : std::vector<Byte>{{0, 2},
                                    {20, 2},
                                    {21, 0},
                                    {22, 0},
                                    {23, 4},
                                    {24, 1},
                                    {25, 0x30},
                                    {26, 0x20},
                                    {27, 0},
                                    {28, 6},
                                    {29, 0},
                                    {30, 0},
                                    {31, 0x57},
                                    {32, 28},
                                    {36, 0},
                                    {40, 0},
                                    {529, 1}})
        EXPECT_EQ(std::uint8_t(b[x.off]), x.value) << "header byte " << x.off;
    EXPECT_EQ(b.substr(1, 3), date);
    EXPECT_EQ(b.substr(44, 3), date);
    EXPECT_EQ(b.substr(4, 16), std::string("RUVA_DB") + std::string(9, '\0'));
    EXPECT_EQ(b.substr(64, db::kMdxNoteSize), std::string(db::kMdxNoteSize, '\0'));
    // The note of a new file reads back as zero bytes of the full size, not as an empty string.
    EXPECT_EQ(mdx->readNote(), std::string(db::kMdxNoteSize, '\0'));

    // Tag table and tag headers.
    const char* names[] = {"DESCRIPTIO", "KEY1INDEX", "KEY2INDEX",
                           "KEY3INDEX",  "KEY4INDEX", "KEY5INDEX"};
    for (int i = 0; i < 6; ++i) {
        std::size_t e = 544 + 32 * i;
        // A tag takes four blocks of 512 bytes, two for its header and two for its root, and the
        // first four blocks belong to the file: tag 0 starts at block 4, tag 1 at 8.
        std::uint32_t page = 4 + 4 * i;
        EXPECT_EQ(u32(b, e), page);
        std::string name = names[i];
        name.resize(11, '\0');
        EXPECT_EQ(b.substr(e + 4, 11), name);
        EXPECT_EQ(std::uint8_t(b[e + 15]), 0x10);
        EXPECT_EQ(std::uint8_t(b[e + 16]), 0) << "left of tag " << i;
        // Links count tags from 1, with 0 for none. The names are given in ascending order, so
        // each one hangs to the right of the one before: tag 0 points right to 2, which is
        // KEY1INDEX, whose parent link is 1.
        EXPECT_EQ(std::uint8_t(b[e + 17]), i < 5 ? i + 2 : 0) << "right of tag " << i;
        EXPECT_EQ(std::uint8_t(b[e + 18]), i) << "parent of tag " << i;
        EXPECT_EQ(std::uint8_t(b[e + 19]), 2);
        EXPECT_EQ(b[e + 20], 'C');

        std::size_t h = page * 512;
        // An item is a 4-byte number plus the key. A 1024-byte node also needs 8 bytes in front
        // and a 4-byte trailing word, which leaves 1012: 1012 / 44 = 23 keys of 40 bytes, and 1012
        // / 24 = 42 keys of 20 bytes.
        std::uint32_t keyLen = i == 0 ? 40 : 20, item = i == 0 ? 44 : 24, max = i == 0 ? 23 : 42;
        EXPECT_EQ(u32(b, h), page + 2);
        EXPECT_EQ(u32(b, h + 4), 2u);
        EXPECT_EQ(std::uint8_t(b[h + 8]), 0x10);
        EXPECT_EQ(b[h + 9], 'C');
        EXPECT_EQ(std::uint8_t(b[h + 10]), 0);
        EXPECT_EQ(std::uint8_t(b[h + 11]), 0x57);
        EXPECT_EQ(u16(b, h + 12), keyLen);
        EXPECT_EQ(u16(b, h + 14), max);
        EXPECT_EQ(u16(b, h + 16), 0u);
        EXPECT_EQ(u16(b, h + 18), item);
        EXPECT_EQ(std::uint8_t(b[h + 20]), 1);
        EXPECT_EQ(std::string(b.c_str() + h + 24),
                  i == 0 ? "DESCRIPTIO" : "KEY" + std::to_string(i));
        EXPECT_EQ(std::uint8_t(b[h + 246]), 0);
        // First and last leaf. While the tag is empty both name the root, which is itself the only
        // leaf.
        EXPECT_EQ(u32(b, h + 248), page + 2);
        EXPECT_EQ(u32(b, h + 252), page + 2);
        EXPECT_EQ(b.substr(h + 257, 3), date);
        EXPECT_EQ(std::uint8_t(b[h + 480]), 1);
        EXPECT_EQ(b.substr(h + 1024, 1024), std::string(1024, '\0')) << "root of tag " << i;

        EXPECT_EQ(mdx->verify(i), "");
        EXPECT_FALSE(mdx->first(i));
        EXPECT_FALSE(mdx->last(i));
        // An empty tag has to answer each lookup with nothing, even for the empty key, which in a
        // filled tag seeks its first entry.
        EXPECT_FALSE(mdx->seek(i, "", 0));
        EXPECT_FALSE(mdx->seekBefore(i, "", 0xFFFFFFFF));
    }
    // create() refuses a path that already exists instead of replacing the file.
    EXPECT_THROW(MdxFile::create(fs(), path, "RUVA_DB", 0x57, ruvaTags()), plat::Error);
}

TEST(MdxCreate, TagNamesFormASearchTreeAndAddTagExtendsIt) {
    TempDir dir;
    std::string path = dir.file("T.MDX");
    auto mdx = MdxFile::create(fs(), path, "T", 0x57, {{"M", "M", 'C', 5}, {"B", "B", 'C', 5}});
    EXPECT_EQ(mdx->addTag({"Z", "Z", 'C', 7}), 2);
    // Tag names are stored in upper case: this one reads back as "A" after reopening.
    EXPECT_EQ(mdx->addTag({"a", "A", 'C', 3}), 3);
    // The three refusals cover a name already present, a name too long for the table and a key
    // type other than character. None may leave a half-added tag behind: the count read back below
    // is still 4.
    EXPECT_THROW(mdx->addTag({"M", "M", 'C', 5}), plat::DatabaseError);
    EXPECT_THROW(mdx->addTag({"TOO_LONG_NAME", "X", 'C', 5}), plat::DatabaseError);
    EXPECT_THROW(mdx->addTag({"N", "N", 'N', 12}), plat::DatabaseError);
    // Uses the newest tag, to show that a tag added to an existing file has a working tree and
    // that its 3-byte keys come back without padding.
    mdx->insert(3, "abc", 9);
    mdx.reset();

    std::string b = testing_support::readFile(path);
    EXPECT_EQ(u16(b, 28), 4u);
    EXPECT_EQ(u32(b, 32) * 512, b.size());
    // (left, right, parent) of M, B, Z, A: M is the root, B and Z its children, A under B.
    const unsigned links[4][3] = {{2, 3, 0}, {4, 0, 1}, {0, 0, 1}, {0, 0, 2}};
    // The links are the three bytes at 16, 17 and 18 of a table entry. Tag numbers there start at
    // 1, so B's left link is 4, the number of A.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(std::uint8_t(b[544 + 32 * i + 16 + j]), links[i][j]) << i << "," << j;

    auto again = MdxFile::open(fs(), path, true, 0x57);
    ASSERT_EQ(again->tagCount(), 4);
    EXPECT_EQ(again->tag(3).name, "A");
    EXPECT_EQ(again->tag(2).keyLength, 7);
    auto all = again->entries(3);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].key, "abc");
    for (int i = 0; i < 4; ++i) EXPECT_EQ(again->verify(i), "");
}

// ------------------------------------------------------------------------ tree maintenance

TEST(MdxTree, RandomChangesMatchAModel) {
    TempDir dir;
    std::string path = dir.file("R.MDX");
    // 100-byte keys give 9 keys per node, so a few thousand entries make a deep tree.
    auto mdx = MdxFile::create(fs(), path, "R", 0x58,
                               {{"WIDE", "WIDE", 'C', 100}, {"NARROW", "NARROW", 'C', 6}});
    // The seed is fixed, so a failure at some op happens again at the same op.
    std::mt19937 rng(12345);
    const std::string alphabet = "aAbBeE\xE9\xC9 z";
    auto randomKey = [&](std::size_t len) {
        std::string k(len, ' ');
        // Only one or two characters from a set of ten are set, so at most 100 different keys
        // occur. That gives many equal keys told apart by record number, and keys that differ only
        // in case or accent.
        std::size_t used = 1 + rng() % 2;
        for (std::size_t i = 0; i < used; ++i) k[i] = alphabet[rng() % alphabet.size()];
        return k;
    };
    Model model[2] = {Model(EntryLess{0x58}), Model(EntryLess{0x58})};
    const std::size_t lens[2] = {100, 6};
    for (int op = 0; op < 6000; ++op) {
        int t = op % 2;
        // Adding when the model is empty keeps the last branch from taking a random position
        // modulo 0. At 62 percent additions the tree grows on the whole while still being cut
        // back.
        bool add = model[t].empty() || rng() % 100 < 62;
        if (add) {
            std::string k = randomKey(lens[t]);
            std::uint32_t r = 1 + rng() % 5000;
            mdx->insert(t, k, r);
            model[t].insert({k, r});
        } else if (rng() % 5 == 0) {
            std::string k = randomKey(lens[t]);
            std::uint32_t r = 1 + rng() % 5000;
            // This pair is mostly absent, so the case checks that remove() reports false for it
            // and leaves the tree alone.
            EXPECT_EQ(mdx->remove(t, k, r), model[t].erase({k, r}) == 1);
        } else {
            auto it = model[t].begin();
            std::advance(it, rng() % model[t].size());
            // A copy, because the element is erased from the model after the index has used it.
            auto victim = *it;
            ASSERT_TRUE(mdx->remove(t, victim.first, victim.second)) << "op " << op;
            model[t].erase(victim);
        }
        if (op % 1000 == 999) {
            // Checking each tag every 1000 operations narrows down where damage began without a
            // full walk after each change.
            for (int i = 0; i < 2; ++i) ASSERT_EQ(mdx->verify(i), "") << "after op " << op;
        }
    }
    EXPECT_GE(depthOf(path, 0), 3);
    for (int t = 0; t < 2; ++t) {
        expectSameEntries(mdx->entries(t), modelEntries(model[t]));
        for (int probe = 0; probe < 300; ++probe) {
            std::string k = randomKey(lens[t]);
            // The range 0 to 5001 reaches one below and one above the record numbers in use, so
            // probes also fall before and after a whole run of equal keys.
            std::uint32_t r = rng() % 5002;
            expectSameHit(mdx->seek(t, k, r), modelSeek(model[t], k, r), "seek");
            expectSameHit(mdx->seekBefore(t, k, r), modelSeekBefore(model[t], k, r), "before");
        }
    }
    mdx.reset();
    // A fresh handle has only the file to go by, so this shows that the finished tree was stored
    // completely.
    auto again = MdxFile::open(fs(), path, false, 0x58);
    for (int t = 0; t < 2; ++t) {
        EXPECT_EQ(again->verify(t), "");
        expectSameEntries(again->entries(t), modelEntries(model[t]));
    }
}

TEST(MdxTree, LongRunsOfEqualKeys) {
    TempDir dir;
    std::string path = dir.file("E.MDX");
    auto mdx = MdxFile::create(fs(), path, "E", 0x57, {{"K", "K", 'C', 100}});
    const std::string blank(100, ' '), other = pad("X", 100);
    std::vector<std::uint32_t> recs(3000);
    for (std::uint32_t i = 0; i < recs.size(); ++i) recs[i] = i + 1;
    std::mt19937 rng(7);
    // Random order makes splits fall in the middle of the run, not just at its end.
    std::shuffle(recs.begin(), recs.end(), rng);
    Model model;
    for (std::uint32_t r : recs) {
        mdx->insert(0, blank, r);
        model.insert({blank, r});
    }
    mdx->insert(0, other, 1);
    model.insert({other, 1});
    // Nodes of 100-byte keys hold 9 keys and branches have up to 10 children, so three levels hold
    // at most 10 * 10 * 9 = 900 entries. The 3001 here need a fourth.
    EXPECT_GE(depthOf(path, 0), 4);
    ASSERT_EQ(mdx->verify(0), "");
    // Taking out every other blank, in random order, must find each one among its equals.
    std::shuffle(recs.begin(), recs.end(), rng);
    for (std::uint32_t r : recs) {
        if (r % 2)
            continue;
        ASSERT_TRUE(mdx->remove(0, blank, r)) << r;
        model.erase({blank, r});
    }
    // Record 2 has just been removed and 9999 was never added. The second lies between the last
    // blank and "X", so the search has to end at the first different key.
    EXPECT_FALSE(mdx->remove(0, blank, 2));
    EXPECT_FALSE(mdx->remove(0, blank, 9999));
    ASSERT_EQ(mdx->verify(0), "");
    expectSameEntries(mdx->entries(0), modelEntries(model));
    // Even records are gone, so a probe may hit a gap: for 14, seek gives 15 and seekBefore gives
    // 13. For 0 there is nothing before.
    for (std::uint32_t r = 0; r <= 3002; r += 7) {
        expectSameHit(mdx->seek(0, blank, r), modelSeek(model, blank, r),
                      "seek " + std::to_string(r));
        expectSameHit(mdx->seekBefore(0, blank, r), modelSeekBefore(model, blank, r),
                      "before " + std::to_string(r));
    }
}

TEST(MdxTree, SeekEdges) {
    TempDir dir;
    auto mdx = MdxFile::create(fs(), dir.file("S.MDX"), "S", 0x57, {{"K", "K", 'C', 4}});
    for (auto [k, r] : std::vector<std::pair<std::string, std::uint32_t>>{
             {"B   ", 1}, {"B   ", 2}, {"D   ", 3}, {"DA  ", 4}})
        mdx->insert(0, k, r);
    struct Case {
        bool before;
        std::string key;
        std::uint32_t rec;
        std::string wantKey;  // empty: nothing
        std::uint32_t wantRec;
    };
    const std::vector<Case> cases = {
        {false, "A   ", 0, "B   ", 1}, {false, "B   ", 0, "B   ", 1}, {false, "B   ", 2, "B   ", 2},
        {false, "B   ", 3, "D   ", 3}, {false, "DA  ", 5, "", 0},     {false, "Z   ", 0, "", 0},
        {false, "D", 0, "D   ", 3},  // a shorter key seeks the first key starting with it
        {false, "DA", 0, "DA  ", 4},   {false, "", 0, "B   ", 1},     {true, "B   ", 1, "", 0},
        {true, "A   ", 9, "", 0},      {true, "B   ", 2, "B   ", 1},  {true, "D   ", 0, "B   ", 2},
        {true, "D   ", 4, "D   ", 3},  {true, "Z   ", 0, "DA  ", 4},  {true, "DA  ", 4, "D   ", 3},
    };
    // Take the tag as B/1, B/2, D/3, DA/4. Seeking B/3 passes both B entries and gives D/3; before
    // D/4 comes D/3, the same key with a lower record; before B/1 there is nothing.
    for (const Case& c : cases) {
        auto got = c.before ? mdx->seekBefore(0, c.key, c.rec) : mdx->seek(0, c.key, c.rec);
        std::string what =
            (c.before ? "before '" : "seek '") + c.key + "' " + std::to_string(c.rec);
        if (c.wantKey.empty()) {
            EXPECT_FALSE(got) << what;
        } else {
            ASSERT_TRUE(got) << what;
            EXPECT_EQ(got->key, c.wantKey) << what;
            EXPECT_EQ(got->recno, c.wantRec) << what;
        }
    }
    EXPECT_EQ(mdx->first(0)->recno, 1u);
    EXPECT_EQ(mdx->last(0)->recno, 4u);
    // A seek key may be shorter than the tag's but not longer, whereas insert() wants the exact
    // length. Record 0 and a tag number that does not exist are refused as well.
    EXPECT_THROW(mdx->seek(0, "TOOLONG", 0), plat::DatabaseError);
    EXPECT_THROW(mdx->insert(0, "B", 5), plat::DatabaseError);
    EXPECT_THROW(mdx->insert(0, "B   ", 0), plat::DatabaseError);
    EXPECT_THROW(mdx->insert(3, "B   ", 5), plat::DatabaseError);
    mdx->insert(0, "B   ", 1);  // already there: no change
    EXPECT_EQ(mdx->entries(0).size(), 4u);
}

TEST(MdxTree, LoadPacksATreeThatStaysMaintainable) {
    TempDir dir;
    std::string path = dir.file("L.MDX");
    auto mdx = MdxFile::create(fs(), path, "L", 0x58, {{"K", "K", 'C', 100}});
    std::mt19937 rng(99);
    Model model(EntryLess{0x58});
    std::vector<IndexEntry> input;
    for (std::uint32_t r = 1; r <= 5000; ++r) {
        // Six letters with 50 numbers give at most 300 keys for 5000 records, so runs of about 17
        // equal keys cross leaf borders in the packed tree.
        std::string k =
            pad(std::string(1, "abcAB\xE1"[rng() % 6]) + std::to_string(rng() % 50), 100);
        input.push_back({k, r});
        model.insert({k, r});
    }
    // load() does its own sorting; the caller need not hand the entries over in order.
    std::shuffle(input.begin(), input.end(), rng);
    std::uint64_t gen = mdx->generation();
    mdx->load(0, input);
    EXPECT_GT(mdx->generation(), gen);
    EXPECT_EQ(mdx->verify(0), "");
    // 5000 entries are more than the 900 that three levels of such nodes can hold.
    EXPECT_GE(depthOf(path, 0), 4);
    expectSameEntries(mdx->entries(0), modelEntries(model));
    // Every entry is found exactly, and its predecessor just before it.
    const Model::value_type* prev = nullptr;
    for (const auto& e : model) {
        expectSameHit(mdx->seek(0, e.first, e.second), IndexEntry{e.first, e.second}, "seek");
        auto b = mdx->seekBefore(0, e.first, e.second);
        if (prev)
            expectSameHit(b, IndexEntry{prev->first, prev->second}, "before");
        else
            EXPECT_FALSE(b);
        // Elements of a std::set stay where they are, so the pointer remains valid while the model
        // is not changed.
        prev = &e;
    }
    for (int i = 0; i < 1500; ++i) {
        std::string k =
            pad(std::string(1, "abcAB\xE1"[rng() % 6]) + std::to_string(rng() % 50), 100);
        // Record numbers above 5000 are new, so each insert adds an entry. With one removal per
        // round the tree stays at 5000 entries while its packed nodes are split and merged.
        std::uint32_t r = 5001 + i;
        mdx->insert(0, k, r);
        model.insert({k, r});
        auto it = model.begin();
        std::advance(it, rng() % model.size());
        // The index is changed first, because erasing from the model ends the life of the element
        // that the iterator refers to.
        ASSERT_TRUE(mdx->remove(0, it->first, it->second));
        model.erase(it);
    }
    EXPECT_EQ(mdx->verify(0), "");
    expectSameEntries(mdx->entries(0), modelEntries(model));

    // load() replaces the whole content of the tag: the 5000 entries are gone and one is left. An
    // empty list is allowed and leaves an empty tag.
    mdx->load(0, {{pad("one", 100), 1}});
    EXPECT_EQ(mdx->entries(0).size(), 1u);
    mdx->load(0, {});
    EXPECT_FALSE(mdx->first(0));
    EXPECT_EQ(mdx->verify(0), "");
    mdx.reset();
    std::string b = testing_support::readFile(path);
    // The block count in the file header has to match the real length even after the large tree
    // has been dropped.
    EXPECT_EQ(u32(b, 32) * 512, b.size());
}

TEST(MdxTree, EmptyingTheTreeLeavesAnEmptyRoot) {
    TempDir dir;
    std::string path = dir.file("D.MDX");
    auto mdx = MdxFile::create(fs(), path, "D", 0x57, {{"K", "K", 'C', 100}});
    std::vector<std::uint32_t> recs;
    for (std::uint32_t r = 1; r <= 600; ++r) {
        mdx->insert(0, pad(std::to_string(r % 37), 100), r);
        recs.push_back(r);
    }
    // Two levels hold at most 10 * 9 = 90 entries, so 600 need a third, and emptying the tag has
    // to take the tree down by at least two levels.
    EXPECT_GE(depthOf(path, 0), 3);
    std::mt19937 rng(3);
    std::shuffle(recs.begin(), recs.end(), rng);
    for (std::size_t i = 0; i < recs.size(); ++i) {
        ASSERT_TRUE(mdx->remove(0, pad(std::to_string(recs[i] % 37), 100), recs[i]));
        if (i % 50 == 0) {
            ASSERT_EQ(mdx->verify(0), "") << "after " << i;
        }
    }
    EXPECT_EQ(mdx->verify(0), "");
    EXPECT_FALSE(mdx->first(0));
    EXPECT_FALSE(mdx->last(0));
    EXPECT_EQ(depthOf(path, 0), 1);
    mdx.reset();
    std::string b = testing_support::readFile(path);
    // This byte of the tag header is 0 for an empty tag and 1 for one with entries, so it must
    // return to 0 after the last removal.
    EXPECT_EQ(std::uint8_t(b[4 * 512 + 246]), 0);
}

// A packed three-level tree of 30 full leaves under three full branches; emptying chosen leaves
// leaves a branch with one child, which must be merged or refilled from a full sibling.
TEST(MdxTree, BranchesLeftWithOneChildAreMended) {
    struct Case {
        const char* what;
        int fromLeaf, toLeaf;  // leaves emptied, inclusive
    };
    const std::vector<Case> cases = {
        {"middle branch keeps its last leaf: refill from the left", 10, 18},
        {"middle branch keeps its first leaf: refill from the left", 11, 19},
        {"first branch keeps one leaf: refill from the right", 0, 8},
        {"last branch keeps one leaf: refill from the left", 21, 29},
        {"two branches emptied: merges, then a new root", 0, 27},
        {"everything", 0, 29},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::string path = dir.file("M.MDX");
        auto mdx = MdxFile::create(fs(), path, "M", 0x57, {{"K", "K", 'C', 100}});
        Model model;
        std::vector<IndexEntry> v;
        for (std::uint32_t r = 1; r <= 270; ++r) {
            // Starting at 1001 keeps the numbers four digits wide, so text order equals record
            // order and leaf n holds exactly records 9n + 1 to 9n + 9.
            std::string k = pad(std::to_string(1000 + r), 100);
            v.push_back({k, r});
            model.insert({k, r});
        }
        // load() fills leaves completely: 270 entries make 30 leaves of 9, ten under each branch.
        // The leaf numbers in the cases depend on this packing; the middle branch holds leaves 10
        // to 19.
        mdx->load(0, v);
        ASSERT_EQ(depthOf(path, 0), 3) << c.what;
        // Each case gets its own repeatable order; the first one uses 10 * 31 + 18 = 328 as its
        // seed.
        std::mt19937 rng(c.fromLeaf * 31 + c.toLeaf);
        std::vector<std::uint32_t> doomed;
        for (int leaf = c.fromLeaf; leaf <= c.toLeaf; ++leaf)
            for (std::uint32_t r = leaf * 9 + 1; r <= std::uint32_t(leaf * 9 + 9); ++r)
                doomed.push_back(r);
        std::shuffle(doomed.begin(), doomed.end(), rng);
        for (std::uint32_t r : doomed) {
            std::string k = pad(std::to_string(1000 + r), 100);
            ASSERT_TRUE(mdx->remove(0, k, r)) << c.what << " " << r;
            model.erase({k, r});
            // Checked after each removal, because a branch with one child may exist only for a
            // moment and a later merge could hide it.
            ASSERT_EQ(mdx->verify(0), "") << c.what << " after " << r;
        }
        expectSameEntries(mdx->entries(0), modelEntries(model));
        // The mended tree keeps taking entries anywhere.
        for (std::uint32_t r = 271; r <= 400; ++r) {
            // Multiplying by 37 scatters the keys over 1000 to 1299: record 271 gives 10027 % 300
            // = 127, so "1127". Some keys exist already, but the record numbers are new.
            std::string k = pad(std::to_string(1000 + (r * 37) % 300), 100);
            mdx->insert(0, k, r);
            model.insert({k, r});
        }
        EXPECT_EQ(mdx->verify(0), "") << c.what;
        expectSameEntries(mdx->entries(0), modelEntries(model));
    }
}

TEST(MdxTree, UniqueTagKeepsTheFirstRecordOfAKey) {
    TempDir dir;
    std::string path = dir.file("U.MDX");
    // The handle is dropped at the end of this statement, so the file is closed before its bytes
    // are edited. The unique flag is set by hand in the header of tag 0, at offset 2048.
    MdxFile::create(fs(), path, "U", 0x57, {{"K", "K", 'C', 4}});
    std::string b = testing_support::readFile(path);
    b[2048 + 8] = char(0x50);  // key format 0x10 + unique
    b[2048 + 23] = 1;
    testing_support::writeFile(path, b);
    auto mdx = MdxFile::open(fs(), path, false, 0x57);
    ASSERT_TRUE(mdx->tag(0).unique);
    mdx->insert(0, "AAAA", 5);
    // The key is taken, so the insert is dropped without an error and record 5 stays, although 2
    // is lower.
    mdx->insert(0, "AAAA", 2);
    mdx->insert(0, "BBBB", 3);
    auto all = mdx->entries(0);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].recno, 5u);
    // load() sorts before it drops duplicates, so here the lowest record of a key wins, 4 and not
    // 9. That differs from insert(), where the first to arrive wins.
    mdx->load(0, {{"CCCC", 9}, {"CCCC", 4}, {"AAAA", 1}});
    all = mdx->entries(0);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].recno, 4u);
}

TEST(MdxTree, HeaderFieldsFollowChanges) {
    TempDir dir;
    std::string path = dir.file("H.MDX");
    auto mdx = MdxFile::create(fs(), path, "H", 0x57, {{"K", "K", 'C', 20}});
    std::uint64_t gen = mdx->generation();
    // 7919 shares no factor with 1000, so the 400 keys differ and arrive out of order: 919, 838,
    // 757 and so on.
    for (std::uint32_t r = 1; r <= 400; ++r)
        mdx->insert(0, pad(std::to_string(r * 7919 % 1000), 20), r);
    EXPECT_GT(mdx->generation(), gen);
    std::string b = testing_support::readFile(path);
    EXPECT_EQ(u32(b, 32) * 512, b.size());
    // The change counter is one byte. It starts at 1 and goes up once per insert, so it wraps: 401
    // % 256 = 145.
    EXPECT_EQ(std::uint8_t(b[2048 + 20]), (1 + 400) % 256);
    EXPECT_EQ(std::uint8_t(b[2048 + 246]), 1);
    EXPECT_EQ(u32(b, 2048 + 4), b.size() / 512 - 6);  // all pages after the tag's header
    EXPECT_EQ(mdx->verify(0), "");                    // also checks the first and last leaf fields
    // With more than one leaf, the first and last leaf must be different blocks.
    EXPECT_NE(u32(b, 2048 + 248), u32(b, 2048 + 252));
    // 400 entries at 42 per node fill at least ten leaves.
    EXPECT_GE(b.size() / 1024, 2u + 10u);
}

// ------------------------------------------------------------------------ other programs

TEST(MdxNote, PrivateNoteSurvivesReopening) {
    TempDir dir;
    std::string path = dir.file("N.MDX");
    auto mdx = MdxFile::create(fs(), path, "N", 0x57, {{"K", "K", 'C', 8}});
    std::string note(db::kMdxNoteSize, 'x');
    // A zero at the start and 0xFF at the end show that the note is kept as raw bytes of full
    // length, not as text that stops at the first zero.
    note[0] = '\0';
    note.back() = '\xFF';
    std::uint64_t gen = mdx->generation();
    mdx->writeNote(note);
    EXPECT_GT(mdx->generation(), gen);
    EXPECT_THROW(mdx->writeNote(std::string(db::kMdxNoteSize + 1, 'y')), plat::DatabaseError);
    mdx.reset();
    auto ro = MdxFile::open(fs(), path, true, 0x57);
    EXPECT_EQ(ro->readNote(), note);
    // The third argument of open() was true, so this handle is read-only and must refuse both
    // notes and entries.
    EXPECT_THROW(ro->writeNote("z"), plat::DatabaseError);
    EXPECT_THROW(ro->insert(0, "12345678", 1), plat::DatabaseError);
    std::string b = testing_support::readFile(path);
    // The note starts at offset 64; this byte was 1 in the new file and must not be overwritten by
    // a note of the largest size.
    EXPECT_EQ(std::uint8_t(b[529]), 1);
}

TEST(MdxShared, ChangesByAnotherHandleAreSeen) {
    TempDir dir;
    std::string path = dir.file("C.MDX");
    auto writer = MdxFile::create(fs(), path, "C", 0x57, {{"K", "K", 'C', 8}});
    writer->insert(0, "AAAAAAAA", 1);
    auto reader = MdxFile::open(fs(), path, true, 0x57);
    ASSERT_EQ(reader->entries(0).size(), 1u);
    // Taken before the other handle writes. The reader's generation has to move for changes it did
    // not make itself, or users of its cached data would not notice them.
    std::uint64_t gen = reader->generation();
    writer->insert(0, "BBBBBBBB", 2);  // no split: the file keeps its size
    EXPECT_EQ(reader->entries(0).size(), 2u);
    EXPECT_NE(reader->generation(), gen);
    EXPECT_EQ(reader->seek(0, "B", 0)->recno, 2u);

    // Another program rewrites a key in place and bumps the tag's change counter within the
    // same tick of the clock: size and time are as before, the counter tells.
    writer.reset();
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    std::string b = testing_support::readFile(path);
    // The tag has only its root, which is a leaf. Its first item begins at 8 with the record
    // number, so the key is at 12.
    std::size_t leaf = std::size_t(u32(b, 2048)) * 512;
    ASSERT_EQ(b.substr(leaf + 12, 8), "AAAAAAAA");
    // The new key still sorts before "BBBBBBBB", so the leaf stays in order and only its content
    // differs.
    b.replace(leaf + 12, 8, "AAAAAAAB");
    b[2048 + 20] = char(b[2048 + 20] + 1);
    {
        // Mode "r+b" writes over the existing bytes without truncating or replacing the file, so
        // the reader's handle still refers to the same one.
        std::FILE* f = std::fopen(path.c_str(), "r+b");
        ASSERT_TRUE(f);
        std::fwrite(b.data(), 1, b.size(), f);
        std::fclose(f);
    }
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    EXPECT_EQ(reader->first(0)->key, "AAAAAAAB");
}

struct ForeignCase {
    const char* mdx;
    const char* dbf;
    // Passed to open() and used again to check the order of the entries.
    std::uint8_t ldid;
    const char* tag;
    const char* field;
    // The number of keys in the tag, those of deleted records included.
    std::size_t entries;
};

class MdxForeign : public ::testing::TestWithParam<ForeignCase> {};

TEST_P(MdxForeign, OpensAndWalksInOrder) {
    RUVA_SKIP_WITHOUT_FOREIGN_TABLE(GetParam().mdx);
    RUVA_SKIP_WITHOUT_FOREIGN_TABLE(GetParam().dbf);
    const ForeignCase& c = GetParam();
    auto mdx = MdxFile::open(fs(), fixture(c.mdx), true, c.ldid);
    int t = mdx->findTag(c.tag);
    ASSERT_GE(t, 0);
    auto all = mdx->entries(t);
    EXPECT_EQ(all.size(), c.entries);
    expectOrdered(all, c.ldid, c.mdx);
    EXPECT_EQ(mdx->verify(t), "");
    // Exactly the table's (key, record) pairs, deleted records included.
    std::multiset<std::pair<std::string, std::uint32_t>> fromTable, fromIndex;
    for (const auto& row : dbfColumn(fixture(c.dbf), c.field))
        fromTable.insert({row.value, row.recno});
    for (const auto& e : all) fromIndex.insert({e.key, e.recno});
    EXPECT_EQ(fromIndex, fromTable);
    ASSERT_FALSE(all.empty());
    expectSameHit(mdx->first(t), all.front(), "first");
    expectSameHit(mdx->last(t), all.back(), "last");
    // A step of 7 samples the tag evenly; each hit must be the exact pair, and the entry before it
    // its direct neighbour in the walk.
    for (std::size_t i = 0; i < all.size(); i += 7) {
        expectSameHit(mdx->seek(t, all[i].key, all[i].recno), all[i], "seek");
        if (i > 0)
            expectSameHit(mdx->seekBefore(t, all[i].key, all[i].recno), all[i - 1], "before");
    }
    // Every tag of the file can be walked, whatever its key type.
    for (int i = 0; i < mdx->tagCount(); ++i) EXPECT_NO_THROW(mdx->entries(i));
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, MdxForeign,
    ::testing::Values(ForeignCase{"tdbf/tdbf_demo.mdx", "tdbf/TDBF_DEMO.DBF", 0x58, "ID", "ID", 17},
                      ForeignCase{"tdbf/disco.mdx", "tdbf/disco.DBF", 0x00, "AUTHOR", "AUTHOR",
                                  1561},
                      ForeignCase{"jdbfdriver/index/TEST.MDX", "jdbfdriver/index/TEST.DBF", 0x1B,
                                  "TEST1", "TEST1", 3}));

TEST(MdxForeignDetails, DiscoKeepsTheKeyOfItsDeletedRecordAndDepth) {
    RUVA_SKIP_WITHOUT_FOREIGN_TABLE("tdbf/disco.mdx");
    auto rows = dbfColumn(fixture("tdbf/disco.DBF"), "AUTHOR");
    auto deleted =
        std::find_if(rows.begin(), rows.end(), [](const DbfRow& r) { return r.deleted; });
    ASSERT_NE(deleted, rows.end());
    auto mdx = MdxFile::open(fs(), fixture("tdbf/disco.mdx"), true, 0);
    // The key and record come from the deleted row of the table. The record number has to be
    // compared as well, since a seek without an exact match returns the next entry.
    auto hit = mdx->seek(0, deleted->value, deleted->recno);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->recno, deleted->recno);
    EXPECT_EQ(depthOf(fixture("tdbf/disco.mdx"), 0), 3);
}

TEST(MdxForeignDetails, OtherLanguageDriverStillOpens) {
    RUVA_SKIP_WITHOUT_FOREIGN_TABLE("tdbf/tdbf_demo.mdx");
    auto mdx = MdxFile::open(fs(), fixture("tdbf/tdbf_demo.mdx"), true, 0x57);
    // The driver recorded in the index wins over the one passed to open(), here 0x58 over 0x57.
    EXPECT_EQ(mdx->languageDriver(), 0x58);
    EXPECT_EQ(mdx->entries(0).size(), 17u);
}

TEST(MdxForeignDetails, NumericTagReadsButIsNotMaintained) {
    RUVA_SKIP_WITHOUT_FOREIGN_TABLE("jdbfdriver/index/TEST.MDX");
    TempDir dir;
    testing_support::copyFiles(fixture("jdbfdriver/index"), dir.path(), "TEST");
    auto mdx = MdxFile::open(fs(), dir.file("TEST.MDX"), false, 0x1B);
    ASSERT_EQ(mdx->tagCount(), 2);
    EXPECT_EQ(mdx->tag(1).keyType, 'N');
    EXPECT_EQ(mdx->tag(1).expression, "test2");
    EXPECT_EQ(mdx->entries(1).size(), 3u);
    EXPECT_EQ(mdx->verify(1), "");
    // The key is refused because of the tag's type, N; such a tag can be walked and verified but
    // not changed. Tag 0 of the same file is a character tag and takes the insert below.
    EXPECT_THROW(mdx->insert(1, std::string(12, '\0'), 4), plat::DatabaseError);
    mdx->insert(0, pad("test4", 50), 4);
    EXPECT_EQ(mdx->entries(0).size(), 4u);
    EXPECT_EQ(mdx->verify(0), "");
    // The junk dBASE left in the header is the note until the owner writes its own.
    EXPECT_EQ(mdx->readNote().size(), db::kMdxNoteSize);
}

TEST(MdxForeignDetails, TdbfTreeCanBeUpdated) {
    RUVA_SKIP_WITHOUT_FOREIGN_TABLE("tdbf/disco.mdx");
    TempDir dir;
    testing_support::copyFiles(fixture("tdbf"), dir.path(), "disco");
    std::string path = dir.file("disco.mdx");
    auto mdx = MdxFile::open(fs(), path, false, 0);
    Model model(EntryLess{0});
    // The model starts from the index's own entries, so the comparison at the end covers what was
    // there before as well as the changes.
    for (const auto& e : mdx->entries(0)) model.insert({e.key, e.recno});
    std::mt19937 rng(5);
    for (int i = 0; i < 1500; ++i) {
        auto it = model.begin();
        std::advance(it, rng() % model.size());
        auto victim = *it;
        ASSERT_TRUE(mdx->remove(0, victim.first, victim.second));
        model.erase(victim);
        std::string k = pad(std::string(1, char('A' + rng() % 26)), 20);
        // The table has 1561 records, so numbers from 2000 up cannot collide. The 26 possible keys
        // build long runs of equals, and the tree stays at 1561 entries.
        mdx->insert(0, k, 2000 + i);
        model.insert({k, 2000 + i});
    }
    EXPECT_EQ(mdx->verify(0), "");
    expectSameEntries(mdx->entries(0), modelEntries(model));
}

// TDbf sizes nodes as (block - 8) / item, one more key than we write: a full leaf of 127 keys
// of 4 bytes leaves no room for the trailing word. Such a leaf reads as a leaf and splits into
// halves that both fit our limit.
TEST(MdxForeignDetails, FullTdbfSizedLeafSplits) {
    TempDir dir;
    std::string path = dir.file("F.MDX");
    MdxFile::create(fs(), path, "F", 0x57, {{"K", "K", 'C', 4}});
    std::string b = testing_support::readFile(path);
    // Our limit for 4-byte keys is (1024 - 12) / 8 = 126. With 127 items the leaf ends at 8 + 127
    // * 8 = 1024, exactly at the end of the node.
    ASSERT_EQ(u16(b, 2048 + 14), 126u);
    b[2048 + 14] = char(127);
    // Block 4 holds the header of the only tag, and its root follows two blocks later.
    std::size_t leaf = 6 * 512;
    put32(b, leaf, 127);
    for (std::uint32_t i = 0; i < 127; ++i) {
        char k[5];
        // Even numbers from 0000 to 0252, so that an odd key can later fall between two of them.
        // The array has room for the terminator, but only four bytes are copied into the leaf.
        std::snprintf(k, sizeof k, "%04u", i * 2);
        put32(b, leaf + 8 + 8 * i, i + 1);
        b.replace(leaf + 12 + 8 * i, 4, k, 4);
    }
    testing_support::writeFile(path, b);
    auto mdx = MdxFile::open(fs(), path, false, 0x57);
    EXPECT_EQ(mdx->entries(0).size(), 127u);
    EXPECT_EQ(mdx->verify(0), "");
    // One key goes past the end, one repeats an existing key with a higher record, and one falls
    // between 0100 and 0102. The first insert meets the full leaf and has to split it.
    for (const char* k : {"9999", "0000", "0101"}) {
        mdx->insert(0, k, 500);
        EXPECT_EQ(mdx->verify(0), "") << k;
    }
    EXPECT_EQ(mdx->entries(0).size(), 130u);
    mdx.reset();
    b = testing_support::readFile(path);
    // Nodes are two blocks long and start right after the tag header, so this loop visits each
    // node in the file.
    for (std::size_t page = 6; page * 512 < b.size(); page += 2)
        EXPECT_LE(u32(b, page * 512), 126u);
}

// ------------------------------------------------------------------------ damaged files

// A small valid file with a three-level tree, for damaging.
std::string makeDamageBase(const std::string& path) {
    auto mdx = MdxFile::create(fs(), path, "B", 0x57, {{"K", "K", 'C', 100}, {"J", "J", 'C', 8}});
    std::vector<IndexEntry> v;
    // 200 entries at 9 per leaf need 23 leaves, more than one branch can hold, which gives the
    // third level. Tag J stays empty and serves as the undamaged neighbour.
    for (std::uint32_t r = 1; r <= 200; ++r) v.push_back({pad(std::to_string(r), 100), r});
    mdx->load(0, v);
    mdx.reset();
    return testing_support::readFile(path);
}

TEST(MdxDamage, BrokenHeadersAndNodesAreReportedNotFollowed) {
    TempDir dir;
    const std::string base = makeDamageBase(dir.file("BASE.MDX"));
    const std::uint32_t root = u32(base, 2048);
    ASSERT_EQ(depthOf(dir.file("BASE.MDX"), 0), 3);
    const std::size_t rootAt = std::size_t(root) * 512;
    const std::uint32_t child = u32(base, rootAt + 8);
    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
        // True for damage that open() has to detect: the headers, the file length and the root
        // node. Faults below the root let the file open and come out in verify() and entries().
        bool openFails;
    };
    // The values lie far outside what fits. 200 tags would stretch the table to 544 + 200 * 32 =
    // 6944, past the first tag header at 2048, and 300 items of 104 bytes need over 31000 bytes in
    // a 1024-byte node. The last two cases make the tree loop back on itself.
    const std::vector<Case> cases = {
        {"empty file", [](std::string& b) { b.clear(); }, true},
        {"cut in the header", [](std::string& b) { b.resize(300); }, true},
        {"cut in the tag table", [](std::string& b) { b.resize(560); }, true},
        {"cut before the tag headers", [](std::string& b) { b.resize(2100); }, true},
        {"cut in the tree", [&](std::string& b) { b.resize(rootAt - 1024); }, true},
        {"200 tags", [](std::string& b) { b[28] = char(200); }, true},
        {"version 9", [](std::string& b) { b[0] = 9; }, true},
        {"zero block size", [](std::string& b) { b[20] = 0; }, true},
        {"tag header past the end", [](std::string& b) { put32(b, 544, 0x7FFFFFF0); }, true},
        {"tag header in the file header", [](std::string& b) { put32(b, 544, 1); }, true},
        {"root past the end", [](std::string& b) { put32(b, 2048, 0x00FFFFFF); }, true},
        {"key length 0",
         [](std::string& b) {
             b[2048 + 12] = 0;
             b[2048 + 13] = 0;
         },
         true},
        {"max keys beyond a block", [](std::string& b) { b[2048 + 14] = char(200); }, true},
        {"root with 300 keys", [&](std::string& b) { put32(b, rootAt, 300); }, true},
        {"child with 300 keys", [&](std::string& b) { put32(b, std::size_t(child) * 512, 300); },
         false},
        {"child past the end", [&](std::string& b) { put32(b, rootAt + 8, 0x00FFFFFF); }, false},
        {"child pointing at the root", [&](std::string& b) { put32(b, rootAt + 8, root); }, false},
        {"grandchild pointing at its parent",
         [&](std::string& b) { put32(b, std::size_t(child) * 512 + 8, child); }, false},
    };
    for (const Case& c : cases) {
        // Each case damages its own copy, so faults do not add up.
        std::string bytes = base;
        c.damage(bytes);
        std::string path = dir.file("X.MDX");
        std::remove(path.c_str());
        testing_support::writeFile(path, bytes);
        if (c.openFails) {
            try {
                MdxFile::open(fs(), path, true, 0x57);
                ADD_FAILURE() << c.what << ": opened";
            } catch (const plat::DatabaseError& e) {
                // The message has to name the file, so that a user can tell which index is
                // damaged.
                EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
            }
            continue;
        }
        auto mdx = MdxFile::open(fs(), path, false, 0x57);
        EXPECT_NE(mdx->verify(0), "") << c.what;
        // A walk over the damaged tree has to end in an error, not in a short list that looks
        // complete.
        EXPECT_THROW(mdx->entries(0), plat::DatabaseError) << c.what;
        EXPECT_EQ(mdx->verify(1), "") << c.what;  // the other tag is untouched
    }
}

TEST(MdxDamage, ScrambledBytesNeverCrash) {
    TempDir dir;
    const std::string base = makeDamageBase(dir.file("BASE.MDX"));
    std::mt19937 rng(2024);
    std::string path = dir.file("F.MDX");
    int opened = 0, sound = 0, faulty = 0;
    for (int round = 0; round < 300; ++round) {
        std::string bytes = base;
        int flips = 1 + rng() % 8;
        for (int i = 0; i < flips; ++i) {
            // Mostly the header, tag headers and the upper tree, where damage matters.
            std::size_t at = rng() % 3 ? rng() % 4096 : rng() % bytes.size();
            bytes[at] = char(rng());
        }
        std::remove(path.c_str());
        testing_support::writeFile(path, bytes);
        try {
            // Damage that open() detects throws here and ends the round in the outer catch; only
            // DatabaseError is accepted, so another exception fails the test.
            auto mdx = MdxFile::open(fs(), path, false, 0x57);
            ++opened;
            for (int t = 0; t < mdx->tagCount(); ++t) {
                const std::string fault = mdx->verify(t);
                if (!fault.empty()) {
                    // A fault is reported, not followed: the reads may refuse, nothing crashes.
                    ++faulty;
                    try {
                        mdx->entries(t);
                        mdx->first(t);
                        mdx->last(t);
                    } catch (const plat::DatabaseError&) {
                    }
                    continue;
                }
                // A tree that verify() calls sound reads whole and in order, and its ends are the
                // ends of the walk.
                ++sound;
                SCOPED_TRACE("round " + std::to_string(round) + ", tag " + std::to_string(t));
                std::vector<IndexEntry> all;
                ASSERT_NO_THROW(all = mdx->entries(t));
                // std::string compares bytes as unsigned values, which matches the byte order of
                // driver 0x57 that the base file was built with.
                for (std::size_t i = 1; i < all.size(); ++i)
                    ASSERT_LE(std::tie(all[i - 1].key, all[i - 1].recno),
                              std::tie(all[i].key, all[i].recno))
                        << "entry " << i << " is out of order";
                std::optional<IndexEntry> first, last;
                ASSERT_NO_THROW(first = mdx->first(t));
                ASSERT_NO_THROW(last = mdx->last(t));
                ASSERT_EQ(first.has_value(), !all.empty());
                if (first) {
                    EXPECT_EQ(first->recno, all.front().recno);
                    EXPECT_EQ(last->recno, all.back().recno);
                }
                try {
                    mdx->seek(t, "1", 5);
                    mdx->seekBefore(t, "9", 0);
                    // The key length and type may themselves be damaged, so writes are tried only
                    // where a character key of modest length can be formed. The pair is removed
                    // again after the insert.
                    if (mdx->tag(t).keyLength <= 100 && mdx->tag(t).keyType == 'C') {
                        mdx->insert(t, std::string(mdx->tag(t).keyLength, '5'), 999);
                        mdx->remove(t, std::string(mdx->tag(t).keyLength, '5'), 999);
                    }
                } catch (const plat::DatabaseError&) {
                    // A write may still meet damage verify() does not look for (free list,
                    // header counters); it must refuse it, as it did.
                }
            }
        } catch (const plat::DatabaseError&) {
        }
    }
    // The three counters keep the test from passing idly, for instance if open() refused each
    // file.
    EXPECT_GT(opened, 0);
    // The rounds damage some trees and spare others: verify() must tell the two apart.
    EXPECT_GT(sound, 0);
    EXPECT_GT(faulty, 0) << "verify() found no fault in " << sound << " damaged trees";
}

// ------------------------------------------------------------------------ order and readers

TEST(MdxCollation, WesternEuropeanOrder) {
    const auto& we = db::Collation::forLanguageDriver(0x58);
    EXPECT_FALSE(we.isByteOrder());
    EXPECT_TRUE(db::Collation::forLanguageDriver(0x57).isByteOrder());
    // Each string sorts before the next.
    const std::vector<std::string> ascending = {std::string(1, '\0'),
                                                " ",
                                                "\x01",
                                                "-",
                                                "0",
                                                "\xBD",
                                                "1",
                                                "9",
                                                "a",
                                                "A",
                                                "\xE1",
                                                "\xC1",
                                                "\xE4",
                                                "b",
                                                "B",
                                                "e",
                                                "E",
                                                "\xE9",
                                                "\xC9",
                                                "\xEB",
                                                "f",
                                                "n",
                                                "N",
                                                "\xF1",
                                                "o",
                                                "\xF8",
                                                "s",
                                                "\xDF",
                                                "t",
                                                "y",
                                                "\xFF",
                                                "z",
                                                "Z",
                                                "\x80"};
    // Neighbours are enough, since the order is transitive. The list puts lower case before upper
    // case and accented letters right after their plain letter: a, A, 0xE1, 0xC1, 0xE4, then b.
    for (std::size_t i = 1; i < ascending.size(); ++i)
        EXPECT_LT(collate(0x58, ascending[i - 1], ascending[i]), 0) << i;
    // A total order: only equal bytes compare equal.
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b) {
            // Covers each pair of different single bytes in both directions. If two bytes compared
            // equal, different keys could pass for the same entry in the tag and in the model.
            std::string x(1, char(a)), y(1, char(b));
            if (a != b) {
                ASSERT_NE(collate(0x58, x, y), 0) << a << " " << b;
            }
        }
    EXPECT_LT(collate(0x58, "apple", "Apple"), 0);
    EXPECT_LT(collate(0x58, "apple", "Bee"), 0);
    // In byte order 'a' (0x61) comes after 'B' (0x42), the reverse of the result under 0x58.
    EXPECT_GT(collate(0x57, "apple", "Bee"), 0);
}

TEST(MdxPerl, XBaseReadsOurTrees) {
    // The module is optional; a failing trial run skips the test instead of failing it.
    if (std::system("perl -MXBase::Index -e 1 >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "Perl's XBase module is not installed";
    TempDir dir;
    std::string path = dir.file("P.MDX");
    auto mdx =
        MdxFile::create(fs(), path, "P", 0x57, {{"A", "A", 'C', 8}, {"BEE", "BEE", 'C', 60}});
    std::mt19937 rng(11);
    std::vector<IndexEntry> bulk;
    for (std::uint32_t r = 1; r <= 3000; ++r)
        bulk.push_back({pad(std::to_string(rng() % 900), 60), r});
    // The second tag is packed by load() and then grown by inserts, while the first is built by
    // inserts alone, so an independent reader sees both kinds of tree.
    mdx->load(1, bulk);
    for (std::uint32_t r = 1; r <= 2500; ++r) {
        mdx->insert(0, pad(std::to_string(rng() % 400), 8), r);
        mdx->insert(1, pad(std::to_string(rng() % 900), 60), 3000 + r);
    }
    for (int i = 0; i < 800; ++i) {
        // Taking the first entry 800 times empties leaves at the left edge one after another, so
        // the reader has to find its start in a tree whose first leaf has changed.
        auto f = mdx->first(0);
        ASSERT_TRUE(mdx->remove(0, f->key, f->recno));
    }
    for (int t = 0; t < 2; ++t) {
        std::string out = dir.file("walk.txt");
        // The script is in single quotes for the shell, so it uses q() for its own strings and $
        // reaches Perl untouched. Keys are printed in hex, which keeps trailing blanks visible.
        std::string cmd =
            "perl -MXBase::Index -e 'my $i = XBase::Index->new($ARGV[0], tag => $ARGV[1], "
            "type => q(C)) or die XBase::Index->errstr; $i->prepare_select; "
            "while (my ($k, $v) = $i->fetch) { print \"$v \", unpack(q(H*), $k), "
            "\"\\n\" }' " +
            path + " " + mdx->tag(t).name + " > " + out;
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        std::string want;
        static const char* hex = "0123456789abcdef";
        for (const auto& e : mdx->entries(t)) {
            want += std::to_string(e.recno) + " ";
            // Unsigned, so that a byte above 0x7F gives a digit index from 8 to 15 and not a
            // negative one. A blank becomes "20", as unpack prints it.
            for (unsigned char ch : e.key) {
                want += hex[ch >> 4];
                want += hex[ch & 15];
            }
            want += "\n";
        }
        EXPECT_EQ(testing_support::readFile(out), want) << "tag " << mdx->tag(t).name;
    }
}

}  // namespace
