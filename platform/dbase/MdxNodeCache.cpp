// The node cache of an open index file: write-through, trimmed between calls.
#include "MdxNodeCache.h"

#include <cstring>

namespace db::mdx {

// The nodes must go when the block size changes, because their buffers have the old length.
void NodeCache::reset(std::uint32_t blockBytes) {
    m_nodes.clear();
    m_blockBytes = blockBytes;
}

std::unique_ptr<std::uint8_t[]> NodeCache::buffer() const {
    return std::make_unique<std::uint8_t[]>(m_blockBytes);
}

// Moving the unique_ptr leaves the bytes where they are, so out stays valid. A node already held
// at page is freed, and pointers to it with it.
const std::uint8_t* NodeCache::keep(std::uint32_t page, std::unique_ptr<std::uint8_t[]> buf) {
    const std::uint8_t* out = buf.get();
    m_nodes.insert_or_assign(page, Node{std::move(buf), false});
    return out;
}

// A cached node is overwritten in place, so pointers to it stay valid and see the new bytes.
void NodeCache::store(std::uint32_t page, const std::uint8_t* data) {
    auto it = m_nodes.find(page);
    if (it != m_nodes.end()) {
        std::memcpy(it->second.buf.get(), data, m_blockBytes);
        return;
    }
    auto buf = buffer();
    std::memcpy(buf.get(), data, m_blockBytes);
    keep(page, std::move(buf));
}

void NodeCache::trim() {
    for (auto it = m_nodes.begin(); it != m_nodes.end();) {
        if (!it->second.used) {
            it = m_nodes.erase(it);
        } else {
            // The mark must be earned again before the next trim.
            it->second.used = false;
            ++it;
        }
    }
    // If over 3072 nodes survive, all are dropped.
    if (m_nodes.size() > kLimit * 3 / 4)
        m_nodes.clear();
}

void NodeCache::dropIfReadOnce(std::uint32_t page) {
    if (m_nodes.size() <= kLimit)
        return;
    auto it = m_nodes.find(page);
    if (it != m_nodes.end() && !it->second.used)
        m_nodes.erase(it);
}

}  // namespace db::mdx
