// The one way a table is rewritten whole (a structure change, the dBASE III memo upgrade, a pack,
// an import): the new table, memo and index are written beside the old ones, made durable, and
// swapped in by renames that a swap note makes all or nothing. A swap that a kill interrupted is
// finished by the next program that opens the table (openTableFile).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Dbf.h"
#include "FileIo.h"
#include "Mdx.h"
#include "Memo.h"

namespace db {

struct BlobWrite;

// The byte of the table file that every program of ours holds shared while it has the table
// open; a rewrite takes it (with every record lock) exclusively.
constexpr std::uint64_t kOpenLockOffset = kLockBase + 2;

// Opens the table file at path holding the shared open lock (waiting while a rewrite runs), on
// the file the path names once that lock is held. A swap note left by a killed rewrite is acted
// on first: mayRepair finishes the swap; otherwise the open is refused with a plain message.
std::unique_ptr<File> openTableFile(FileSystem& fs, const std::string& path, OpenMode mode,
                                    bool mayRepair);

// The companion file of a table (".DBT", ".MDX") as it exists in any case, or as this program
// names a new one.
std::string companionOf(FileSystem& fs, const std::string& tablePath, const std::string& ext);

class TableRewrite {
  public:
    enum class Memo {
        Keep,   // records keep their memo pointers; the memo file is not touched
        Fresh,  // a new memo in the dBASE IV layout holds only the blobs added here
    };

    // Takes the table at path for this rewrite alone: refuses, naming what (e.g. "pack"), while
    // any other program (or a table object of this process) has it open or locked.
    TableRewrite(FileSystem& fs, const std::string& path, const std::string& what);
    // Removes the new files unless the rewrite was committed.
    ~TableRewrite();
    TableRewrite(const TableRewrite&) = delete;
    TableRewrite& operator=(const TableRewrite&) = delete;

    // The table as it is now.
    const DbfHeader& oldHeader() const { return m_old; }
    bool readOld(std::uint32_t recno, std::string& raw);
    // The blob of field in an old record. A dBASE III memo runs to its 1A 1A end mark when one
    // comes before the next memo's block or the file's end, else to its first 1A: never shorter
    // than the first 1A gives.
    std::string readOldBlob(int field, const std::string& raw);
    // The tags of the table's production index as they are now (none when it has none or it
    // cannot be opened).
    std::vector<TagSpec> oldTags();
    const std::string& path() const { return m_path; }
    FileStamp oldStamp() { return m_oldFile->stamp(); }

    // Begins the new table: header gives its fields (laid out here) and language driver. With
    // tags, a new production index with these tags is written too; without, the index file is
    // left as it is.
    void start(DbfHeader header, Memo memo, std::vector<TagSpec> tags);
    // Adds a record (deletion flag included) of the new layout. With a fresh memo, each blob
    // field's pointer is set from blobs (a field not listed is stored empty).
    void add(std::string raw, const std::vector<BlobWrite>& blobs);
    // Makes the new files durable, then swaps them in. Afterwards the new table is the table.
    void commit();

    std::uint32_t newCount() const { return m_new.recordCount; }
    // Sizes in bytes of the table, memo and index files before and after (after: once committed).
    struct Sizes {
        std::uint64_t table = 0, memo = 0, index = 0;
    };
    Sizes oldSizes() const { return m_oldSizes; }
    Sizes newSizes() const { return m_newSizes; }

  private:
    struct Target {
        std::string path;  // the file it replaces
        std::string tmp;   // where it is written first
    };
    void flushRecords();
    void flushMemo();
    std::uint32_t storeBlob(const std::string& data);
    const Dbase3Starts& oldMemoStarts();

    FileSystem& m_fs;
    std::string m_path;
    std::string m_what;
    std::unique_ptr<File> m_oldFile;
    std::string m_oldChunk;  // records of the old table from m_oldChunkFirst, read ahead
    std::uint32_t m_oldChunkFirst = 0;
    DbfHeader m_old;
    std::unique_ptr<MemoFile> m_oldMemo;
    bool m_oldMemoOpened = false;
    Dbase3Starts m_oldStarts;  // where the old records' memos start (dBASE III)
    bool m_oldStartsKnown = false;

    DbfHeader m_new;
    bool m_started = false, m_committed = false;
    Memo m_memoMode = Memo::Keep;
    std::vector<TagSpec> m_tags;
    std::vector<std::vector<IndexEntry>> m_keys;
    Target m_table, m_memo, m_index;
    std::unique_ptr<File> m_newFile;
    std::unique_ptr<MemoFile> m_newMemo;
    std::string m_memoBuffer;         // whole blocks not yet written
    std::uint64_t m_memoWritten = 1;  // blocks written (the header block first)
    std::uint64_t m_memoEnd = 1;      // one past the last block stored
    std::string m_buffer;
    std::uint64_t m_written = 0;
    Sizes m_oldSizes, m_newSizes;
};

// What a pack did.
struct PackResult {
    std::uint32_t recordsBefore = 0, recordsAfter = 0;
    TableRewrite::Sizes before, after;
};

// Removes the deleted records and every memo block no live record points to, and rebuilds the
// production index (its tags as they are, else one per flagged character field), through one
// rewrite: refused while another program has the table.
PackResult packTable(FileSystem& fs, const std::string& path);

}  // namespace db
