// One open dBASE table: the table file with its memo and production index, shared by every
// table object of this process that works on the same file.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Dbf.h"
#include "FileIo.h"
#include "LanguageDriver.h"
#include "Mdx.h"
#include "Memo.h"
#include "RecordCache.h"
#include "RecordRuns.h"
#include "TagOrder.h"
#include "WriteJournal.h"
#include "platform/core/Error.h"

namespace plat {
class IoError;
}

namespace db {

// A write refused, with nothing written, because another program changed what it would have
// gone over: the record (changed or deleted since the edit began) or the table file itself
// (replaced by another file under its name; the table is then open again at its path).
class ChangedElsewhere : public plat::DatabaseError {
  public:
    enum class Kind { RecordChanged, RecordDeleted, TableReplaced };
    ChangedElsewhere(Kind kind, const std::string& message)
        : DatabaseError(message), m_kind(kind) {}
    Kind kind() const { return m_kind; }

  private:
    Kind m_kind;
};

class MemoryFileSystem;

// A blob to store with a record: nothing means the blob is emptied.
struct BlobWrite {
    int field = -1;
    std::optional<std::string> data;
    // When set, the blob's bytes instead of data, read piece by piece as they are stored.
    std::shared_ptr<BlobSource> source;

    bool empty() const { return source ? source->size() == 0 : !data || data->empty(); }
    std::uint64_t size() const { return source ? source->size() : data ? data->size() : 0; }
};

// A companion file of a missing table, kept under another name so that a new table never takes
// it over.
struct SetAsideFile {
    std::string from, to;  // full paths
};

struct OpenOptions {
    // Never write anything, not even an index rebuild (for checking tools).
    bool readOnly = false;
    // Tags the production index must hold: at open, those it lacks are added (the whole index
    // when there is none, or it cannot be used) and its other tags are kept. Without them, an
    // index that is gone is rebuilt with one tag per field flagged as indexed.
    std::vector<TagSpec> tagsIfMissing;
};

// The parts of the class live in files of their own: opening and reading (TableFile.cpp), the
// registry of open tables (TableFileRegistry.cpp), the production index at open
// (TableFileIndex.cpp), the index note (TableFileNote.cpp), data writes (TableFileWrites.cpp),
// structure changes (TableFileStructure.cpp) and the consistency check (TableFileCheck.cpp).
class TableFile {
    // Only open() makes table objects, so that every one of a process is shared through it.
    struct Passkey {
        explicit Passkey() = default;
    };

  public:
    // The shared object for path (opened on first use). Throws plat::DatabaseError / IoError.
    static std::shared_ptr<TableFile> open(FileSystem& fs, const std::string& path,
                                           const OpenOptions& options = {});
    // Creates a table (and its memo file when a field is a blob) with language driver 0x57.
    // Fails if the table file exists, or its name is a link that leads nowhere; never replaces
    // anything. A memo or index of the table's name found without it is renamed to
    // "<stem>-orphaned-YYYYMMDD-HHMMSS<ext>" first, never over another file; *setAside lists
    // which, also when the create fails after it.
    static void create(FileSystem& fs, const std::string& path, std::vector<FieldDef> fields,
                       std::vector<SetAsideFile>* setAside = nullptr);
    // Adds fields to an existing table: the new table is written beside the old, made durable,
    // then swapped in. Fails when the table is open in this process or a field exists.
    static void addFields(FileSystem& fs, const std::string& path, std::vector<FieldDef> fields);
    // Adds a tag on a character field to the production index (creating it if needed).
    static void createIndex(FileSystem& fs, const std::string& path, const std::string& tagName,
                            const std::string& fieldName);

    // Whether a table object of this process has the table at path open (read-only or not).
    static bool isOpenInThisProcess(FileSystem& fs, const std::string& path, bool readOnly);

    // For open() alone (through make_shared), which a Passkey stands for.
    TableFile(Passkey, FileSystem& fs, std::string path, const OpenOptions& options);
    ~TableFile();
    TableFile(const TableFile&) = delete;
    TableFile& operator=(const TableFile&) = delete;

    const std::string& path() const { return m_path; }
    const DbfHeader& header() const { return m_header; }
    const plat::CodePage& codePage() const { return *m_codePage; }
    bool writable() const { return m_writable; }
    // Why writes are refused, when !writable().
    const std::string& readOnlyReason() const { return m_readOnlyReason; }
    // The table has memo fields but no memo file: it opened read-only, every memo reads empty.
    bool memoMissing() const { return m_memoMissing; }

    // Picks up what other programs wrote since the last look (header count, caches).
    void refresh();
    std::uint32_t physicalCount() const { return m_header.recordCount; }
    std::uint32_t liveCount();
    // Reads record recno (1-based) into raw; false if past the end.
    bool readRecord(std::uint32_t recno, std::string& raw);
    static bool isDeleted(const std::string& raw) { return !raw.empty() && raw[0] == '*'; }

