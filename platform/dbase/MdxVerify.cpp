// Checking a tag's tree in one walk, against the entries the records give when they are known.
#include "MdxVerify.h"

#include <cstring>
#include <unordered_set>

#include "MdxSearch.h"
#include "platform/core/Error.h"

namespace db::mdx {
namespace {

// One state is passed through the whole recursion. Since the previous entry is carried from leaf
// to leaf, order is checked across leaf boundaries as well as inside a leaf.
struct VerifyState {
    bool ordered = true;  // keys in ascending collation order (character tags)
    std::unordered_set<std::uint32_t> seen;
    int leafDepth = -1;
    bool havePrev = false;
    std::string prevKey;
    std::uint32_t prevRec = 0;
    const TagKeys* expected = nullptr;  // the entries the tag must hold, when given
    std::size_t at = 0;                 // the next of them
};

// The pointer is good only while the string lives and is not changed.
const std::uint8_t* bytes(const std::string& s) {
    return reinterpret_cast<const std::uint8_t*>(s.data());
}

// Makes a key fit for a message: trailing blanks and NULs are dropped and control bytes become
// question marks, so A, tab, B and two spaces is shown as A?B. The cast matters where char is
// signed, as bytes from 0x80 up would otherwise be negative and be replaced too.
std::string entryText(const Tag& t, const std::uint8_t* key, std::uint32_t rec) {
    std::string k(reinterpret_cast<const char*>(key), t.keyLen);
    while (!k.empty() && (k.back() == ' ' || k.back() == '\0')) k.pop_back();
    for (char& ch : k)
        if (static_cast<unsigned char>(ch) < 0x20)
            ch = '?';
    return "(\"" + k + "\", record " + std::to_string(rec) + ")";
}

// Checks the subtree at page; on success sets maxKey/maxRec (hasMax false if empty).
std::string verifyNode(Store& m, const Tag& t, std::uint32_t page, int depth, VerifyState& st,
                       std::string& maxKey, std::uint32_t& maxRec, bool& hasMax) {
    // The result is the text of the first problem found, or an empty string, and callers pass a
    // problem straight up.
    const std::string at = "tag " + t.info.name + " node at page " + std::to_string(page);
    if (depth > kMaxDepth)
        return "tag " + t.info.name + " is more than " + std::to_string(kMaxDepth) + " levels deep";
    // Catches loops and also a block shared by two parents, before the page is read again.
    if (!st.seen.insert(page).second)
        return at + " is reached twice";
    // The whole block must lie below the mark: page 40 with 2 pages per block needs a mark of at
    // least 42.
    if (page + std::uint64_t(m.pagesPerBlock()) > m.allocationMark())
        return at + " lies beyond the file's allocation mark";
    // A page outside the file or an impossible key count throws here, and verify() turns that into
    // a result.
    const std::uint8_t* b = m.node(t, page);
    std::uint32_t n = node::count(b);
    if (m.isLeaf(t, b)) {
        // The first leaf reached sets the depth that all later ones must share.
        if (st.leafDepth < 0)
            st.leafDepth = depth;
        if (st.leafDepth != depth)
            return at + " is a leaf at another depth than the others";
        // Only a root that is itself a leaf may be empty; that is a tag without entries.
        if (n == 0 && depth > 0)
            return at + " is an empty leaf";
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint8_t* k = Store::keyAt(t, b, i);
            std::uint32_t r = Store::ptrAt(t, b, i);
            if (r == 0)
                return at + " holds record number 0";
            // The expected entries are used up in step with the walk, one for each leaf entry.
            // Keys are compared byte by byte, because two different keys may be equal in the
            // collation.
            if (st.expected) {
                const TagKeys& e = *st.expected;
                if (st.at >= e.order.size())
                    return at + ": entry " + entryText(t, k, r) +
                           " is one more than the records give";
                const std::uint8_t* wantKey = e.key(st.at);
                const std::uint32_t want = e.order[st.at++];
                if (r != want || std::memcmp(k, wantKey, t.keyLen) != 0)
                    return at + ": entry " + entryText(t, k, r) + " is not the records' " +
                           entryText(t, wantKey, want);
            }
            // Equal keys must have rising record numbers: SMITH with record 7 may be followed by
            // SMITH with record 9, but not by record 7 again or by record 5.
            if (st.ordered && st.havePrev &&
                m.cmpEntry(t, bytes(st.prevKey), st.prevRec, k, r) >= 0)
                return at + ": entry " + entryText(t, k, r) + " is out of order";
            // The key is copied because k points into a cached block, which may be dropped at the
            // end of this leaf.
            st.prevKey.assign(reinterpret_cast<const char*>(k), t.keyLen);
            st.prevRec = r;
            st.havePrev = true;
        }
        hasMax = n > 0;
        if (hasMax) {
            maxKey = st.prevKey;
            maxRec = st.prevRec;
        }
        // A walk over a whole tag would otherwise hold every leaf of it in the cache.
        m.dropIfReadOnce(page);
        return {};
    }
    // A branch with n keys has n + 1 children, so zero keys would leave just one.
    if (n == 0)
        return at + " is a branch with a single child";
    // The recursion reads and drops other blocks, so the branch is walked from a copy of its own.
    std::vector<std::uint8_t> copy(b, b + m.blockBytes());
    for (std::uint32_t i = 0; i <= n; ++i) {
        std::string ck;
        std::uint32_t cr = 0;
        bool ch = false;
        std::string f =
            verifyNode(m, t, Store::ptrAt(t, copy.data(), i), depth + 1, st, ck, cr, ch);
        if (!f.empty())
            return f;
        if (!ch)
            return at + ": child " + std::to_string(i) + " is empty";
        // The last child has no key beside it. For the others only the key is compared, as the
        // branch stores no record number with it: a child ending in JONES, record 12, needs the
        // key JONES.
        if (i < n) {
            const std::uint8_t* sep = Store::keyAt(t, copy.data(), i);
            if (m.cmpKey(t, sep, bytes(ck)) != 0)
                return at + ": key " + std::to_string(i) + " is not the highest key of its child " +
                       entryText(t, bytes(ck), cr);
        }
        // Overwritten for each child, so the values left at the end are those of the rightmost
        // one.
        maxKey = ck;
        maxRec = cr;
        hasMax = true;
    }
    return {};
}

}  // namespace

