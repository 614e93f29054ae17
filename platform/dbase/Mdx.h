// The production index file (.MDX) in the dBASE IV layout: up to 47 tags, each a B-tree of
// fixed-length character keys over record numbers, 1024-byte nodes addressed in 512-byte pages
// (byte tables: doc/mdx-format.md).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FileIo.h"
#include "LanguageDriver.h"
#include "TagKeys.h"

namespace db {

struct TagSpec {
    std::string name;        // upper case, at most 10 characters
    std::string expression;  // the key expression as written: a bare field name here
    char keyType = 'C';
    std::uint16_t keyLength = 0;  // bytes of the key (the field's width for a character field)
};

struct TagInfo {
    std::string name;
    std::string expression;
    char keyType = 'C';
    std::uint16_t keyLength = 0;
    std::uint8_t keyFormat = 0x10;
    bool unique = false;
    bool descending = false;
    bool hasFor = false;
};

struct IndexEntry {
    std::string key;  // keyLength bytes
    std::uint32_t recno = 0;
};

// Where one tag's tree lies in the file, for a reader with a handle of its own (TagOrder).
struct TagTree {
    std::uint32_t root = 0;
    std::uint16_t keyLength = 0;
    std::uint16_t itemLength = 0;
    std::uint16_t maxKeys = 0;
    std::uint32_t blockBytes = 0;
};

// Size in bytes of the private area in the header where the owning table keeps a note of which
// version of the table the index was last brought up to (dBASE leaves this area unused).
constexpr std::size_t kMdxNoteSize = 64;

class MdxFile {
  public:
    // Creates a new, empty index file with the given tags (fails if the file exists). tableName
    // is the table's base name without extension, e.g. "RUVA_DB".
    static std::unique_ptr<MdxFile> create(FileSystem& fs, const std::string& path,
                                           const std::string& tableName, std::uint8_t ldid,
                                           const std::vector<TagSpec>& tags);
    // Opens an existing index. Throws plat::DatabaseError naming the file when its header or tag
    // table is damaged. readOnly: no write is ever made.
    static std::unique_ptr<MdxFile> open(FileSystem& fs, const std::string& path, bool readOnly,
                                         std::uint8_t tableLdid);
    ~MdxFile();

    File& file();
    std::uint8_t languageDriver() const;
    int tagCount() const;
    const TagInfo& tag(int i) const;
    int findTag(const std::string& name) const;  // ignoring case; -1 if none

    // Adds a tag to an existing file (CREATE INDEX on a table that already has some); the tag
    // starts empty.
    int addTag(const TagSpec& spec);

    // Key maintenance. Keys are keyLength bytes; equal keys are kept in record-number order.
    void insert(int tag, const std::string& key, std::uint32_t recno);
    // Returns false if the entry was not there.
    bool remove(int tag, const std::string& key, std::uint32_t recno);
    // Replaces the whole tag with these entries (in any order).
    void load(int tag, std::vector<IndexEntry> entries);
    // Replaces the whole tag with the keys in the order given (a non-unique tag).
    void loadSorted(int tag, const TagKeys& keys);

    // Lookups in (key through the collation, then record number) order. All may return nothing.
    std::optional<IndexEntry> first(int tag);
    std::optional<IndexEntry> last(int tag);
    // The first entry >= (key, recno).
    std::optional<IndexEntry> seek(int tag, const std::string& key, std::uint32_t recno);
    // Up to max consecutive entries from the first >= (key, recno): one descent for a walk.
    std::vector<IndexEntry> entriesFrom(int tag, const std::string& key, std::uint32_t recno,
                                        std::size_t max);
    // The record numbers of the entries whose key is exactly key, in index order.
    std::vector<std::uint32_t> recordsWithKey(int tag, const std::string& key);
    // The last entry < (key, recno).
    std::optional<IndexEntry> seekBefore(int tag, const std::string& key, std::uint32_t recno);
    // Every entry of the tag, in index order (for checks and tests).
    std::vector<IndexEntry> entries(int tag);
    // The tag's tree as the file now holds it.
    TagTree tree(int tag);

    // Checks the tag's tree: key order, counts within limits, pointers inside the file. Returns
    // an empty string when sound, otherwise a description of the first fault.
    std::string verify(int tag);
    // The same check in the same walk, and that the tag holds exactly these entries in this order.
    std::string verify(int tag, const TagKeys& expected);

    // The owning table's private note (kMdxNoteSize bytes).
    std::string readNote();
    void writeNote(const std::string& note);

    // Counter that changes with every change made through this object (for caches).
    std::uint64_t generation() const;

    // Forgets every cached node and header and reads them afresh (called by a writer that has
    // just taken the table's write lock, since another program may have written meanwhile).
    void reload();

  private:
    struct Impl;
    explicit MdxFile(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

}  // namespace db
