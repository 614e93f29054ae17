// Table objects in the manner of a desktop database library: a current record, browse, edit and
// insert states, an optional index order, fields read and written as text, and data sources
// through which controls bind to the table.
//
// The names are of two kinds, on purpose. PascalCase ones (Open, FindKey, IndexName, First, Eof,
// Post, RecordCount, FieldByName, IsNull, LoadFromFile, BeforePost, AutoEdit, DataSet, SQL, ...)
// are the operations and properties the program's design calls by those names, so that the
// window code reads as the design does. camelCase ones (setIndexName, state, storedIsNull,
// blobData, fieldAt, readOnlyReason, ...) are our own additions. See doc/glossary.md.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/CodePage.h"
#include "platform/dbase/FileIo.h"
#include "platform/dbase/Mdx.h"
#include "platform/dbase/WriteJournal.h"

namespace db {
class RecordRuns;
class TagOrder;
class TableFile;
struct BlobWrite;
class FileSystem;
}  // namespace db

namespace data {

class Table;
class DataSource;
class StoredRecord;

enum class State { Inactive, Browse, Edit, Insert };

// The directory in which tables named without a directory are found: the one that was current
// when the program started, whatever the current directory is later.
std::string startupDirectory();
void setStartupDirectory(const std::string& dir);

class Field {
  public:
    const QString& FieldName() const { return m_name; }
    char type() const { return m_type; }
    int Size() const { return m_size; }
    bool isBlob() const { return m_type == 'M' || m_type == 'B' || m_type == 'G'; }

    QString Text() const;
    void setText(const QString& text);
    // The code page of the table's text, which blob bytes of a memo field are in.
    const plat::CodePage& codePage() const;
    bool IsNull() const;
    void Clear();

    // As the current record stands on disk, whatever is pending in an edit or insert (a record
    // being inserted holds nothing yet).
    bool storedIsNull() const;
    std::string storedBlob() const;
    std::shared_ptr<const std::string> storedBlobData() const;

    // Blob bytes (for binary fields, and the encoded text of memo fields).
    std::string blob() const;
    // The same bytes shared, not copied (never null): a large blob is held once.
    std::shared_ptr<const std::string> blobData() const;
    void setBlob(std::string bytes);
    void setBlob(std::shared_ptr<const std::string> bytes);
    // The file's bytes become the field's content. They are not read now: the post streams
    // them from the file into the memo blocks, so a large file is never held in memory. A file
    // that changes before the post makes the post fail.
    void LoadFromFile(const QString& fileName);
    void SaveToFile(const QString& fileName) const;

  private:
    friend class Table;
    Field(Table* table, int index, QString name, char type, int size)
        : m_table(table), m_index(index), m_name(std::move(name)), m_type(type), m_size(size) {}
    Table* m_table;
    int m_index;
    QString m_name;
    char m_type;
    int m_size;
};

// A record as it is stored, handed out by Table::forEachRecord.
class StoredRecord {
  public:
    std::uint32_t recno() const { return m_recno; }
    // A character field's text, trailing blanks dropped, as Field::Text gives it.
    QString text(const Field& field) const;
    // Whether text(field) == value, without building the field's text.
    bool textEquals(const Field& field, QStringView value) const;

  private:
    friend class Table;
    StoredRecord(const Table& table, std::uint32_t recno, std::string_view raw,
                 const std::vector<int>* decodedFields = nullptr, const QString* decoded = nullptr)
        : m_table(table),
          m_recno(recno),
          m_raw(raw),
          m_decodedFields(decodedFields),
          m_decoded(decoded) {}
    const Table& m_table;
    std::uint32_t m_recno;
    std::string_view m_raw;
    // The texts of these fields, already decoded (by the workers that read the record).
    const std::vector<int>* m_decodedFields;
    const QString* m_decoded;
};

// What a bound control does for its data source.
class DataLink {
  public:
    virtual ~DataLink() = default;
    // The current record, or the table's state, changed: show it.
    virtual void recordChanged() {}
    // Before a post or a browse-mode check: put the control's pending text into the record.
    virtual void updateData() {}
};

class DataSource {
  public:
    explicit DataSource(Table* table = nullptr);
    ~DataSource();
    DataSource(const DataSource&) = delete;
    DataSource& operator=(const DataSource&) = delete;

    void setDataSet(Table* table);
    Table* DataSet() const { return m_table; }
    bool AutoEdit = true;
    // Runs after every change of the current record or of its fields' values.
    std::function<void(Field*)> OnDataChange;

    void addLink(DataLink* link);
    void removeLink(DataLink* link);
    // A control is about to change a field: puts the table into editing state when allowed.
    // Returns whether the table is now editing or inserting.
    bool Edit();

    // Called by the table.
    void recordChanged(Field* field = nullptr);
    void updateData();

