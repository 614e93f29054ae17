// Parts of a table file read lately, so that records read one after another, or near each
// other, cost few reads of the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace db {

class File;

class RecordCache {
  public:
    // The length bytes at off of f, from the cache or read into it; nullptr when the file ends
    // before them. A read that continues the last one from the file is a scan and reads a long
    // run ahead; any other (index order, a lookup) reads only the pages that hold the bytes.
    const char* read(File& f, std::uint64_t off, std::size_t length);
    // Bytes this process wrote at off: a part holding all of them is kept in step, one holding
    // some of them is forgotten.
    void wrote(std::uint64_t off, const std::string& bytes);
    // Forgets every part read (another program may have written since).
    void clear();

  private:
    struct Chunk {
        std::uint64_t first = 0;  // where in the file bytes begin
        std::string bytes;
        std::uint64_t used = 0;  // how many of bytes the file had
    };

    std::vector<Chunk> m_chunks;
    std::vector<std::uint64_t> m_chunkUse;  // when each chunk was last used, by m_clock
    std::uint64_t m_clock = 0;
    std::uint64_t m_lastMissEnd = 0;  // where the last read from the file ended
};

}  // namespace db
