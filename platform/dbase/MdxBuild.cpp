// Building a tag bottom-up from its entries in index order.
#include "MdxBuild.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "MdxEditor.h"

namespace db::mdx {
namespace {

// Blocks written in one go.
constexpr std::size_t kBatchBlocks = 256;

// Writes the tag bottom-up from n entries in index order (at(i) gives the i-th key and record
// number): the leaves in one sequential run, then each level of branches above them.
template <class At>
void build(Store& m, Tag& t, std::size_t n, const At& at) {
    // The same limit the editor splits at: a leaf holds up to per entries, a branch up to per keys
    // and so per + 1 children. Leaves are packed full, so a later insert into a full one splits
    // it.
    const std::uint32_t per = t.writeKeys;
    const std::uint32_t blockBytes = m.blockBytes();
    std::vector<std::uint8_t> batch;
    std::uint32_t batchPage = 0;
    // Takes the next block at the end of the file for block, written with the ones before it.
    auto putBlock = [&](const std::vector<std::uint8_t>& block) {
        const std::uint32_t page = m.allocate(t);
        // Only the first block's page is remembered. The batch is written as one run from there,
        // which relies on successive allocations being adjacent and on nothing else allocating
        // during the build.
        if (batch.empty())
            batchPage = page;
        batch.insert(batch.end(), block.begin(), block.end());
        if (batch.size() >= kBatchBlocks * blockBytes) {
            m.writeBlocks(batchPage, batch.data(), batch.size());
            batch.clear();
        }
        return page;
    };

    struct Child {
        std::uint32_t page;
        // An index instead of a copied key: at(maxEntry) supplies the separator for the level
        // above without reading any block back.
        std::size_t maxEntry;  // index of the subtree's highest entry
    };
    std::vector<Child> level;
    std::vector<std::uint8_t> block(blockBytes);
    // Rounds up: 25 entries at 10 per leaf give 3 leaves of 10, 10 and 5. An empty tag still gets
    // one leaf with count 0, because it needs a root.
    std::size_t leaves = n == 0 ? 1 : (n + per - 1) / per;
    for (std::size_t l = 0; l < leaves; ++l) {
        // The buffer is reused, so clearing it keeps the previous block's entries out of a shorter
        // one and leaves the bytes after each key zero.
        std::fill(block.begin(), block.end(), 0);
        std::size_t from = l * per, to = std::min(n, from + per);
        node::kCount.put(block.data(), static_cast<std::uint32_t>(to - from));
        for (std::size_t i = from; i < to; ++i) {
            std::uint8_t* s = block.data() + node::kItems + (i - from) * t.itemLen;
            const auto [key, rec] = at(i);
            plat::le::put32(s + node::kItemPointer, rec);
            std::memcpy(s + node::kItemKey, key, t.keyLen);
        }
        level.push_back({putBlock(block), to > 0 ? to - 1 : 0});
    }
    std::uint32_t firstLeaf = level.front().page, lastLeaf = level.back().page;
    while (level.size() > 1) {
        std::vector<Child> up;
        std::size_t c = level.size();
        // Rounds up, then spreads the children evenly. With per = 10, 12 children make two
        // branches of 6, where filling the first would leave 11 and 1, a branch without a key. 23
        // children make 8, 8 and 7.
        std::size_t nodes = (c + per) / (per + 1);
        std::size_t base = c / nodes, extra = c % nodes, from = 0;
        for (std::size_t k = 0; k < nodes; ++k) {
            std::size_t take = base + (k < extra ? 1 : 0);
            std::fill(block.begin(), block.end(), 0);
            node::kCount.put(block.data(), static_cast<std::uint32_t>(take - 1));
            for (std::size_t i = 0; i < take; ++i) {
                std::uint8_t* s = block.data() + node::kItems + i * t.itemLen;
                plat::le::put32(s + node::kItemPointer, level[from + i].page);
                // The last child has a pointer but no key. The other separators equal the highest
                // key below them, the rule the editor keeps.
                if (i + 1 < take)
                    std::memcpy(s + node::kItemKey, at(level[from + i].maxEntry).first, t.keyLen);
            }
            up.push_back({putBlock(block), level[from + take - 1].maxEntry});
            from += take;
        }
        level = std::move(up);
    }
    if (!batch.empty())
        m.writeBlocks(batchPage, batch.data(), batch.size());
    // The blocks are written first, then the mark, and the header naming the new root last. Until
    // then the header on disk still points to the old tree, whose blocks were not touched.
    m.writeAllocationMark();
    t.root = level.front().page;
    tagheader::kFirstLeaf.put(t.header.data(), firstLeaf);
    tagheader::kLastLeaf.put(t.header.data(), lastLeaf);
    // false because both edge leaves were just set and need no search.
    finishTagChange(m, t, false);
}

}  // namespace

void load(Store& m, Tag& t, std::vector<IndexEntry>& entries) {
    // Every entry is checked before the first block is allocated, so a refusal leaves the tag as
    // it was.
    for (const auto& e : entries) {
        m.checkKey(t, e.key);
        if (e.recno == 0)
            m.refuse("record number 0 cannot be indexed");
    }
    const Collation& coll = m.collation();
    auto less = [&](const IndexEntry& a, const IndexEntry& b) {
        int c = coll.compare(reinterpret_cast<const std::uint8_t*>(a.key.data()),
                             reinterpret_cast<const std::uint8_t*>(b.key.data()), t.keyLen);
        return c != 0 ? c < 0 : a.recno < b.recno;
    };
    std::sort(entries.begin(), entries.end(), less);
    // Relies on the sort. In a unique tag, records 7 and 3 under one key sort to 3, 7 and only 3
    // is kept.
    auto same = [&](const IndexEntry& a, const IndexEntry& b) {
        return a.key == b.key && (t.info.unique || a.recno == b.recno);
    };
    entries.erase(std::unique(entries.begin(), entries.end(), same), entries.end());
    build(m, t, entries.size(), [&](std::size_t i) {
        return std::make_pair(reinterpret_cast<const std::uint8_t*>(entries[i].key.data()),
                              entries[i].recno);
    });
}

// Nothing is sorted or compared here: the caller must give the keys in this tag's index order.
void loadSorted(Store& m, Tag& t, const TagKeys& k) {
    if (k.keyLength != t.keyLen)
        m.refuse("keys of " + std::to_string(k.keyLength) + " bytes were given for tag " +
                 t.info.name + ", whose keys are " + std::to_string(t.keyLen) + " bytes");
    // A unique tag would need repeated keys dropped, which this path does not do.
    if (t.info.unique)
        m.refuse("tag " + t.info.name + " is unique; it is loaded entry by entry");
    for (std::uint32_t r : k.order)
        if (r == 0 || r > k.count())
            m.refuse("record number " + std::to_string(r) + " has no key");
    build(m, t, k.order.size(),
          [&](std::size_t i) { return std::make_pair(k.key(i), k.order[i]); });
}

}  // namespace db::mdx
