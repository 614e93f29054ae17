// A tag's keys put in index order on several threads, written bottom-up and compared with a
// tag in one walk: the same order as a plain sort through the collation, the same tree as a load
// of the same entries, and every difference from the records noticed.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <utility>

#include "platform/core/ParallelSort.h"
#include "platform/dbase/LanguageDriver.h"
#include "platform/dbase/Mdx.h"
#include "platform/dbase/TagKeys.h"
#include "support/TempDir.h"

using testing_support::TempDir;

namespace {

db::TagKeys keysOf(const std::vector<std::string>& values, std::uint16_t len) {
    db::TagKeys k;
    k.keyLength = len;
    for (std::string v : values) {
        v.resize(len, ' ');
        k.keys += v;
    }
    return k;
}

// The plain answer, from keys in record order: every record number, sorted by key through the
// collation, then number; and the keys in that order.
db::TagKeys plainSort(const db::TagKeys& k, const db::Collation& c) {
    db::TagKeys out = k;
    out.order.resize(k.count());
    for (std::uint32_t i = 0; i < k.count(); ++i) out.order[i] = i + 1;
    std::sort(out.order.begin(), out.order.end(), [&](std::uint32_t a, std::uint32_t b) {
        int d = c.compare(k.key(a - 1), k.key(b - 1), k.keyLength);
        return d != 0 ? d < 0 : a < b;
    });
    out.keys.clear();
    for (std::uint32_t r : out.order)
        out.keys.append(reinterpret_cast<const char*>(k.key(r - 1)), k.keyLength);
    return out;
}

struct SortCase {
    const char* name;
    std::uint8_t ldid;
    std::uint16_t keyLength;
    std::size_t count;  // big enough to be sorted in parts on several threads
};

void PrintTo(const SortCase& c, std::ostream* os) {
    *os << c.name;
}

class TagKeySort : public ::testing::TestWithParam<SortCase> {};

TEST_P(TagKeySort, GivesThePlainSortsOrder) {
    const SortCase& c = GetParam();
    const db::Collation& coll = db::Collation::forLanguageDriver(c.ldid);
    std::mt19937 rng(c.count);
    // Keys that share long beginnings and differ after the first eight bytes, equal keys,
    // accented and control bytes, blanks.
    const char* const stems[] = {
        "Server login acme", "Server login", "", "\xE4pfel", "Apfel", "apfel", "\x01\x02", "Z"};
    std::vector<std::string> values;
    for (std::size_t i = 0; i < c.count; ++i) {
        std::string v = stems[rng() % 8];
        if (rng() % 3)
            v += std::to_string(rng() % 50);
        if (rng() % 7 == 0)
            v += static_cast<char>(0x80 + rng() % 128);
        values.push_back(v.substr(0, c.keyLength));
    }
    db::TagKeys k = keysOf(values, c.keyLength);
    const db::TagKeys want = plainSort(k, coll);
    db::sortTagKeys(k, coll);
    EXPECT_EQ(k.order, want.order);
    EXPECT_EQ(k.keys, want.keys);
}

INSTANTIATE_TEST_SUITE_P(Cases, TagKeySort,
                         ::testing::Values(SortCase{"ByteOrderLongKeys", 0x57, 40, 120000},
                                           SortCase{"WesternEuropeanLongKeys", 0x58, 40, 120000},
                                           SortCase{"KeysShorterThanThePrefix", 0x58, 3, 2000},
                                           SortCase{"OneKey", 0x57, 20, 1},
                                           SortCase{"NoKeys", 0x57, 20, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The sort under the tag keys, split into every number of parts it may use here and into parts
// of uneven sizes (a round's last merge then takes a left run longer than its right one), over
// values that move (strings): std::sort's answer each time.
TEST(ParallelSort, GivesStdSortsAnswerForEverySplit) {
    std::mt19937 rng(7);
    using Item = std::pair<std::string, int>;  // value, then place: every tie broken
    for (std::size_t n : {2u, 3u, 5u, 6u, 7u, 8u, 9u, 13u, 100u, 1001u}) {
        std::vector<Item> v;
        for (std::size_t i = 0; i < n; ++i)
            v.emplace_back("v" + std::to_string(rng() % (n / 2 + 1)), static_cast<int>(i));
        std::vector<Item> want = v;
        std::sort(want.begin(), want.end());
        for (std::size_t perPart : {1u, 2u, 3u}) {
            std::vector<Item> got = v;
            plat::parallelSort(got, std::less<Item>(), perPart);
            EXPECT_EQ(got, want) << n << " items, at least " << perPart << " a part";
        }
    }
}

TEST(TagKeySort, WeightsOrderAsTheCollationCompares) {
    for (std::uint8_t ldid : {0x57, 0x58}) {
        const db::Collation& c = db::Collation::forLanguageDriver(ldid);
        for (int a = 0; a < 256; ++a)
            for (int b = 0; b < 256; ++b) {
                const std::uint8_t x = static_cast<std::uint8_t>(a),
                                   y = static_cast<std::uint8_t>(b);
                const int cmp = c.compare(&x, &y, 1);
                const int w = int(c.weight(x)) - int(c.weight(y));
                ASSERT_EQ(cmp < 0, w < 0) << int(ldid) << " " << a << " " << b;
                ASSERT_EQ(cmp == 0, w == 0) << int(ldid) << " " << a << " " << b;
            }
    }
}

TEST(TagKeyTree, LoadingSortedKeysBuildsTheTreeThatALoadBuilds) {
    TempDir dir;
    std::mt19937 rng(5);
    std::vector<std::string> values;
    for (int i = 0; i < 20000; ++i) values.push_back("k" + std::to_string(rng() % 3000));
    db::TagKeys k = keysOf(values, 20);
    std::vector<db::IndexEntry> entries;
    for (std::uint32_t r = 1; r <= k.count(); ++r)
        entries.push_back({std::string(reinterpret_cast<const char*>(k.key(r - 1)), 20), r});
    db::sortTagKeys(k, db::Collation::forLanguageDriver(0x57));

    const std::vector<db::TagSpec> spec{{"K", "K", 'C', 20}};
    auto a = db::MdxFile::create(db::FileSystem::real(), dir.file("A.MDX"), "A", 0x57, spec);
    auto b = db::MdxFile::create(db::FileSystem::real(), dir.file("B.MDX"), "B", 0x57, spec);
    a->load(0, entries);
    b->loadSorted(0, k);
    EXPECT_EQ(b->verify(0), "");
    const auto got = b->entries(0), want = a->entries(0);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i].key, want[i].key) << i;
        ASSERT_EQ(got[i].recno, want[i].recno) << i;
    }
    EXPECT_EQ(b->verify(0, k), "");
    // The tree stays maintainable after a bulk build.
    b->insert(0, std::string(20, 'a'), 20001);
    EXPECT_TRUE(b->remove(0, got[100].key, got[100].recno));
    EXPECT_EQ(b->verify(0), "");
}

TEST(TagKeyTree, EveryDifferenceFromTheRecordsIsNoticed) {
    TempDir dir;
    std::vector<std::string> values;
    for (int i = 0; i < 3000; ++i) values.push_back("key" + std::to_string(i % 700));
    const db::TagKeys raw = keysOf(values, 10);
    db::TagKeys k = raw;
    db::sortTagKeys(k, db::Collation::forLanguageDriver(0x57));
    auto mdx = db::MdxFile::create(db::FileSystem::real(), dir.file("M.MDX"), "M", 0x57,
                                   {{"K", "K", 'C', 10}});
    mdx->loadSorted(0, k);
    ASSERT_EQ(mdx->verify(0, k), "");

    struct Change {
        const char* name;
        std::function<void(db::TagKeys&)> apply;
    };
    const Change changes[] = {
        {"a key changed in place",
         [](db::TagKeys& t) { t.keys[std::size_t(1499) * 10 + 9] = 'x'; }},
        {"the last key changed", [](db::TagKeys& t) { t.keys.back() = 'x'; }},
        {"a record more", [](db::TagKeys& t) { t.keys += std::string(10, ' '); }},
        {"a record less", [](db::TagKeys& t) { t.keys.resize(t.keys.size() - 10); }},
        {"two records swap their equal-looking places",
         [](db::TagKeys& t) { t.keys.replace(0, 10, "key1      "); }},
    };
    for (const Change& c : changes) {
        db::TagKeys changed = raw;
        c.apply(changed);
        db::sortTagKeys(changed, db::Collation::forLanguageDriver(0x57));
        EXPECT_NE(mdx->verify(0, changed), "") << c.name;
    }
    db::TagKeys wrongLength = keysOf(values, 11);
    db::sortTagKeys(wrongLength, db::Collation::forLanguageDriver(0x57));
    EXPECT_NE(mdx->verify(0, wrongLength), "");
}

}  // namespace