  private:
    Table* m_table = nullptr;
    std::vector<DataLink*> m_links;
    bool m_updating = false;
};

// One record's change as the text of one field: before, when the record was live before the
// change; after, when it is live after it.
struct TextChange {
    std::optional<QString> before, after;
};

// One character field of every live record, read in long runs on several threads, through a
// handle of its own: it may run on another thread while the table it came from goes on with its
// work (TableColumn.cpp). Given an index on the field, it walks the index's leaves meanwhile and
// puts the texts in a sorted list's order (plat::listLess) starting from the index's key order.
class ColumnReader {
  public:
    ColumnReader(std::shared_ptr<const db::RecordRuns> runs, int field,
                 std::shared_ptr<const db::TagOrder> order = nullptr);
    enum class Order { Records, Listed };
    // The texts of the live records: in a sorted list's order when the reader has an index whose
    // leaves hold every live record exactly once, else in record order. When reading fails, texts
    // holds those of the records before the failure in record order, and the failure is thrown.
    Order read(std::vector<QString>& texts) const;
    // The table file as it was when the reader was made.
    const db::FileStamp& stamp() const;

  private:
    void readInRecordOrder(std::vector<QString>& texts) const;
    // False when the index does not give the order after all: it could not be walked, or does
    // not hold the live records as they are; or reading failed.
    bool readListed(std::vector<QString>& texts) const;

    std::shared_ptr<const db::RecordRuns> m_runs;
    int m_field;
    std::shared_ptr<const db::TagOrder> m_order;
};

class Table {
  public:
    Table();
    ~Table();
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    void setTableName(const QString& name) { m_tableName = name; }
    const QString& TableName() const { return m_tableName; }
    // Empty: the startup directory.
    void setDirectory(const std::string& dir) { m_directory = dir; }
    void setReadOnly(bool on) { m_readOnly = on; }
    // The disk the table is reached through (tests put a failing one here); null: the real one.
    void setFileSystem(db::FileSystem* fs) { m_fs = fs; }
    bool ReadOnly() const { return m_readOnly; }
    // Tags to build when a table's production index is missing altogether.
    void setDefaultTags(std::vector<std::pair<std::string, std::string>> tagAndField) {
        m_defaultTags = std::move(tagAndField);
    }

    void setActive(bool on);
    bool Active() const { return m_state != State::Inactive; }
    void Open() { setActive(true); }
    void Close() { setActive(false); }
    State state() const { return m_state; }
    std::string filePath() const;
    // Whether changes can be stored: open, not set read-only, and the table file takes writes.
    bool CanModify() const;
    // Why the open table takes no writes (empty when it does).
    QString readOnlyReason() const;
    // The table's memo file is missing: it takes no writes and its memo fields read empty.
    bool memoMissing() const;

    void setIndexName(const QString& name);
    const QString& IndexName() const { return m_indexName; }
    bool FindKey(const QString& value);
    // The keys of the live records on the tag indexName (trailing blanks dropped) that equal
    // upperValue once their letters a to z are capitals, one per record, in index order. The
    // current record and index stay as they are.
    std::vector<QString> keysEqualIgnoringAsciiCase(const QString& indexName,
                                                    const QString& upperValue);
    // The record numbers of the entries of the current index whose key is the one FindKey looks
    // for with value, in index order; the entries of deleted records too. The current record
    // stays as it is.
    std::vector<std::uint32_t> recordsWithKey(const QString& value);
    // Whether forEachRecord hands a record on: called with the record's place in recnos, on the
    // threads that read, so it may only look at what it is given.
    using RecordTest = std::function<bool(std::size_t at, const StoredRecord&)>;
    // Reads the records numbered in recnos (ascending), each once, in one forward pass over the
    // table file in large reads (on several threads for a large set), and hands each live one
    // that passes keep (every one, without keep) to fn as it is stored, in record order. The
    // texts of the fields in decode are made ready while the records are read. The current
    // record stays as it is.
    void forEachRecord(const std::vector<std::uint32_t>& recnos,
                       const std::function<void(const StoredRecord&)>& fn,
                       const std::vector<const Field*>& decode = {}, const RecordTest& keep = {});

    void First();
    void Last();
    void Next();
    void Prior();
    bool Eof() const { return m_eof; }
    bool Bof() const { return m_bof; }

    void Insert();
    void Edit();
    void Post();
    void Cancel();
    void Delete();
    int RecordCount();
    // The record number of the current record (0 when none, or a record being inserted).
    std::uint32_t RecNo() const { return m_state == State::Insert ? 0 : m_recno; }
    bool Modified() const { return m_modified; }

    Field& FieldByName(const QString& name);
    Field* FindField(const QString& name);
    int FieldCount() const { return static_cast<int>(m_fields.size()); }
    Field& fieldAt(int i) { return *m_fields.at(static_cast<std::size_t>(i)); }
    void GetFieldNames(QStringList& list);

