// The index nodes read or written during the calls on one open index file, as on disk.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

namespace db::mdx {

class NodeCache {
  public:
    // Nodes beyond this many are trimmed between calls.
    static constexpr std::size_t kLimit = 4096;

    explicit NodeCache(std::uint32_t blockBytes = 0) : m_blockBytes(blockBytes) {}

    // Forgets every node; blocks are blockBytes long from now on.
    void reset(std::uint32_t blockBytes);
    // The cached node at page (marked as read again), or null.
    const std::uint8_t* find(std::uint32_t page) {
        auto it = m_nodes.find(page);
        if (it == m_nodes.end())
            return nullptr;
        it->second.used = true;
        return it->second.buf.get();
    }
    // A buffer of one block, for keep() once it holds the node.
    std::unique_ptr<std::uint8_t[]> buffer() const;
    // Keeps buf as the node at page; returns it.
    const std::uint8_t* keep(std::uint32_t page, std::unique_ptr<std::uint8_t[]> buf);
    // The node at page is now data (write-through).
    void store(std::uint32_t page, const std::uint8_t* data);

    std::size_t size() const { return m_nodes.size(); }
    // Between calls: keeps the nodes read more than once (the upper levels, read by nearly every
    // call) and drops the ones read once.
    void trim();
    // A leaf read once by a walk over the whole tag is not kept when the cache is full: a
    // million entries would otherwise fill it with nodes nobody asks for again.
    void dropIfReadOnce(std::uint32_t page);

  private:
    struct Node {
        std::unique_ptr<std::uint8_t[]> buf;
        bool used = false;  // read again since it came in (or since the last trim)
    };
    std::uint32_t m_blockBytes;
    std::unordered_map<std::uint32_t, Node> m_nodes;
};

}  // namespace db::mdx
