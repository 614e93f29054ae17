// An open production index file: its header and tags as parsed, its nodes through the cache,
// its writes, and the look at the start of every call that tells whether another program wrote.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FileIo.h"
#include "LanguageDriver.h"
#include "Mdx.h"
#include "MdxFormat.h"
#include "MdxNodeCache.h"

namespace db::mdx {

// Deeper than this, a tree's nodes form a loop.
constexpr int kMaxDepth = 32;

struct Tag {
    TagInfo info;
    std::uint32_t headerPage = 0;
    std::vector<std::uint8_t> header;  // the tag header block as on disk
    std::uint32_t root = 0;
    std::uint16_t keyLen = 0;
    std::uint16_t itemLen = 0;
    std::uint16_t maxKeys = 0;    // what a node may hold when read
    std::uint16_t writeKeys = 0;  // what we put in a node (leaves room for the trailing word)
    bool maintainable = false;
    std::string why;  // why not maintainable
};

class Store {
  public:
    Store(std::unique_ptr<File> file, bool readOnly, std::uint8_t tableLdid);

    [[noreturn]] void damaged(const std::string& what) const;
    [[noreturn]] void refuse(const std::string& what) const;

    // Reads the header and every tag afresh and forgets the cached nodes.
    void parse();
    // Called at the start of every public call: notices writes by others (then parses again)
    // and trims the cache. tag: the tag the call works on, or -1.
    void refresh(int tag = -1);
    // After our own writes: the file's new size and time are ours, caches built on us go stale.
    void noteOwnWrites();
    // Parses again now, whatever the file's size and time say.
    void reload();
    std::uint64_t generation() const { return m_gen; }

    File& file() { return *m_file; }
    const std::string& path() const { return m_path; }
    bool readOnly() const { return m_readOnly; }
    const Collation& collation() const { return *m_coll; }
    std::uint8_t languageDriver() const { return fileheader::kLanguageDriver.get(m_header.data()); }
    std::uint32_t pagesPerBlock() const { return m_pagesPerBlock; }
    std::uint32_t blockBytes() const { return m_blockBytes; }
    std::uint64_t fileSize() const { return m_fileSize; }
    // The header's allocation mark as last read or written.
    std::uint32_t allocationMark() const { return fileheader::kNextPage.get(m_header.data()); }

    int tagCount() const { return static_cast<int>(m_tags.size()); }
    Tag& tagAt(int i);
    const Tag& tagAt(int i) const;
    Tag& maintainableTag(int i);
    int findTag(const std::string& name) const;  // ignoring case; -1 if none
    // Appends an empty tag: its header and root block at the end of the file, then its entry.
    int addTag(const std::string& upperName, const TagSpec& spec);

    void checkWritable() const;
    void checkKey(const Tag& t, const std::string& key) const;
    // Keys for lookups: shorter ones are padded with NUL, the lowest byte in every key order, so
    // that seeking a prefix finds the first key that starts with it.
    std::string lookupKey(const Tag& t, const std::string& key) const;

    // The node at page, read through the cache and checked. The pointer stays valid for the
    // rest of the call (the cache is only emptied between calls).
    const std::uint8_t* node(const Tag& t, std::uint32_t page) {
        if (page < kFirstBlockPage || std::uint64_t(page) * kPageBytes + m_blockBytes > m_fileSize)
            pageOutside(t, page, "node pointer");
        const std::uint8_t* b = m_cache.find(page);
        if (!b)
            b = readNode(t, page);
        const std::uint32_t n = node::count(b);
        if (n > t.maxKeys || node::kItems + std::uint64_t(n) * t.itemLen > m_blockBytes)
            tooManyKeys(t, page, n);
        return b;
    }
    void dropIfReadOnce(std::uint32_t page) { m_cache.dropIfReadOnce(page); }
    bool isLeaf(const Tag& t, const std::uint8_t* b) const {
        return node::isLeaf(b, t.itemLen, m_blockBytes);
    }
    static std::uint32_t ptrAt(const Tag& t, const std::uint8_t* b, std::uint32_t i) {
        return node::pointer(b, t.itemLen, i);
    }
    static const std::uint8_t* keyAt(const Tag& t, const std::uint8_t* b, std::uint32_t i) {
        return node::key(b, t.itemLen, i);
    }

    int cmpKey(const Tag& t, const std::uint8_t* a, const std::uint8_t* b) const {
        return m_coll->compare(a, b, t.keyLen);
    }
    int cmpEntry(const Tag& t, const std::uint8_t* ka, std::uint32_t ra, const std::uint8_t* kb,
                 std::uint32_t rb) const {
        int c = m_coll->compare(ka, kb, t.keyLen);
        if (c != 0)
            return c;
        return ra < rb ? -1 : (ra > rb ? 1 : 0);
    }

    // Writes one node (and keeps it in the cache).
    void writeBlock(std::uint32_t page, const std::uint8_t* data);
    // Writes consecutive new blocks from page, past the cache (a bulk build's leaves and
    // branches, read by nobody before the build ends).
    void writeBlocks(std::uint32_t page, const std::uint8_t* data, std::size_t bytes);
    // Reserves a block at the end of the file for tag t (counted in its header, not yet written).
    std::uint32_t allocate(Tag& t);
    void writeAllocationMark();
    // Writes the fields we keep of t's header (root, size, counters, date, first and last leaf).
    void writeTagHeader(const Tag& t);
    void touchFileDate();

    // The owning table's note in the header (kMdxNoteSize bytes).
    std::string readNote();
    void writeNote(const std::string& note);

  private:
    std::unique_ptr<Tag> parseTag(const std::uint8_t* entry);
    void checkNodePage(const Tag& t, std::uint32_t page, const char* what) const;
    [[noreturn]] void pageOutside(const Tag& t, std::uint32_t page, const char* what) const;
    [[noreturn]] void tooManyKeys(const Tag& t, std::uint32_t page, std::uint32_t n) const;
    const std::uint8_t* readNode(const Tag& t, std::uint32_t page);
    bool headChanged(const Tag& t);
    void noteSeen();
    void writeHeaderBytes(std::size_t at, std::size_t size);

    std::unique_ptr<File> m_file;
    std::string m_path;
    bool m_readOnly = false;
    std::uint8_t m_tableLdid = 0;
    const Collation* m_coll = nullptr;

    std::vector<std::uint8_t> m_header;    // the file header as on disk
    std::vector<std::uint8_t> m_tagTable;  // the entries of the tags in use
    std::uint32_t m_pagesPerBlock = kPagesPerBlock;
    std::uint32_t m_blockBytes = kBlockBytes;
    std::uint32_t m_nextPage = 0;  // where the next block goes
    std::uint64_t m_fileSize = 0;
    std::vector<std::unique_ptr<Tag>> m_tags;

    NodeCache m_cache;
    FileStamp m_seen;  // the file's size and time when we last looked or wrote
    bool m_seenSettled = false;
    std::uint64_t m_gen = 0;
};

}  // namespace db::mdx