    // Blob of field in the record raw; empty for none.
    std::string readBlob(int field, const std::string& raw);
    bool blobIsNull(int field, const std::string& raw) const;
    std::uint32_t blobBlock(int field, const std::string& raw) const;
    // The memo file's size, time and identity as they stand now (all zero without a memo file):
    // blobs read while it stays the same, and its time settled (timeSettled), are still what the
    // file holds. What was read ahead of the memo file is dropped here unless that is so.
    FileStamp memoStamp();
    // Whether the blob of field in the record raw is bytes, as the memo file holds it now.
    bool blobIs(int field, const std::string& raw, const std::string& bytes);

    // Writes, each durable when it returns. raw is a whole record (deletion flag included); blob
    // pointers are set here. basis is the record as it was read when the change began: a record
    // that no longer holds it (and was not written so by this process) is not written over.
    std::uint32_t append(std::string raw, const std::vector<BlobWrite>& blobs);
    void update(std::uint32_t recno, std::string raw, const std::vector<BlobWrite>& blobs,
                const std::string& basis);
    void erase(std::uint32_t recno, const std::string& basis);
    // Bulk loading: appends the records that next() gives (it fills a record and its blobs and
    // returns false when there are no more) in long sequential runs under one write lock, and
    // rebuilds the index once at the end instead of updating it key by key. A crash loses at
    // most the run in flight. Returns how many records were appended.
    using RecordSource = std::function<bool(std::string& raw, std::vector<BlobWrite>& blobs)>;
    std::uint32_t appendBulk(const RecordSource& next);
    // The lock that a table object holds while it edits a record.
    bool lockRecord(std::uint32_t recno, bool wait);
    void unlockRecord(std::uint32_t recno);

    // The table and memo files themselves (no memo: null), for readers on other threads. Only
    // File::readAt may be called there, and only while this process writes nothing.
    File& tableFileHandle() { return *m_dbf; }
    MemoFile* memoFile() { return m_memo.get(); }

    // The production index.
    bool hasIndex() const { return m_mdx != nullptr; }
    int tagCount() const { return m_mdx ? m_mdx->tagCount() : 0; }
    int findTag(const std::string& name) const;
    const TagInfo& tagInfo(int tag) const;
    // The key of a record for a tag (the field's bytes for a tag on a character field).
    std::string keyOf(int tag, const std::string& raw) const;
    // A search value as a key: encoded and padded; nothing if it cannot be encoded or is too long.
    std::optional<std::string> searchKey(int tag, const QString& value) const;
    std::optional<IndexEntry> firstEntry(int tag);
    std::optional<IndexEntry> lastEntry(int tag);
    std::optional<IndexEntry> seek(int tag, const std::string& key, std::uint32_t recno);
    std::optional<IndexEntry> seekBefore(int tag, const std::string& key, std::uint32_t recno);
    std::vector<IndexEntry> entriesFrom(int tag, const std::string& key, std::uint32_t recno,
                                        std::size_t max);
    // The record numbers of the entries whose key is exactly key, in index order.
    std::vector<std::uint32_t> recordsWithKey(int tag, const std::string& key);
    // Changes with every change of the index that this process made or noticed.
    std::uint64_t indexGeneration() const { return m_mdx ? m_mdx->generation() : 0; }
    int compareKeys(const std::string& a, const std::string& b) const;

    // Full consistency check (for ruva-check and tests): every memo pointer, every tag entry
    // against the records. Empty when sound.
    std::vector<std::string> check();
    // Whether the index was rebuilt when this object opened the table.
    bool indexRebuiltAtOpen() const { return m_rebuiltAtOpen; }

    // Table-wide counter bumped by every write of this process (for caches of table objects).
    std::uint64_t generation() const { return m_generation; }

    // The records as they now stand, to be read in long runs through a handle of their own
    // (RecordRuns.cpp).
    std::unique_ptr<RecordRuns> recordRuns();
    // The key order of a tag, to be walked through a handle of its own (TagOrder.cpp); nothing
    // unless this process knows the index to be in step with the records as they now stand.
    std::unique_ptr<TagOrder> tagOrder(int tag);

    // The table as it now stands on disk, as a point from which this process's record writes
    // can be followed (WriteJournal.cpp).
    JournalMark changeMark();
    // The record writes of this process since the mark, oldest first; nothing when anything
    // else wrote the table meanwhile, or the table is no longer the one marked.
    std::optional<std::vector<const JournalEntry*>> changesSince(const JournalMark& mark);

  private:
    // A name the directory lists although nothing can be opened through it: a dangling link.
    static bool leadsNowhere(FileSystem& fs, const std::string& path);

