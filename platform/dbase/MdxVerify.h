// The check of one tag's tree: key order, counts within limits, pointers inside the file, every
// leaf at one depth, separators equal to the highest key below, and the header's first and
// last leaf; with the tag's expected entries, that it holds exactly those in that order.
#pragma once

#include <string>

#include "MdxStore.h"
#include "TagKeys.h"

namespace db::mdx {

// An empty string when sound, otherwise a description of the first fault.
std::string verify(Store& m, const Tag& t, const TagKeys* expected = nullptr);

}  // namespace db::mdx
