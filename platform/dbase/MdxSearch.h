// Lookups in one tag's B-tree: the key order, the descent to where an entry belongs, and the
// read-only walks from there. Entries are ordered by key (through the table's collation), then
// by record number.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "MdxStore.h"

namespace db::mdx {

// One node on a path from the root: the child taken in a branch, the position in a leaf.
struct Step {
    std::uint32_t page;
    int idx;
    int n;  // the node's count
};

[[noreturn]] void tooDeep(const Store& m, const Tag& t);

// The first of `count` items (pointer, key) that is >= (key, rec).
int lowerBound(const Store& m, const Tag& t, const std::uint8_t* items, int count,
               const std::uint8_t* key, std::uint32_t rec);
// In branch b at depth, the child to descend into for (key, rec): the first child whose highest
// entry is >= (key, rec), or the rightmost child.
int chooseChild(Store& m, const Tag& t, const std::uint8_t* b, int depth, const std::uint8_t* key,
                std::uint32_t rec);

// The first entry >= (key, rec), and up to max consecutive ones from it; the last entry < it.
// key is the tag's key length.
std::optional<IndexEntry> seek(Store& m, const Tag& t, const std::string& key, std::uint32_t rec);
std::vector<IndexEntry> entriesFrom(Store& m, const Tag& t, const std::string& key,
                                    std::uint32_t rec, std::size_t max);
// The record numbers of the entries whose key is exactly key (the same bytes), in index order,
// added to out.
void recordsWithKey(Store& m, const Tag& t, const std::string& key,
                    std::vector<std::uint32_t>& out);
std::optional<IndexEntry> seekBefore(Store& m, const Tag& t, const std::string& key,
                                     std::uint32_t rec);
// The first (or last) entry of the tag.
std::optional<IndexEntry> edge(Store& m, const Tag& t, bool leftmost);
// The page of the leftmost (or rightmost) leaf.
std::uint32_t edgeLeafPage(Store& m, const Tag& t, bool leftmost);
// Every entry, in index order.
std::vector<IndexEntry> allEntries(Store& m, const Tag& t);

}  // namespace db::mdx
