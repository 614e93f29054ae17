// Sorting a tag's keys: the weights of the first bytes travel with the record number, so that most
// comparisons (all of them for keys of up to 24 bytes) never touch the key buffer.
#include "TagKeys.h"

#include <array>
#include <cstring>

#include "platform/core/ParallelSort.h"

namespace db {
namespace {

constexpr std::size_t kWords = 3;  // 24 bytes of weights beside each record number

void sortByPrefix(TagKeys& k, const Collation& collation) {
    struct Item {
        std::array<std::uint64_t, kWords> prefix;
        std::uint32_t recno;
    };
    const std::uint32_t n = k.count();
    const std::size_t len = k.keyLength;
    const std::size_t head = std::min<std::size_t>(kWords * 8, len);
    std::vector<Item> items(n);
    plat::inParts(n, [&](std::size_t lo, std::size_t hi) {
        for (std::size_t r = lo + 1; r <= hi; ++r) {
            const std::uint8_t* key = k.key(r - 1);
            Item& it = items[r - 1];
            for (std::size_t w = 0; w < kWords; ++w) {
                std::uint64_t p = 0;
                for (std::size_t i = w * 8; i < w * 8 + 8; ++i)
                    p = (p << 8) | (i < head ? collation.weight(key[i]) : 0u);
                it.prefix[w] = p;
            }
            it.recno = static_cast<std::uint32_t>(r);
        }
    });
    const std::size_t rest = len - head;
    plat::parallelSort(items, [&](const Item& a, const Item& b) {
        for (std::size_t w = 0; w < kWords; ++w)
            if (a.prefix[w] != b.prefix[w])
                return a.prefix[w] < b.prefix[w];
        if (rest) {
            int c = collation.compare(k.key(a.recno - 1) + head, k.key(b.recno - 1) + head, rest);
            if (c != 0)
                return c < 0;
        }
        return a.recno < b.recno;
    });
    k.order.resize(n);
    for (std::uint32_t i = 0; i < n; ++i) k.order[i] = items[i].recno;
    items = {};
    // The keys gathered into index order, in parts on several threads.
    std::string sorted(k.keys.size(), '\0');
    plat::inParts(n, [&](std::size_t lo, std::size_t hi) {
        for (std::size_t i = lo; i < hi; ++i)
            std::memcpy(&sorted[i * len], k.key(k.order[i] - 1), len);
    });
    k.keys = std::move(sorted);
}

}  // namespace

void sortTagKeys(TagKeys& k, const Collation& collation) {
    sortByPrefix(k, collation);
}

}  // namespace db
