// The memo file (.DBT) that holds the text and binary blobs of a table: the dBASE IV layout
// (block header with the length) for writing, the dBASE III layout for reading too.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FileIo.h"

namespace db {

// A blob handed to the memo file piece by piece as it is stored, so that a large one (a file
// the user attaches) is never held in memory whole.
class BlobSource {
  public:
    virtual ~BlobSource() = default;
    // Its length in bytes, known before it is stored.
    virtual std::uint64_t size() const = 0;
    // Fills out with the next n bytes; throws plat::Error when they cannot be read.
    virtual void read(char* out, std::size_t n) = 0;
};

// The blocks a dBASE III table's records point to, sorted: a III memo has no length, so where
// the next memo starts bounds the search for its 1A 1A end mark (see MemoFile::readDbase3).
class Dbase3Starts {
  public:
    void add(std::uint32_t block);
    // Call once every block is added.
    void sort();
    // The offset where the memo after the one at block starts; 0 when none does (the file's end).
    std::uint64_t limitAfter(std::uint32_t block, std::uint32_t blockSize) const;

  private:
    std::vector<std::uint32_t> m_blocks;
};

class MemoFile {
  public:
    // A new dBASE IV memo file with 512-byte blocks; fails if it exists.
    static std::unique_ptr<MemoFile> create(FileSystem& fs, const std::string& path,
                                            const std::string& tableName);
    // dbase3: the table's version says dBASE III (blocks of 512, text ended by 0x1A).
    static std::unique_ptr<MemoFile> open(FileSystem& fs, const std::string& path, bool readOnly,
                                          bool dbase3);

    // The blob that starts at block; throws plat::DatabaseError if the pointer or its length
    // lead outside the file.
    std::string read(std::uint32_t block);
    // Whether the blob at block is bytes, compared a piece at a time (never a second copy of a
    // large blob); false too where it cannot be read.
    bool holds(std::uint32_t block, const std::string& bytes);
    // Stores data in new blocks at the end of the file and returns the first block. Blocks that
    // records still point to are never written.
    std::uint32_t append(const std::string& data);
    // The same, read from source a piece at a time as the blocks are written.
    std::uint32_t append(BlobSource& source);
    // The whole blocks that append writes for data (block header, data, padding), for a writer
    // that fills a new file of its own in one stream.
    std::string encodeBlocks(const std::string& data) const;

    // Bulk loading: between beginBulk() and endBulk() the file stays locked, and appended blobs
    // are gathered in memory and written in large sequential writes: flushBulk() (and endBulk())
    // moves the header's next-free pointer past what is gathered and writes it.
    void beginBulk();
    void flushBulk();
    void endBulk();
    bool inBulk() const { return m_bulk; }
    // Throws, writing nothing, when blobs of these sizes would not fit below the largest block
    // number the header can hold.
    void checkRoom(const std::vector<std::size_t>& sizes);
    // The header's next-free block, as the file has it.
    std::uint32_t nextFree();
    // One past the last block of the file.
    std::uint64_t endBlock();
    // Whether the header's next-free block lies before the end of the file or before inUseEnd
    // (one past the last block a record uses) without another tool's free list there.
    bool headerLags(std::uint64_t inUseEnd);
    // Moves a lagging next-free block to the end of the file (another tool's crash, an old
    // failure), so that no writer trusting the header overwrites blocks in use.
    void repairHeader();
    void sync();

    // A dBASE III memo at block, up to its 1A 1A end mark when that lies before limit (the
    // offset where the next memo starts, 0 for the file's end), else as read() gives it.
    std::string readDbase3(std::uint32_t block, std::uint64_t limit);

    std::uint32_t blockSize() const { return m_blockSize; }
    // Forgets what was read ahead (another program may have written the file).
    void dropCache();
    bool dbase3() const { return m_dbase3; }
    File& file() { return *m_file; }
    // Checks that block could be read; empty when sound, else what is wrong. end, if given, gets
    // one past the last block the blob takes.
    std::string check(std::uint32_t block, std::uint64_t* end = nullptr);

  private:
    MemoFile(std::unique_ptr<File> f, std::uint32_t blockSize, bool dbase3, bool readOnly);
    std::size_t readCached(std::uint64_t off, char* out, std::size_t n, bool scan);
    std::uint64_t blocksFor(std::size_t bytes) const;
    void writeNextFree(std::uint64_t at, std::uint32_t block);
    std::optional<std::uint32_t> freeListTail(std::uint32_t start, std::uint64_t end);
    void writeBlocks(std::uint64_t first, const std::string& blocks);
    void reserveBlocks(std::uint64_t first, std::uint64_t count);
    std::uint32_t appendToBulk(const std::string& data);
    static constexpr std::size_t kBulkFlush = 8 * 1024 * 1024;
    static constexpr std::size_t kReadAhead = 256 * 1024;
    static constexpr std::uint64_t kPageBytes = 4096;

    std::unique_ptr<File> m_file;
    std::string m_ahead;  // bytes of the file from m_aheadStart, as last read
    std::uint64_t m_aheadStart = 0;
    std::uint64_t m_lastBlobEnd = 0;  // where the last blob read ended in the file
    std::uint64_t m_knownSize = 0;    // the file's size when last looked at; 0 for unknown
    std::uint32_t m_blockSize;
    bool m_dbase3;
    bool m_readOnly;
    bool m_bulk = false;
    std::string m_bulkBuf;          // blocks gathered by a bulk load, not yet written
    std::uint64_t m_bulkFirst = 0;  // the block where m_bulkBuf goes
    std::uint64_t m_bulkNext = 0;   // the block the next blob of the bulk load takes
};

}  // namespace db
