// Inserting and removing entries of a tag in place.
//   * Separators are kept exact: after every change a branch key equals the highest key below.
//   * Splits append blocks at the end of the file; blocks are never reused. A leaf that becomes
//     empty is unhooked from its branch; a branch left with one child is merged into or refilled
//     from a sibling, and a root with one child gives way to that child. Unhooked blocks stay in
//     the file as garbage until the index is rebuilt.
//   * Every change has written all it changed (nodes, tag header with its change counter and
//     date, file header) before the public call returns.
#include "MdxEditor.h"

#include <algorithm>
#include <cstring>

#include "MdxSearch.h"

namespace db::mdx {
namespace {

std::uint32_t itemPtr(const Tag& t, const EditNode& w, int i) {
    return plat::le::get32(&w.items[std::size_t(i) * t.itemLen + node::kItemPointer]);
}
std::uint8_t* itemKey(const Tag& t, EditNode& w, int i) {
    return &w.items[std::size_t(i) * t.itemLen + node::kItemKey];
}
std::size_t keyBytes(const Tag& t) {
    return t.itemLen - node::kItemKey;
}
std::vector<std::uint8_t> keyCopy(const Tag& t, EditNode& w, int i) {
    return std::vector<std::uint8_t>(itemKey(t, w, i), itemKey(t, w, i) + keyBytes(t));
}
void eraseItem(const Tag& t, EditNode& w, int i) {
    auto at = w.items.begin() + std::ptrdiff_t(i) * t.itemLen;
    w.items.erase(at, at + t.itemLen);
    --w.count;
}
void insertItem(const Tag& t, EditNode& w, int i, std::uint32_t ptr, const std::uint8_t* key) {
    std::vector<std::uint8_t> item(t.itemLen, 0);
    plat::le::put32(item.data() + node::kItemPointer, ptr);
    if (key)
        std::memcpy(item.data() + node::kItemKey, key, keyBytes(t));
    w.items.insert(w.items.begin() + std::ptrdiff_t(i) * t.itemLen, item.begin(), item.end());
    ++w.count;
}
// The rightmost child's key bytes are not kept.
void clearLastKey(const Tag& t, EditNode& w) {
    for (std::size_t i = std::size_t(w.count - 1) * t.itemLen + node::kItemKey; i < w.items.size();
         ++i)
        w.items[i] = 0;
}

}  // namespace

void Editor::decode(const Tag& t, std::uint32_t page, EditNode& w) {
    const std::uint8_t* b = m_store.node(t, page);
    std::uint32_t n = node::count(b);
    w.page = page;
    w.leaf = m_store.isLeaf(t, b);
    w.idx = 0;
    w.count = static_cast<int>(w.leaf ? n : n + 1);
    const std::uint8_t* items = node::item(b, t.itemLen, 0);
    w.items.assign(items, items + std::size_t(n) * t.itemLen);
    if (!w.leaf) {
        w.items.resize(std::size_t(w.count) * t.itemLen, 0);
        plat::le::put32(&w.items[std::size_t(n) * t.itemLen], Store::ptrAt(t, b, n));
    }
}

// Writes items [from, to) of w as a node at page.
void Editor::writeItems(const Tag& t, const EditNode& w, int from, int to, bool leaf,
                        std::uint32_t page) {
    m_block.assign(m_store.blockBytes(), 0);
    int count = to - from;
    const std::uint8_t* src = w.items.data() + std::size_t(from) * t.itemLen;
    std::uint8_t* items = m_block.data() + node::kItems;
    if (leaf) {
        node::kCount.put(m_block.data(), static_cast<std::uint32_t>(count));
        std::memcpy(items, src, std::size_t(count) * t.itemLen);
    } else {
        node::kCount.put(m_block.data(), static_cast<std::uint32_t>(count - 1));
        std::memcpy(items, src, std::size_t(count - 1) * t.itemLen);
        plat::le::put32(items + std::size_t(count - 1) * t.itemLen,
                        plat::le::get32(src + std::size_t(count - 1) * t.itemLen));
    }
    m_store.writeBlock(page, m_block.data());
}

// Descends for a change, decoding every node on the way into m_path[0..depth].
int Editor::descendForUpdate(const Tag& t, const std::uint8_t* key, std::uint32_t rec) {
    std::uint32_t page = t.root;
    for (int depth = 0;; ++depth) {
        if (depth > kMaxDepth)
            tooDeep(m_store, t);
        if (static_cast<int>(m_path.size()) <= depth)
            m_path.emplace_back();
        EditNode& w = m_path[depth];
        decode(t, page, w);
        if (w.leaf)
            return depth;
        w.idx = chooseChild(m_store, t, m_store.node(t, page), depth, key, rec);
        page = itemPtr(t, w, w.idx);
    }
}

// The highest key under m_path[level]'s child idx changed to key: fix the separator above.
void Editor::propagateMax(const Tag& t, int level, const std::uint8_t* key) {
    for (; level >= 0; --level) {
        EditNode& p = m_path[level];
        if (p.idx < p.count - 1) {
            if (std::memcmp(itemKey(t, p, p.idx), key, keyBytes(t)) != 0) {
                std::memcpy(itemKey(t, p, p.idx), key, keyBytes(t));
                store(t, p);
            }
            return;
        }
    }
}

// m_path[level]'s child idx was split: the old page now holds the lower part, whose highest
// key is leftMax, and newPage the upper part.
void Editor::insertChild(Tag& t, int level, const std::vector<std::uint8_t>& leftMax,
                         std::uint32_t newPage, std::uint32_t oldPage) {
    if (level < 0) {
        EditNode r;
        r.leaf = false;
        r.page = m_store.allocate(t);
        insertItem(t, r, 0, oldPage, leftMax.data());
        insertItem(t, r, 1, newPage, nullptr);
        store(t, r);
        m_store.writeAllocationMark();
        t.root = r.page;
        return;
    }
    EditNode& p = m_path[level];
    int c = p.idx;
    std::vector<std::uint8_t> oldSep = keyCopy(t, p, c);
    insertItem(t, p, c + 1, newPage, oldSep.data());
    std::memcpy(itemKey(t, p, c), leftMax.data(), keyBytes(t));
    if (p.count - 1 <= t.writeKeys) {
        store(t, p);
        return;
    }
    int a = p.count / 2;
    std::vector<std::uint8_t> max = keyCopy(t, p, a - 1);
    std::uint32_t right = m_store.allocate(t);
    writeItems(t, p, a, p.count, false, right);
    m_store.writeAllocationMark();
    writeItems(t, p, 0, a, false, p.page);
    insertChild(t, level - 1, max, right, p.page);
}

TreeChange Editor::insert(Tag& t, const std::string& key, std::uint32_t rec) {
    const auto* k = reinterpret_cast<const std::uint8_t*>(key.data());
    if (t.info.unique) {
        auto hit = seek(m_store, t, key, 0);
        if (hit && hit->key == key)
            return TreeChange::None;
    }
    int depth = descendForUpdate(t, k, rec);
    EditNode& leaf = m_path[depth];
    int pos = lowerBound(m_store, t, leaf.items.data(), leaf.count, k, rec);
    if (pos < leaf.count) {
        if (itemPtr(t, leaf, pos) == rec && m_store.cmpKey(t, itemKey(t, leaf, pos), k) == 0)
            return TreeChange::None;  // already there
    }
    std::vector<std::uint8_t> padded(keyBytes(t), 0);
    std::memcpy(padded.data(), k, t.keyLen);
    insertItem(t, leaf, pos, rec, padded.data());
    if (leaf.count <= t.writeKeys) {
        store(t, leaf);
        if (pos == leaf.count - 1)
            propagateMax(t, depth - 1, itemKey(t, leaf, pos));
        return TreeChange::Entries;
    }
    // Split. An entry going to the end (or the start) of a full leaf usually means entries
    // arrive in order: leave the old leaf full and start the new one with just that entry.
    int n = leaf.count;
    int a = pos == n - 1 ? n - 1 : (pos == 0 ? 1 : n / 2);
    a = std::clamp(a, n - t.writeKeys, static_cast<int>(t.writeKeys));  // both halves fit
    std::vector<std::uint8_t> max = keyCopy(t, leaf, a - 1);
    std::uint32_t right = m_store.allocate(t);
    writeItems(t, leaf, a, n, true, right);
    m_store.writeAllocationMark();
    writeItems(t, leaf, 0, a, true, leaf.page);
    insertChild(t, depth - 1, max, right, leaf.page);
    return TreeChange::Structure;
}

TreeChange Editor::remove(Tag& t, const std::string& key, std::uint32_t rec) {
    const auto* k = reinterpret_cast<const std::uint8_t*>(key.data());
    int depth = descendForUpdate(t, k, rec);
    EditNode& leaf = m_path[depth];
    int pos = lowerBound(m_store, t, leaf.items.data(), leaf.count, k, rec);
    if (pos >= leaf.count)
        return TreeChange::None;
    if (itemPtr(t, leaf, pos) != rec || m_store.cmpKey(t, itemKey(t, leaf, pos), k) != 0)
        return TreeChange::None;
    eraseItem(t, leaf, pos);
    if (leaf.count == 0 && depth > 0) {
        removeChild(t, depth - 1);
        return TreeChange::Structure;
    }
    store(t, leaf);
    if (pos == leaf.count && leaf.count > 0)
        propagateMax(t, depth - 1, itemKey(t, leaf, leaf.count - 1));
    return TreeChange::Entries;
}

// Unhooks m_path[level]'s child idx, whose subtree became empty.
void Editor::removeChild(Tag& t, int level) {
    EditNode& p = m_path[level];
    int c = p.idx;
    bool wasLast = c == p.count - 1;
    std::vector<std::uint8_t> newMax;
    if (wasLast && c > 0)
        newMax = keyCopy(t, p, c - 1);
    eraseItem(t, p, c);
    if (p.count == 0) {  // only in trees written with one-child branches
        if (level == 0) {
            EditNode empty;
            empty.page = p.page;
            writeItems(t, empty, 0, 0, true, p.page);
            return;
        }
        removeChild(t, level - 1);
        return;
    }
    clearLastKey(t, p);
    store(t, p);
    if (wasLast)
        propagateMax(t, level - 1, newMax.data());
    if (p.count == 1)
        mendSingleChild(t, level);
}

// m_path[level] is a branch with a single child: give that child to a sibling or take one
// from it, so that no branch is left without a key. A root with one child gives way to it.
void Editor::mendSingleChild(Tag& t, int level) {
    EditNode& p = m_path[level];
    if (level == 0) {
        t.root = itemPtr(t, p, 0);
        return;
    }
    EditNode& g = m_path[level - 1];
    int gi = g.idx;
    if (g.count < 2)
        return;  // a foreign tree with one-child branches: leave it be
    EditNode sib;
    bool left = gi > 0;
    decode(t, itemPtr(t, g, left ? gi - 1 : gi + 1), sib);
    if (sib.leaf)
        return;
    const std::size_t kb = keyBytes(t);
    std::uint32_t only = itemPtr(t, p, 0);
    if (sib.count - 1 < t.writeKeys) {
        // Merge the only child into the sibling and drop this branch.
        if (left) {
            std::memcpy(itemKey(t, sib, sib.count - 1), itemKey(t, g, gi - 1), kb);
            insertItem(t, sib, sib.count, only, nullptr);
            store(t, sib);
            std::memcpy(itemKey(t, g, gi - 1), itemKey(t, g, gi), kb);
            eraseItem(t, g, gi);
            g.idx = gi - 1;
        } else {
            insertItem(t, sib, 0, only, itemKey(t, g, gi));
            store(t, sib);
            eraseItem(t, g, gi);
        }
        if (g.count - 1 >= 0)
            clearLastKey(t, g);
        store(t, g);
        if (g.count == 1)
            mendSingleChild(t, level - 1);
        return;
    }
    // The sibling is full: take its nearest child.
    if (left) {
        std::uint32_t moved = itemPtr(t, sib, sib.count - 1);
        std::vector<std::uint8_t> movedMax = keyCopy(t, g, gi - 1);
        std::vector<std::uint8_t> sibMax = keyCopy(t, sib, sib.count - 2);
        eraseItem(t, sib, sib.count - 1);
        insertItem(t, p, 0, moved, movedMax.data());
        store(t, sib);
        store(t, p);
        std::memcpy(itemKey(t, g, gi - 1), sibMax.data(), kb);
        store(t, g);
    } else {
        std::uint32_t moved = itemPtr(t, sib, 0);
        std::vector<std::uint8_t> onlyMax = keyCopy(t, g, gi);
        std::vector<std::uint8_t> movedMax = keyCopy(t, sib, 0);
        std::memcpy(itemKey(t, p, 0), onlyMax.data(), kb);
        insertItem(t, p, 1, moved, nullptr);
        eraseItem(t, sib, 0);
        store(t, p);
        store(t, sib);
        std::memcpy(itemKey(t, g, gi), movedMax.data(), kb);
        store(t, g);
    }
}

void finishTagChange(Store& m, Tag& t, bool structural) {
    namespace th = tagheader;
    std::uint8_t* h = t.header.data();
    th::kRoot.put(h, t.root);
    th::kChangeCounter.put(h, static_cast<std::uint8_t>(th::kChangeCounter.get(h) + 1));
    encodeToday(h + th::kDate.at);
    const std::uint8_t* rootNode = m.node(t, t.root);
    th::kHasKeys.put(h, (m.isLeaf(t, rootNode) && node::count(rootNode) == 0) ? 0 : 1);
    if (structural || th::kFirstLeaf.get(h) == 0 || th::kLastLeaf.get(h) == 0) {
        th::kFirstLeaf.put(h, edgeLeafPage(m, t, true));
        th::kLastLeaf.put(h, edgeLeafPage(m, t, false));
    }
    m.writeTagHeader(t);
    m.touchFileDate();
}

}  // namespace db::mdx
