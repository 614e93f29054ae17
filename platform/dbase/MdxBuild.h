// A tag written whole from its entries: a fresh packed tree after the end of the file, to which
// the tag's root then switches; the tag's old blocks are left behind unreferenced.
#pragma once

#include <vector>

#include "MdxStore.h"
#include "TagKeys.h"

namespace db::mdx {

// The entries in any order; equal ones are kept once (equal keys once in a unique tag).
void load(Store& m, Tag& t, std::vector<IndexEntry>& entries);
// The keys in index order (a non-unique tag).
void loadSorted(Store& m, Tag& t, const TagKeys& keys);

}  // namespace db::mdx
