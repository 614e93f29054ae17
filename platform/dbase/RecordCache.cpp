// A few chunks of the table file, the least recently used making room for the next.
#include "RecordCache.h"

#include <algorithm>
#include <cstring>

#include "FileIo.h"

namespace db {
namespace {

constexpr std::size_t kChunkBytes = 64 * 1024;
constexpr std::size_t kChunkCount = 8;
constexpr std::uint64_t kPageBytes = 4096;

}  // namespace

// A hit needs the whole range inside one chunk; bytes split over two chunks count as a miss. The
// pointer leads into a chunk's own buffer, so it must be used before the next call, which may
// refill that chunk.
const char* RecordCache::read(File& f, std::uint64_t off, std::size_t length) {
    const std::uint64_t end = off + length;
    for (std::size_t i = 0; i < m_chunks.size(); ++i) {
        Chunk& c = m_chunks[i];
        if (off >= c.first && end <= c.first + c.used) {
            m_chunkUse[i] = ++m_clock;
            return c.bytes.data() + (off - c.first);
        }
    }
    std::size_t slot;
    if (m_chunks.size() < kChunkCount) {
        m_chunks.emplace_back();
        m_chunkUse.push_back(0);
        slot = m_chunks.size() - 1;
    } else {
        slot = static_cast<std::size_t>(std::min_element(m_chunkUse.begin(), m_chunkUse.end()) -
                                        m_chunkUse.begin());
    }
    // A miss is a scan when it reaches past the end of the last file read without leaving a gap.
    // If that read ended at 65536, 100 bytes at 65500 load 65500 to 131036; 100 bytes at 10000
    // load only 8192 to 12288.
    const bool sequential = off <= m_lastMissEnd && end > m_lastMissEnd;
    const std::uint64_t first = sequential ? off : off / kPageBytes * kPageBytes;
    const std::uint64_t last = sequential ? off + std::max<std::uint64_t>(kChunkBytes, length)
                                          : (end + kPageBytes - 1) / kPageBytes * kPageBytes;
    Chunk& c = m_chunks[slot];
    c.first = first;
    const std::size_t want = static_cast<std::size_t>(last - first);
    c.bytes.resize(want);
    // The file may end inside the chunk, so hits are checked against used, not against the size of
    // bytes.
    c.used = f.readAt(first, c.bytes.data(), want);
    m_chunkUse[slot] = ++m_clock;
    m_lastMissEnd = first + c.used;
    if (c.used < off - first + length)
        return nullptr;
    return c.bytes.data() + (off - first);
}

void RecordCache::wrote(std::uint64_t off, const std::string& bytes) {
    for (Chunk& c : m_chunks) {
        if (off >= c.first && off + bytes.size() <= c.first + c.used) {
            std::memcpy(c.bytes.data() + (off - c.first), bytes.data(), bytes.size());
        } else if (off < c.first + c.used && off + bytes.size() > c.first) {
            c.used = 0;  // partly covered: simpler to forget it
        }
    }
}

void RecordCache::clear() {
    m_chunks.clear();
    m_chunkUse.clear();
}

}  // namespace db