    // The table as it now stands on disk: a point from which this process's changes can be
    // followed (TableChanges.cpp).
    db::JournalMark changeMark();
    // What this process stored, changed and deleted since the mark, oldest first, as the texts of
    // a character field; nothing when anything else wrote the table meanwhile.
    std::optional<std::vector<TextChange>> textChangesSince(const db::JournalMark& mark,
                                                            const QString& field);
    // A reader of a character field of the records as they now stand.
    // A reader of the field; with the name of an index on that field, one that also gives its
    // key order, while this process knows the index to be in step with the records.
    ColumnReader columnReader(const QString& field, const QString& orderIndex = QString());

    // The browse-mode check: stores or drops a pending change.
    void CheckBrowseMode();

    std::function<void(Table&)> BeforePost;

  private:
    friend class Field;
    friend class DataSource;
    friend class BlobScan;
    friend class StoredRecord;

    using Bytes = std::shared_ptr<const std::string>;
    struct PendingBlob {
        Bytes bytes;          // null, and no file: the blob is emptied
        std::string file;     // LoadFromFile's file, read at the post
        db::FileStamp stamp;  // that file as it was when chosen
    };
    struct Pending {
        std::map<int, QString> texts;
        std::map<int, PendingBlob> blobs;
    };

    void requireActive() const;
    void requireEditing() const;
    void openFile();
    void makeFields();
    int tagIndex() const;
    int requiredTag() const;
    bool readCurrent(std::uint32_t recno);
    std::optional<std::uint32_t> liveAfter(std::uint32_t recno, bool forward);
    std::optional<std::uint32_t> stepIndex(std::uint32_t recno, bool forward);
    std::optional<std::uint32_t> stepIndexForward(int tag, std::uint32_t recno);
    std::string storedKey(int tag, std::uint32_t recno);
    std::optional<db::IndexEntry> liveEntry(int tag, std::optional<db::IndexEntry> e, bool forward);
    void moveToEnd(bool last);
    std::optional<std::uint32_t> firstLive(bool fromEnd);
    void setEmpty();
    void notify(Field* field = nullptr);
    void takeControls();
    std::string encodeRecord(std::vector<db::BlobWrite>& blobs);
    db::FileSystem& fileSystem() const;
    void unlockCurrent();
    void keepEditAfterConflict(bool tableReplaced);
    // Keeps of blobs (of the record raw) those that the current record still has, as they were.
    void keepBlobsStillStored(std::map<int, Bytes> blobs, const std::string& raw);
    void noteBlobCacheMemo(const db::FileStamp& memo) const;

    QString fieldText(int index) const;
    // A non-blob field's text in a record as stored.
    QString storedText(int index, std::string_view raw) const;
    QString storedText(const Field& field, std::string_view raw) const {
        return storedText(field.m_index, raw);
    }
    bool storedTextEquals(const Field& field, std::string_view raw, QStringView value) const;
    static int indexOf(const Field& field) { return field.m_index; }
    void setFieldText(int index, const QString& text);
    Bytes fieldBlob(int index) const;
    Bytes storedBlob(int index) const;
    bool storedIsNull(int index) const;
    void setFieldBlob(int index, PendingBlob blob);
    bool fieldIsNull(int index) const;

    QString m_tableName;
    std::string m_directory;
    db::FileSystem* m_fs = nullptr;
    bool m_readOnly = false;
    std::vector<std::pair<std::string, std::string>> m_defaultTags;
    QString m_indexName;
    std::shared_ptr<db::TableFile> m_file;
    std::vector<std::unique_ptr<Field>> m_fields;
    std::vector<DataSource*> m_sources;

    State m_state = State::Inactive;
    std::uint32_t m_recno = 0;  // current record; 0 for none
    std::string m_raw;          // its bytes
    std::string m_basis;        // the record as it was when the edit began
    std::string m_scan;         // a record read while looking for a live one
    bool m_eof = true;
    bool m_bof = true;
    std::uint32_t m_beforeInsert = 0;
    std::uint32_t m_locked = 0;
    Pending m_pending;
    bool m_modified = false;
    mutable std::map<int, Bytes> m_blobCache;  // blobs of the current record
    mutable db::FileStamp m_blobCacheMemo;     // the memo file as those blobs were read from it
    mutable bool m_blobCacheSettled = false;   // and its time then settled (db::timeSettled)
    // Index entries read ahead for forward steps, and what they were read from.
    std::vector<db::IndexEntry> m_run;
    std::size_t m_runPos = 0;
    int m_runTag = -1;
    std::uint64_t m_runGeneration = 0;
    std::uint64_t m_runIndexGeneration = 0;
};

// A statement of the local SQL in the table directory.
class Query {
  public:
    QStringList SQL;
    void setDirectory(const std::string& dir) { m_directory = dir; }
    void setFileSystem(db::FileSystem* fs) { m_fs = fs; }
    void ExecSQL();
    // Files that the last CREATE TABLE found without their table and kept under new names:
    // (old path, new path); also when the statement failed after renaming them.
    const std::vector<std::pair<QString, QString>>& SetAside() const { return m_setAside; }

  private:
    std::vector<std::pair<QString, QString>> m_setAside;
    std::string m_directory;
    db::FileSystem* m_fs = nullptr;
};

}  // namespace data
