#include "TagOrder.h"

#include <algorithm>
#include <cstring>

#include "MdxFormat.h"
#include "MdxStore.h"
#include "TableFile.h"
#include "platform/core/Error.h"

namespace db {
namespace {

// The leaves are read in windows of consecutive blocks. A tag written whole lies leaf after leaf,
// so one long read serves many leaves; a tag grown by splits has its newer leaves at the end of
// the file, and the window shrinks while reads serve only a leaf or two. Branches are read on
// their own, so that the window stays with the leaves.
constexpr std::size_t kLongestRead = std::size_t(1) << 20;
constexpr std::size_t kFirstRead = std::size_t(1) << 16;
constexpr std::size_t kUnknown = std::size_t(-1);

class NodeReader {
  public:
    NodeReader(File& file, const TagTree& tree)
        : m_file(file), m_tree(tree), m_fileSize(file.size()), m_readBytes(kFirstRead) {}

    std::uint64_t fileSize() const { return m_fileSize; }

    // The node at page, through the window.
    const std::uint8_t* node(std::uint32_t page) {
        const std::uint64_t off = offsetOf(page);
        if (off < m_start || off + m_tree.blockBytes > m_start + m_window.size())
            readWindowAt(off);
        ++m_served;
        return checked(m_window.data() + (off - m_start));
    }
    // The node at page, read into out (one block).
    const std::uint8_t* nodeInto(std::uint32_t page, std::uint8_t* out) {
        if (m_file.readAt(offsetOf(page), out, m_tree.blockBytes) < m_tree.blockBytes)
            damaged("the file ends inside a node");
        return checked(out);
    }

    [[noreturn]] void damaged(const std::string& what) const {
        throw plat::DatabaseError("Index file " + m_file.path() + " is damaged: " + what);
    }

  private:
    std::uint64_t offsetOf(std::uint32_t page) const {
        const std::uint64_t off = std::uint64_t(page) * mdx::kPageBytes;
        if (page < mdx::kFirstBlockPage || off + m_tree.blockBytes > m_fileSize)
            damaged("a node pointer leads outside the file");
        return off;
    }
    const std::uint8_t* checked(const std::uint8_t* b) const {
        const std::uint32_t n = mdx::node::count(b);
        if (n > m_tree.maxKeys ||
            mdx::node::kItems + std::uint64_t(n) * m_tree.itemLength > m_tree.blockBytes)
            damaged("a node holds more keys than fit");
        return b;
    }

    void readWindowAt(std::uint64_t off) {
        if (!m_window.empty()) {
            // A window that served few of its nodes was too long for this tree's layout.
            const std::size_t nodes = m_window.size() / m_tree.blockBytes;
            if (m_served * 4 < nodes)
                m_readBytes = std::max<std::size_t>(m_tree.blockBytes, m_readBytes / 2);
            else
                m_readBytes = std::min(kLongestRead, m_readBytes * 2);
        }
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(
            std::max<std::size_t>(m_readBytes, m_tree.blockBytes), m_fileSize - off));
        m_window.resize(want);
        const std::size_t got = m_file.readAt(off, m_window.data(), want);
        m_window.resize(got);
        m_start = off;
        m_served = 0;
        if (got < m_tree.blockBytes)
            damaged("the file ends inside a node");
    }

    File& m_file;
    const TagTree& m_tree;
    std::uint64_t m_fileSize;
    std::size_t m_readBytes;
    std::vector<std::uint8_t> m_window;
    std::uint64_t m_start = 0;
    std::size_t m_served = 0;
};

}  // namespace

TagOrder::TagOrder(std::unique_ptr<File> file, const TagTree& tree, std::uint32_t recordCount)
    : m_file(std::move(file)), m_tree(tree), m_recordCount(recordCount) {}

TagOrder::Entries TagOrder::entries() const {
    NodeReader reader(*m_file, m_tree);
    const std::size_t block = m_tree.blockBytes;
    const std::size_t keyLength = m_tree.keyLength;
    Entries out;
    out.keyLength = m_tree.keyLength;
    out.records.reserve(m_recordCount);
    out.keys.reserve(std::size_t(m_recordCount) * keyLength);
    // The branches on the way down, each kept whole while the window moves on through its
    // children, and the child each goes on with.
    std::vector<std::uint8_t> branches(block * mdx::kMaxDepth);
    std::vector<std::uint32_t> next;
    // A sound tree visits each node once, so more visits than blocks in the file mean a loop.
    std::uint64_t budget = reader.fileSize() / mdx::kPageBytes + 1;
    std::uint32_t page = m_tree.root;
    // How deep the first leaf lies: in a sound tree every node above that depth is a branch.
    std::size_t leafDepth = kUnknown;
    for (;;) {
        const std::size_t depth = next.size();
        if (depth >= static_cast<std::size_t>(mdx::kMaxDepth))
            reader.damaged("the tree is deeper than any sound one (its nodes form a loop)");
        std::uint8_t* slot = branches.data() + depth * block;
        const std::uint8_t* b = depth < leafDepth ? reader.nodeInto(page, slot) : reader.node(page);
        const std::uint32_t n = mdx::node::count(b);
        if (mdx::node::isLeaf(b, m_tree.itemLength, block)) {
            if (leafDepth == kUnknown)
                leafDepth = depth;
            for (std::uint32_t i = 0; i < n; ++i) {
                out.records.push_back(mdx::node::pointer(b, m_tree.itemLength, i));
                out.keys.append(
                    reinterpret_cast<const char*>(mdx::node::key(b, m_tree.itemLength, i)),
                    keyLength);
            }
        } else {
            if (b != slot)
                std::memcpy(slot, b, block);
            next.push_back(0);
        }
        // On to the next child of the deepest branch that has one left: a branch of n keys has
        // n + 1 children, the last in its trailing word.
        while (!next.empty() &&
               next.back() > mdx::node::count(branches.data() + (next.size() - 1) * block))
            next.pop_back();
        if (next.empty())
            return out;
        if (budget-- == 0)
            reader.damaged("the tree reaches more nodes than the file holds");
        page = mdx::node::pointer(branches.data() + (next.size() - 1) * block, m_tree.itemLength,
                                  next.back()++);
    }
}

std::unique_ptr<TagOrder> TableFile::tagOrder(int tag) {
    refresh();
    // Only an index this process knows to be in step with the records as they now stand: one it
    // checked or trusted at open and kept up with its own writes since.
    if (!m_mdx || m_memoryFs || m_indexSuspect || !(m_dbf->stamp() == m_indexedStamp) || tag < 0 ||
        tag >= m_mdx->tagCount() || !tagSupported(tag))
        return nullptr;
    return std::make_unique<TagOrder>(m_fs.open(m_mdxPath, OpenMode::ReadOnly), m_mdx->tree(tag),
                                      m_header.recordCount);
}

}  // namespace db