std::string verify(Store& m, const Tag& t, const TagKeys* expected) {
    try {
        // Must come before the walk, which compares keyLen bytes of each expected key.
        if (expected && expected->keyLength != t.keyLen)
            return "tag " + t.info.name + " has keys of " + std::to_string(t.keyLen) +
                   " bytes, not " + std::to_string(expected->keyLength);
        VerifyState st;
        st.expected = expected;
        // For other tags the order check is skipped, while structure, branch keys and expected
        // entries are still checked.
        st.ordered = t.info.keyType == 'C' && !t.info.descending;
        std::string mk;
        std::uint32_t mr = 0;
        bool hm = false;
        std::string f = verifyNode(m, t, t.root, 0, st, mk, mr, hm);
        if (!f.empty())
            return f;
        // Surplus entries are reported during the walk, so a difference here means the tree ran
        // out early, for instance 8 entries where 10 are expected.
        if (expected && st.at != expected->order.size())
            return "tag " + t.info.name + " holds " + std::to_string(st.at) +
                   " entries where the records give " + std::to_string(expected->order.size());
        // A zero in either field is not checked. Finding the edge leaves waits until the walk has
        // shown that the tree has no loops.
        const std::uint32_t first = tagheader::kFirstLeaf.get(t.header.data());
        const std::uint32_t last = tagheader::kLastLeaf.get(t.header.data());
        if (first != 0 && first != edgeLeafPage(m, t, true))
            return "tag " + t.info.name + " header names page " + std::to_string(first) +
                   " as its first leaf, which it is not";
        if (last != 0 && last != edgeLeafPage(m, t, false))
            return "tag " + t.info.name + " header names page " + std::to_string(last) +
                   " as its last leaf, which it is not";
        return {};
    } catch (const plat::DatabaseError& e) {
        // Damage found while reading becomes an ordinary result; exceptions of other types pass
        // through to the caller.
        return e.what();
    }
}

}  // namespace db::mdx
