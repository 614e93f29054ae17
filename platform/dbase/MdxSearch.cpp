// Lookups in a tag's B-tree. One (key, recno) is found by descending to the first child whose
// highest entry is >= it. Children that share a separator key are told apart by the record number
// of their highest entry, read off their rightmost path; a binary search over them keeps long runs
// of equal keys cheap.
#include "MdxSearch.h"

#include <cstring>
#include <string>

namespace db::mdx {
namespace {

// The highest entry under page, by its rightmost path. False for an empty subtree.
bool subtreeMax(Store& m, const Tag& t, std::uint32_t page, int depth, const std::uint8_t*& key,
                std::uint32_t& rec) {
    // Follows the trailing word of each branch down to a leaf. On success key points into that
    // leaf's block and is not a copy. depth continues the caller's count, so the limit covers the
    // whole way from the root.
    for (;; ++depth) {
        if (depth > kMaxDepth)
            tooDeep(m, t);
        const std::uint8_t* b = m.node(t, page);
        std::uint32_t n = node::count(b);
        if (m.isLeaf(t, b)) {
            if (n == 0)
                return false;
            key = Store::keyAt(t, b, n - 1);
            rec = Store::ptrAt(t, b, n - 1);
            return true;
        }
        page = Store::ptrAt(t, b, n);
    }
}

// Descends to the leaf where (key, rec) belongs. Fills path (branches and the leaf, the
// leaf's idx = the position of the first entry >= (key, rec)).
void descend(Store& m, const Tag& t, const std::uint8_t* key, std::uint32_t rec,
             std::vector<Step>& path) {
    path.clear();
    std::uint32_t page = t.root;
    for (int depth = 0;; ++depth) {
        if (depth > kMaxDepth)
            tooDeep(m, t);
        const std::uint8_t* b = m.node(t, page);
        int n = static_cast<int>(node::count(b));
        if (m.isLeaf(t, b)) {
            // The index equals n when every entry of the leaf is lower, or when the leaf is empty.
            // Callers must check for that before they read an entry.
            path.push_back({page, lowerBound(m, t, node::item(b, t.itemLen, 0), n, key, rec), n});
            return;
        }
        int c = chooseChild(m, t, b, depth, key, rec);
        path.push_back({page, c, n});
        // c may be n, which reads the word after the last item: the rightmost child.
        page = Store::ptrAt(t, b, c);
    }
}

// Goes down from path.back() (a branch, at its idx) to the leftmost (or rightmost) leaf.
void descendEdge(Store& m, const Tag& t, std::vector<Step>& path, bool leftmost) {
    for (;;) {
        if (static_cast<int>(path.size()) > kMaxDepth)
            tooDeep(m, t);
        // s refers into path, so it is read before the push_back below, which may move the
        // vector's storage.
        const Step& s = path.back();
        const std::uint8_t* b = m.node(t, s.page);
        std::uint32_t child = Store::ptrAt(t, b, s.idx);
        const std::uint8_t* c = m.node(t, child);
        int n = static_cast<int>(node::count(c));
        // For the rightmost way down, n is the last child of a branch but one past the last entry
        // of a leaf, so the caller must step back before reading there.
        path.push_back({child, leftmost ? 0 : n, n});
        if (m.isLeaf(t, c))
            return;
    }
}

// Moves path (ending in a leaf) to the next leaf that has entries; false at the end.
bool nextLeaf(Store& m, const Tag& t, std::vector<Step>& path) {
    for (std::uint64_t guard = 0; guard <= m.fileSize() / kPageBytes; ++guard) {
        // Drops the leaf, then each branch whose last child has been taken. A branch has n + 1
        // children, so it is used up at idx n, not n - 1. When false is returned the path is empty
        // and path.back() must not be used.
        path.pop_back();
        while (!path.empty() && path.back().idx >= path.back().n) path.pop_back();
        if (path.empty())
            return false;
        ++path.back().idx;
        descendEdge(m, t, path, true);
        if (path.back().n > 0)
            return true;
    }
    m.damaged("tag " + t.info.name + " has too many empty nodes");
}

// The mirror of nextLeaf. It stops on a leaf with entries, with idx one past the last of them.
bool prevLeaf(Store& m, const Tag& t, std::vector<Step>& path) {
    for (std::uint64_t guard = 0; guard <= m.fileSize() / kPageBytes; ++guard) {
        path.pop_back();
        while (!path.empty() && path.back().idx == 0) path.pop_back();
        if (path.empty())
            return false;
        --path.back().idx;
        descendEdge(m, t, path, false);
        if (path.back().n > 0)
            return true;
    }
    m.damaged("tag " + t.info.name + " has too many empty nodes");
}

// leaf.idx must be below leaf.n. The key is copied at the tag's key length, without the padding of
// its item, so the entry does not depend on the cached block.
IndexEntry entryAt(Store& m, const Tag& t, const Step& leaf) {
    const std::uint8_t* b = m.node(t, leaf.page);
    IndexEntry e;
    e.key.assign(reinterpret_cast<const char*>(Store::keyAt(t, b, leaf.idx)), t.keyLen);
    e.recno = Store::ptrAt(t, b, leaf.idx);
    return e;
}

const std::uint8_t* bytes(const std::string& s) {
    return reinterpret_cast<const std::uint8_t*>(s.data());
}

// Calls fn(key, recno) for every entry of the tag in index order.
template <class Fn>
void walk(Store& m, const Tag& t, const Fn& fn) {
    // A node still being walked: next is the child to visit when the walk comes back to it.
    struct Frame {
        std::uint32_t page;
        std::uint32_t next;
    };
    std::vector<Frame> stack{{t.root, 0}};
    // A sound tree visits each node once, so more visits than blocks in the file mean a loop.
    std::uint64_t budget = m.fileSize() / kPageBytes + 1;
    while (!stack.empty()) {
        Frame& f = stack.back();
        const std::uint8_t* b = m.node(t, f.page);
        std::uint32_t n = node::count(b);
        if (m.isLeaf(t, b)) {
            for (std::uint32_t i = 0; i < n; ++i) fn(Store::keyAt(t, b, i), Store::ptrAt(t, b, i));
            // The page number is saved because f dies with the pop. The node is dropped only after
            // its entries have been handed to fn.
            const std::uint32_t leaf = f.page;
            stack.pop_back();
            m.dropIfReadOnce(leaf);
            continue;
        }
        // Child n, the rightmost, is still to be visited when next equals n, so only a higher
        // value ends the branch.
        if (f.next > n) {
            stack.pop_back();
            continue;
        }
        // next moves on before the push_back below, which may leave f dangling.
        std::uint32_t child = Store::ptrAt(t, b, f.next++);
        if (stack.size() >= static_cast<std::size_t>(kMaxDepth))
            tooDeep(m, t);
        if (budget == 0)
            m.damaged("tag " + t.info.name + " reaches more nodes than the file holds");
        --budget;
        stack.push_back({child, 0});
    }
}

}  // namespace

void tooDeep(const Store& m, const Tag& t) {
    m.damaged("tag " + t.info.name + " is more than " + std::to_string(kMaxDepth) +
              " levels deep (its nodes form a loop)");
}

// Works on bare items, so it needs no block header around them. Returns count when all are lower.
// With one key and records 3, 5, 9, a search for record 6 finds 5 too low, then 9 high enough, and
// returns 2.
int lowerBound(const Store& m, const Tag& t, const std::uint8_t* items, int count,
               const std::uint8_t* key, std::uint32_t rec) {
    int lo = 0, hi = count;
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        const std::uint8_t* s = items + std::size_t(mid) * t.itemLen;
        if (m.cmpEntry(t, s + node::kItemKey, plat::le::get32(s + node::kItemPointer), key, rec) <
            0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// Returns a child index from 0 to n, where n is the rightmost child. The first search finds the
// first separator not below key. If that one equals key, a second search finds the end of the
// equal run and a third picks within it by record number. Only the third reads other nodes, one
// rightmost path per step.
int chooseChild(Store& m, const Tag& t, const std::uint8_t* b, int depth, const std::uint8_t* key,
                std::uint32_t rec) {
    int n = static_cast<int>(node::count(b));
    int lo = 0, hi = n;
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (m.cmpKey(t, Store::keyAt(t, b, mid), key) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    // No separator equals key here, so the record number cannot matter: either all are lower and
    // the rightmost child is taken, or child lo is the first that can hold the key.
    if (lo == n || m.cmpKey(t, Store::keyAt(t, b, lo), key) > 0)
        return lo;
    // Separators lo.. equal key: find where they stop, then pick by the record numbers.
    int end = lo + 1;
    {
        int a = lo + 1, z = n;
        while (a < z) {
            int mid = (a + z) / 2;
            if (m.cmpKey(t, Store::keyAt(t, b, mid), key) <= 0)
                a = mid + 1;
            else
                z = mid;
        }
        end = a;
    }
    // The answer may be end itself, as the child after the run can still begin with entries of
    // this key. With separators A, C, C, F and key C, lo is 1 and end is 3. If children 1 and 2
    // end in records 4 and 9, record 7 gives child 2 and record 12 gives child 3.
    int a = lo, z = end;
    while (a < z) {
        int mid = (a + z) / 2;
        const std::uint8_t* mk = nullptr;
        std::uint32_t mr = 0;
        // An empty subtree has no highest entry and counts as too low, so the search moves right.
        bool reaches = subtreeMax(m, t, Store::ptrAt(t, b, mid), depth + 1, mk, mr) &&
                       m.cmpEntry(t, mk, mr, key, rec) >= 0;
        if (reaches)
            z = mid;
        else
            a = mid + 1;
    }
    return a;
}

std::optional<IndexEntry> seek(Store& m, const Tag& t, const std::string& key, std::uint32_t rec) {
    std::vector<Step> path;
    descend(m, t, bytes(key), rec, path);
    // The place may lie past the leaf's last entry. The first entry of the next leaf that has any
    // is then the answer, and nextLeaf leaves the path on it.
    if (path.back().idx >= path.back().n) {
        if (!nextLeaf(m, t, path))
            return std::nullopt;
    }
    return entryAt(m, t, path.back());
}

std::vector<IndexEntry> entriesFrom(Store& m, const Tag& t, const std::string& key,
                                    std::uint32_t rec, std::size_t max) {
    std::vector<IndexEntry> out;
    std::vector<Step> path;
    descend(m, t, bytes(key), rec, path);
    while (out.size() < max) {
        // Also skips an empty leaf or one whose entries are all lower, so entryAt gets a valid
        // index. Running out of leaves ends the list short of max.
        if (path.back().idx >= path.back().n && !nextLeaf(m, t, path))
            break;
        out.push_back(entryAt(m, t, path.back()));
        ++path.back().idx;
    }
    return out;
}

void recordsWithKey(Store& m, const Tag& t, const std::string& key,
                    std::vector<std::uint32_t>& out) {
    std::vector<Step> path;
    // Record numbers are not 0, so record 0 sorts before every entry of the key and the descent
    // arrives at the first of them.
    descend(m, t, bytes(key), 0, path);
    for (;;) {
        if (path.back().idx >= path.back().n && !nextLeaf(m, t, path))
            return;
        const Step& leaf = path.back();
        const std::uint8_t* b = m.node(t, leaf.page);
        for (int i = leaf.idx; i < leaf.n; ++i) {
            // Equal keys are adjacent, so the first different one ends the search. key must hold
            // at least keyLen bytes. Records found are added to out, which is not cleared.
            if (std::memcmp(Store::keyAt(t, b, static_cast<std::uint32_t>(i)), key.data(),
                            t.keyLen) != 0)
                return;
            out.push_back(Store::ptrAt(t, b, static_cast<std::uint32_t>(i)));
        }
        // Marks the leaf as used up, so the next round moves on: a run of equal keys may cross
        // leaves.
        path.back().idx = leaf.n;
    }
}

std::optional<IndexEntry> seekBefore(Store& m, const Tag& t, const std::string& key,
                                     std::uint32_t rec) {
    std::vector<Step> path;
    descend(m, t, bytes(key), rec, path);
    // The entry before the place found is wanted. At index 0 it is the last one of an earlier
    // leaf; otherwise it is in this leaf, even when idx is n.
    if (path.back().idx == 0) {
        if (!prevLeaf(m, t, path))
            return std::nullopt;
        path.back().idx = path.back().n;
    }
    --path.back().idx;
    return entryAt(m, t, path.back());
}

std::optional<IndexEntry> edge(Store& m, const Tag& t, bool leftmost) {
    std::vector<Step> path;
    const std::uint8_t* b = m.node(t, t.root);
    int n = static_cast<int>(node::count(b));
    // The root's idx names the child descendEdge takes first. A root that is a leaf needs no
    // descent.
    path.push_back({t.root, leftmost ? 0 : n, n});
    if (!m.isLeaf(t, b))
        descendEdge(m, t, path, leftmost);
    // The outermost leaf may be empty, so the search moves inward to the nearest leaf with
    // entries. If there is none, the tag is empty.
    if (path.back().n == 0) {
        if (!(leftmost ? nextLeaf(m, t, path) : prevLeaf(m, t, path)))
            return std::nullopt;
    }
    Step s = path.back();
    s.idx = leftmost ? 0 : s.n - 1;
    return entryAt(m, t, s);
}

// Unlike edge, this returns the outermost leaf even when it has no entries.
std::uint32_t edgeLeafPage(Store& m, const Tag& t, bool leftmost) {
    std::uint32_t page = t.root;
    for (int depth = 0;; ++depth) {
        if (depth > kMaxDepth)
            tooDeep(m, t);
        const std::uint8_t* b = m.node(t, page);
        if (m.isLeaf(t, b))
            return page;
        page = Store::ptrAt(t, b, leftmost ? 0 : node::count(b));
    }
}

std::vector<IndexEntry> allEntries(Store& m, const Tag& t) {
    std::vector<IndexEntry> out;
    walk(m, t, [&](const std::uint8_t* key, std::uint32_t rec) {
        // The key is copied because walk may drop the leaf's block once its entries are done.
        out.push_back({std::string(reinterpret_cast<const char*>(key), t.keyLen), rec});
    });
    return out;
}

}  // namespace db::mdx