    void load();
    const Dbase3Starts& dbase3Starts();
    std::uint32_t appendRecord(std::string raw, const std::vector<BlobWrite>& blobs);
    std::uint32_t appendBulkRecords(const RecordSource& next);
    void updateRecord(std::uint32_t recno, std::string raw, const std::vector<BlobWrite>& blobs,
                      const std::string& basis);
    void eraseRecord(std::uint32_t recno, const std::string& basis);
    template <class Write>
    auto guarded(Write&& write);
    void afterFailedWrite();
    void beginWrite();
    void checkNotReplaced();
    void catchUpWithOtherPrograms();
    void checkBasis(std::uint32_t recno, const std::string& now, const std::string& basis,
                    bool deleting);
    void checkMemoRoom(const std::vector<BlobWrite>& blobs);
    void noteIndexChanging();
    void finishWrite(std::uint32_t recno, const std::string& raw, std::string old);
    void markCleanAtClose();
    void reopen();
    std::string memoHeaderFault(std::uint64_t inUseEnd);
    void ensureIndexSound();
    void openIndex();
    bool indexMatchesTable();
    // The check of indexMatchesTable, and at the first tag out of step a rebuild that goes on
    // from the keys sorted for the check. Returns whether the index was in step.
    bool checkIndexOrRebuild();
    TagKeys tagKeysOf(const FieldDef& field, std::uint16_t keyLength);
    // Reads and sorts the keys of tags[tag].
    std::function<TagKeys(int)> sortedKeysOf(const std::vector<TagSpec>& tags);
    // Writes a new index of these tags beside the old and swaps it in (into: another disk).
    void rebuildIndex(const std::vector<TagSpec>& tags, FileSystem* into = nullptr);
    // The tags of a new index: those on character fields of the table, as the fields name them.
    std::vector<TagSpec> usableTags(const std::vector<TagSpec>& tags) const;
    // A new index being written beside the old (NAME.MDX.tmp); swapped in by finishNewIndex.
    // Dropped before that, it is removed and the old index stays as it was.
    struct NewIndex;
    std::unique_ptr<NewIndex> beginNewIndex(FileSystem& fs, const std::vector<TagSpec>& usable);
    void finishNewIndex(std::unique_ptr<NewIndex> fresh);
    // The index the disk cannot take, built in memory; writes are refused for why.
    void indexInMemory(std::vector<TagSpec> tags, const std::string& why);
    std::string cannotWriteIndex(const plat::IoError& e) const;
    std::vector<TagSpec> currentTagSpecs() const;
    std::vector<TagSpec> missingTags() const;
    // A memo or index that opened only for reading: the table is read, never written.
    void mayOnlyRead(const std::string& companion, const plat::IoError& why);
    void addMissingTags();
    // Adds a tag on a character field and marks the table and the field as indexed, as CREATE
    // INDEX does. The caller holds the write lock.
    void addTag(const std::string& tagName, const std::string& fieldName);
    // Marks the table and every field a tag is on as indexed, as CREATE INDEX leaves them.
    void markFieldsIndexed();
    // After a check found the index in step: the note says so, once the index is on the disk.
    void markCheckedClean();
    bool tagSupported(int tag) const;
    std::string makeNote(bool clean);
    bool noteCurrent();
    void markIndexClean();
    void requireWritable();
    void writeRecordBytes(std::uint32_t recno, const std::string& raw, bool withEof);
    void writeFixedHeader();
    void storeBlobs(std::string& raw, const std::vector<BlobWrite>& blobs);
    void dropCaches();
    void refreshFromDisk(bool force);
    const char* cachedRecord(std::uint32_t recno);

    FileSystem& m_fs;
    std::string m_path;
    OpenOptions m_options;
    std::unique_ptr<File> m_dbf;
    std::unique_ptr<MemoFile> m_memo;
    // Where the records' memos start, for a dBASE III memo, as of the memo file's size and the
    // record count it was gathered at.
    std::optional<Dbase3Starts> m_dbase3Starts;
    std::uint64_t m_dbase3StartsMemoSize = 0;
    std::uint32_t m_dbase3StartsRecords = 0;
    std::unique_ptr<MemoryFileSystem> m_memoryFs;  // holds the index when the disk cannot
    std::unique_ptr<MdxFile> m_mdx;
    // The index file a rebuild replaced, open until the table closes (see finishNewIndex).
    std::unique_ptr<File> m_replacedIndex;
    std::string m_mdxPath;
    DbfHeader m_header;
    const plat::CodePage* m_codePage = nullptr;
    const Collation* m_collation = nullptr;
    bool m_writable = true;
    bool m_memoMissing = false;
    std::string m_readOnlyReason;
    bool m_rebuiltAtOpen = false;
    bool m_indexSuspect = false;
    std::string m_indexProblem;  // why the index could not be used, when it could not
    FileStamp m_known;
    FileStamp m_memoSeen;  // the memo file at the last memoStamp()
    bool m_memoSeenSettled = false;
    // The table file as this process last brought the index in step with it (at open, or after
    // its own last write): anything else under the write lock is another program's doing.
    FileStamp m_indexedStamp;
    // The next open cannot take the index on the disk as current: its note says "not clean" and
    // that reached the disk (set by the first write of this process), or it is a rebuild not
    // synced yet, whose note says "not clean" too. The close syncs the index and marks it clean.
    bool m_noteDirty = false;
    // The last bytes this process wrote to each record it changed.
    std::map<std::uint32_t, std::string> m_ownWrites;
    std::uint64_t m_generation = 0;
    std::shared_ptr<WriteJournal> m_journal;
    WriteJournal& journalOf(const FileStamp& stamp);
    std::optional<std::uint32_t> m_live;
    RecordCache m_records;
    std::map<std::uint32_t, int> m_recordLocks;
};

}  // namespace db
