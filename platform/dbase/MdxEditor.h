// Changes to one tag's B-tree in place: an entry inserted or removed, with the splits, unhooked
// leaves and mended branches they take, and the tag header written after each change.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "MdxStore.h"

namespace db::mdx {

// What a change did to the tree.
enum class TreeChange {
    None,      // nothing: the entry was already there (insert) or was not (remove)
    Entries,   // the entries of nodes changed, the tree's shape did not
    Structure  // nodes were split, unhooked or merged: the first and last leaf may have moved
};

// One node taken apart for editing: `count` items of itemLen bytes (pointer, key). A branch's
// last item is its rightmost child; its key bytes mean nothing.
struct EditNode {
    std::uint32_t page = 0;
    bool leaf = true;
    int count = 0;
    int idx = 0;  // child taken on the way down (branches)
    std::vector<std::uint8_t> items;
};

class Editor {
  public:
    explicit Editor(Store& store) : m_store(store) {}

    // Keys are the tag's key length; record numbers are not 0 (the caller has checked both).
    TreeChange insert(Tag& t, const std::string& key, std::uint32_t rec);
    TreeChange remove(Tag& t, const std::string& key, std::uint32_t rec);

  private:
    void decode(const Tag& t, std::uint32_t page, EditNode& w);
    void writeItems(const Tag& t, const EditNode& w, int from, int to, bool leaf,
                    std::uint32_t page);
    void store(const Tag& t, const EditNode& w) { writeItems(t, w, 0, w.count, w.leaf, w.page); }
    int descendForUpdate(const Tag& t, const std::uint8_t* key, std::uint32_t rec);
    void propagateMax(const Tag& t, int level, const std::uint8_t* key);
    void insertChild(Tag& t, int level, const std::vector<std::uint8_t>& leftMax,
                     std::uint32_t newPage, std::uint32_t oldPage);
    void removeChild(Tag& t, int level);
    void mendSingleChild(Tag& t, int level);

    Store& m_store;
    std::vector<EditNode> m_path;  // the nodes from the root down of the change in hand
    std::vector<std::uint8_t> m_block;
};

// After a change to tag t: its counter, date, first and last leaf, root and size on disk, and
// the file's date. structural: the first and last leaf are found afresh.
void finishTagChange(Store& m, Tag& t, bool structural);

}  // namespace db::mdx
