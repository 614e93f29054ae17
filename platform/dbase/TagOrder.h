// The record numbers of one index tag in key order, read from the index file through a handle of
// its own in long runs: a worker thread walks the tree while the table goes on with its work.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FileIo.h"
#include "Mdx.h"

namespace db {

class TagOrder {
  public:
    // The tree of one tag of the index file that file reads; its leaves should point at records
    // 1..recordCount.
    TagOrder(std::unique_ptr<File> file, const TagTree& tree, std::uint32_t recordCount);

    struct Entries {
        std::uint16_t keyLength = 0;
        std::vector<std::uint32_t> records;
        std::string keys;  // entry i's key at i * keyLength
    };

    std::uint32_t recordCount() const { return m_recordCount; }
    // The tag's entries in key order, as the leaves hold them (nothing here says that they are
    // the table's records, each once, nor that the keys are what the records hold). Throws
    // plat::DatabaseError when the tree is not sound: a node outside the file or holding too
    // many keys, or a loop.
    Entries entries() const;

  private:
    std::unique_ptr<File> m_file;
    TagTree m_tree;
    std::uint32_t m_recordCount;
};

}  // namespace db
