// Table objects over the shared table files of the engine.
#include "Table.h"

#include <unistd.h>

#include <QFile>
#include <QScopeGuard>

#include <algorithm>
#include <cstring>

#include "FieldText.h"
#include "platform/core/Error.h"
#include "platform/dbase/FileIo.h"
#include "platform/dbase/TableFile.h"

namespace data {
namespace {

const char* kClosed = "Cannot perform this operation on a closed dataset";
const char* kNotEditing = "Dataset not in edit or insert mode";
const char* kReadOnly = "Cannot modify a read-only dataset";
const char* kEmpty = "Cannot perform this operation on an empty dataset";

// A static inside a function is built on first use, so a caller that runs during program start
// gets a filled directory even before kStartupTaken is initialised.
std::string& startupDirRef() {
    static std::string dir = [] {
        char buf[4096];
        // When the directory cannot be told, "." stands in for it, and paths then follow the
        // process's current directory.
        return std::string(::getcwd(buf, sizeof buf) ? buf : ".");
    }();
    return dir;
}
// Taken when the program loads, before any window can change the current directory.
const bool kStartupTaken = (startupDirRef(), true);

// Messages and file names go to the engine as UTF-8.
std::string utf8(const QString& s) {
    return s.toStdString();
}

}  // namespace

std::string startupDirectory() {
    return startupDirRef();
}
// Takes effect when a path is next built for a table without a directory of its own; a table
// already open keeps its file.
void setStartupDirectory(const std::string& dir) {
    startupDirRef() = dir;
}

namespace {

// One shared empty string for blobs that hold nothing. fieldBlob and storedBlob return it instead
// of a null pointer, which is why Field::blob can dereference their result unchecked.
const std::shared_ptr<const std::string>& noBytes() {
    static const auto none = std::make_shared<const std::string>();
    return none;
}

std::string changedMessage(const std::string& path) {
    return "The file " + path +
           " changed after it was chosen, so it was not stored: choose it again.";
}

// A file chosen by LoadFromFile, read as the post stores it: it must still be the file, of the
// size and time, that was chosen.
class FileSource final : public db::BlobSource {
  public:
    // encodeRecord builds this before the post writes anything, so a file that is gone or has
    // changed since it was chosen stops the post while the edit is still pending.
    FileSource(db::FileSystem& fs, const std::string& path, const db::FileStamp& stamp)
        : m_path(path), m_size(stamp.size) {
        try {
            m_file = fs.open(path, db::OpenMode::ReadOnly);
        } catch (const plat::Error&) {
            throw plat::IoError("Cannot open file " + path);
        }
        if (!(m_file->stamp() == stamp))
            throw plat::IoError(changedMessage(path));
    }
    std::uint64_t size() const override { return m_size; }
    // Reads go forward only, each starting where the last one ended, so one source serves one
    // pass. A short read means that the file has shrunk since its size was noted.
    void read(char* out, std::size_t n) override {
        if (m_file->readAt(m_at, out, n) != n)
            throw plat::IoError(changedMessage(m_path));
        m_at += n;
    }

  private:
    std::string m_path;
    std::uint64_t m_size;
    std::unique_ptr<db::File> m_file;
    std::uint64_t m_at = 0;
};

// Bytes held in memory, shared with the table's view of them.
class SharedSource final : public db::BlobSource {
  public:
    // Holds a share of the bytes, so they outlive the pending edit they came from.
    explicit SharedSource(std::shared_ptr<const std::string> bytes) : m_bytes(std::move(bytes)) {}
    std::uint64_t size() const override { return m_bytes->size(); }
    // The reads together may ask for no more than size() bytes; the count is not checked here.
    void read(char* out, std::size_t n) override {
        std::memcpy(out, m_bytes->data() + m_at, n);
        m_at += n;
    }

  private:
    std::shared_ptr<const std::string> m_bytes;
    std::size_t m_at = 0;
};

// The whole content of a chosen file, for a reader of a pending blob (rare: the post that
// follows a choice streams it instead).
std::shared_ptr<const std::string> wholeFile(db::FileSystem& fs, const std::string& path,
                                             const db::FileStamp& stamp) {
    // Going through FileSource gives a reader the same check as the post: a file changed since it
    // was chosen throws instead of showing other content.
    FileSource source(fs, path, stamp);
    std::string bytes(static_cast<std::size_t>(source.size()), '\0');
    source.read(bytes.data(), bytes.size());
    return std::make_shared<const std::string>(std::move(bytes));
}

}  // namespace

// ---- fields -------------------------------------------------------------------------------

QString Field::Text() const {
    return m_table->fieldText(m_index);
}
void Field::setText(const QString& text) {
    m_table->setFieldText(m_index, text);
}
const plat::CodePage& Field::codePage() const {
    m_table->requireActive();
    return m_table->m_file->codePage();
}
bool Field::IsNull() const {
    return m_table->fieldIsNull(m_index);
}
// Returns a copy of the bytes; blobData shares them instead, which matters for a large blob.
std::string Field::blob() const {
    return *m_table->fieldBlob(m_index);
}
std::shared_ptr<const std::string> Field::blobData() const {
    return m_table->fieldBlob(m_index);
}
// The stored variants pass over what is pending in an edit and answer from the record as it was
// read.
bool Field::storedIsNull() const {
    return m_table->storedIsNull(m_index);
}
std::string Field::storedBlob() const {
    return *m_table->storedBlob(m_index);
}
std::shared_ptr<const std::string> Field::storedBlobData() const {
    return m_table->storedBlob(m_index);
}
// The braces fill bytes, file and stamp in that order. With no file named, the post takes the
// content from memory.
void Field::setBlob(std::string bytes) {
    m_table->setFieldBlob(m_index, {std::make_shared<const std::string>(std::move(bytes)), {}, {}});
}
void Field::setBlob(std::shared_ptr<const std::string> bytes) {
    m_table->setFieldBlob(m_index, {std::move(bytes), {}, {}});
}

// A blob field gets a pending blob with neither bytes nor file, which the post writes as empty.
// Other fields get an empty text, which encodeRecord pads with blanks.
void Field::Clear() {
    if (isBlob())
        m_table->setFieldBlob(m_index, {});
    else
        m_table->setFieldText(m_index, QString());
}

// Only the path and the stamp are kept here. The content is read when the post streams it or when
// someone asks for the pending blob, and both then insist on the same stamp.
void Field::LoadFromFile(const QString& fileName) {
    m_table->requireEditing();
    const std::string path = QFile::encodeName(fileName).toStdString();
    db::FileStamp stamp;
    try {
        auto f = m_table->fileSystem().open(path, db::OpenMode::ReadOnly);
        char probe;
        f->readAt(0, &probe, 1);  // a directory opens, but cannot be read
        stamp = f->stamp();
    } catch (const plat::Error&) {
        throw plat::IoError("Cannot open file " + utf8(fileName));
    }
    // An empty file is kept as a cleared blob. Kept by name, it would make fieldIsNull answer
    // false, since that counts a named file as content.
    if (stamp.size == 0)
        m_table->setFieldBlob(m_index, {});
    else
        m_table->setFieldBlob(m_index, {nullptr, path, stamp});
}

// The bytes are fetched before the target is opened, because opening truncates it: the pending
// blob may come from that very file, and a failed read must leave the target as it was.
void Field::SaveToFile(const QString& fileName) const {
    const std::shared_ptr<const std::string> held = blobData();
    const std::string& bytes = *held;
    QFile f(fileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw plat::IoError("Cannot create file " + utf8(fileName));
    // QFile buffers what it is given, so a full disk may show only at the flush; that result
    // counts as much as the write's.
    if (f.write(bytes.data(), static_cast<qint64>(bytes.size())) !=
            static_cast<qint64>(bytes.size()) ||
        !f.flush())
        throw plat::IoError("Cannot create file " + utf8(fileName));
}

// ---- data sources -------------------------------------------------------------------------

DataSource::DataSource(Table* table) {
    setDataSet(table);
}

DataSource::~DataSource() {
    // Takes this source off the table's list, which would otherwise keep a pointer to a destroyed
    // object.
    setDataSet(nullptr);
}

// Both sides are kept in step: the source leaves the old table's list before it joins the new one.
// Setting the same table again therefore leaves one entry, not two. Links are not told of the
// change here.
void DataSource::setDataSet(Table* table) {
    if (m_table) {
        auto& v = m_table->m_sources;
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
    }
    m_table = table;
    if (m_table)
        m_table->m_sources.push_back(this);
}

void DataSource::addLink(DataLink* link) {
    m_links.push_back(link);
}

void DataSource::removeLink(DataLink* link) {
    m_links.erase(std::remove(m_links.begin(), m_links.end(), link), m_links.end());
}

// Tells whether a control may change the record, starting an edit if need be. A closed table, a
// read-only one or AutoEdit switched off gives false; a failure inside Table::Edit, such as a
// record locked elsewhere, comes out as an exception.
bool DataSource::Edit() {
    if (!m_table || !m_table->Active())
        return false;
    State s = m_table->state();
    if (s == State::Edit || s == State::Insert)
        return true;
    if (!AutoEdit || m_table->ReadOnly())
        return false;
    m_table->Edit();
    // Both states count, because Table::Edit turns into an insert when the table is empty.
    return m_table->state() == State::Edit || m_table->state() == State::Insert;
}

// Ignored while updateData runs. A control that hands over its text changes a field, which
// notifies the sources; showing the record again at that point would overwrite what is typed in
// controls not yet asked.
void DataSource::recordChanged(Field* field) {
    if (m_updating)
        return;
    // A copy is walked, so a link that is added or removed during the call does not disturb the
    // loop.
    for (DataLink* l : std::vector<DataLink*>(m_links)) l->recordChanged();
    if (OnDataChange)
        OnDataChange(field);
}

void DataSource::updateData() {
    m_updating = true;
    // Also resets the flag when a link throws; left set, it would keep the controls from following
    // the table from then on.
    const auto reset = qScopeGuard([this] { m_updating = false; });
    for (DataLink* l : std::vector<DataLink*>(m_links)) l->updateData();
}

// ---- tables -------------------------------------------------------------------------------

Table::Table() = default;

Table::~Table() {
    // setDataSet takes each source off m_sources, so the loop needs a copy of the list.
    for (DataSource* s : std::vector<DataSource*>(m_sources)) s->setDataSet(nullptr);
    // An edit still open is dropped without being posted, but its record lock is given back.
    unlockCurrent();
}

std::string Table::filePath() const {
    std::string dir = m_directory.empty() ? startupDirectory() : m_directory;
    return db::joinPath(dir, utf8(m_tableName));
}

db::FileSystem& Table::fileSystem() const {
    return m_fs ? *m_fs : db::FileSystem::real();
}

void Table::requireActive() const {
    if (m_state == State::Inactive)
        throw plat::DatabaseError(kClosed);
}

void Table::requireEditing() const {
    if (m_state != State::Edit && m_state != State::Insert)
        throw plat::DatabaseError(kNotEditing);
}

// The setters pass the field that changed; moves and changes of state pass none, meaning the
// record as a whole.
void Table::notify(Field* field) {
    for (DataSource* s : std::vector<DataSource*>(m_sources)) s->recordChanged(field);
}

// Asks the controls to write what they hold into the fields. This can set m_modified, so it has to
// come before that flag is looked at.
void Table::takeControls() {
    for (DataSource* s : std::vector<DataSource*>(m_sources)) s->updateData();
}

void Table::openFile() {
    std::string path = filePath();
    auto& fs = m_fs ? *m_fs : db::FileSystem::real();
    std::string dir = db::dirName(path);
    std::string found = db::findCaseInsensitive(fs, dir, db::baseName(path));
    if (found.empty())
        throw plat::DatabaseError("Cannot open file " + utf8(m_tableName));
    db::OpenOptions options;
    // Passed along so that the engine knows which tags the table should have when they are
    // missing.
    for (const auto& [tag, field] : m_defaultTags)
        options.tagsIfMissing.push_back(db::TagSpec{tag, field, 'C', 0});
    m_file = db::TableFile::open(fs, found, options);
}

// A field's index is its position in the file header, and the pending values and the blob cache
// are keyed by it. Closing leaves the fields in place, but the next opening destroys them, so a
// Field pointer must not be kept across a reopening.
void Table::makeFields() {
    m_fields.clear();
    const auto& fields = m_file->header().fields;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        QString name = m_file->codePage().decode(fields[i].name);
        m_fields.emplace_back(
            new Field(this, static_cast<int>(i), name, fields[i].type, fields[i].length));
    }
}

void Table::setActive(bool on) {
    if (on == Active())
        return;
    if (!on) {
        // Has to come before m_file is reset, since the lock is released through the file. Closing
        // does not post: a pending edit is dropped just below.
        unlockCurrent();
        m_state = State::Inactive;
        m_pending = {};
        m_modified = false;
        m_blobCache.clear();
        m_file.reset();
        m_recno = 0;
        m_raw.clear();
        m_eof = m_bof = true;
        notify();
        return;
    }
    openFile();
    makeFields();
    m_state = State::Browse;
    // The tag can only be looked up in an open file, so an unknown index is found out here and the
    // table is closed again. The name stays set, and opening fails again until it is changed.
    if (!m_indexName.isEmpty() && tagIndex() < 0) {
        QString name = m_indexName;
        m_file.reset();
        m_state = State::Inactive;
        throw plat::DatabaseError("Index not found: " + utf8(name));
    }
    auto first = firstLive(false);
    if (first)
        readCurrent(*first);
    else
        setEmpty();
    // Right after opening the table stands at its beginning; it is at its end as well only when it
    // has no live record.
    m_bof = true;
    m_eof = !first;
    notify();
}

bool Table::CanModify() const {
    return m_file && !m_readOnly && m_file->writable();
}

// Speaks for the file alone: a table that is read-only through m_readOnly over a writable file
// gives an empty reason.
QString Table::readOnlyReason() const {
    if (!m_file || m_file->writable())
        return {};
    return QString::fromStdString(m_file->readOnlyReason());
}

bool Table::memoMissing() const {
    return m_file && m_file->memoMissing();
}

// The result is -1 without an index as well as for a name the file does not know; the moves take a
// negative tag as record-number order.
int Table::tagIndex() const {
    if (m_indexName.isEmpty() || !m_file)
        return -1;
    return m_file->findTag(utf8(m_indexName));
}

// The tag a key search goes through; a search needs one.
int Table::requiredTag() const {
    const int tag = tagIndex();
    if (tag < 0)
        throw plat::DatabaseError("No index is set for this operation");
    return tag;
}

// Record numbers start at 1, so 0 stands for no current record. The buffer is filled with blanks
// to the full record length, which lets the fields read as empty instead of falling outside it.
void Table::setEmpty() {
    m_recno = 0;
    m_raw.assign(m_file ? m_file->header().recordLength : 0, ' ');
    m_blobCache.clear();
}

// The blobs read for a record stay while the record and the memo file are as they were: a large
// blob is not read again (and held twice meanwhile) each time an edit begins or the entry is
// stored with its blobs unchanged.
bool Table::readCurrent(std::uint32_t recno) {
    // The old bytes are copied only when the same record is read again and blobs are held for it;
    // a walk through the table skips that cost.
    const bool again = recno == m_recno && !m_blobCache.empty();
    const std::string before = again ? m_raw : std::string();
    // Into the buffer the record already has: no allocation while walking.
    if (!m_file->readRecord(recno, m_raw))
        return false;
    m_recno = recno;
    // Another record, or the same one with changed bytes, drops the blobs at once. Equal bytes are
    // not enough to keep them, as a blob may have been rewritten in its block, so the memo file is
    // asked next.
    if (!again || m_raw != before) {
        m_blobCache.clear();
        return true;
    }
    // Moved out first, because keepBlobsStillStored puts back into m_blobCache just those that
    // pass.
    auto kept = std::move(m_blobCache);
    m_blobCache.clear();
    keepBlobsStillStored(std::move(kept), m_raw);
    return true;
}

// Keeps those of blobs, read for the record raw (or stored by this process), that the memo file
// still holds for the current record: without a look when the memo file provably stayed as it
// was, else compared with the file a piece at a time, which costs a read but never a second
// copy. Another program may write a blob in place, and within one step of the file's time.
void Table::keepBlobsStillStored(std::map<int, Bytes> blobs, const std::string& raw) {
    // The stamp is taken before the blobs are compared, so a write that falls in between shows up
    // as a different stamp at the next look.
    const db::FileStamp memo = m_file->memoStamp();
    // An equal stamp alone proves nothing while its time is recent: two writes within one step of
    // the clock leave the same time. The stamp noted earlier must also have been settled.
    const bool unchanged = memo == m_blobCacheMemo && m_blobCacheSettled;
    // A blob stays when both records point to the same block and its content is known or found to
    // be equal. If an update moved it from block 12 to block 40, the old bytes are dropped without
    // a comparison.
    for (auto& [i, bytes] : blobs)
        if (m_file->blobBlock(i, raw) == m_file->blobBlock(i, m_raw) &&
            (unchanged || m_file->blobIs(i, m_raw, *bytes)))
            m_blobCache[i] = std::move(bytes);
    noteBlobCacheMemo(memo);
}

// The memo file as the kept blobs were read or checked.
void Table::noteBlobCacheMemo(const db::FileStamp& memo) const {
    m_blobCacheMemo = memo;
    m_blobCacheSettled = db::timeSettled(memo);
}

// The record recno itself is left out in both directions, so 0 going forward starts at record 1,
// and one past the count going back starts at the last record.
std::optional<std::uint32_t> Table::liveAfter(std::uint32_t recno, bool forward) {
    // Records are tried in a buffer of their own, which leaves the current record in m_raw
    // untouched while searching.
    std::string& raw = m_scan;
    const std::uint32_t count = m_file->physicalCount();
    if (forward) {
        for (std::uint32_t r = recno + 1; r <= count; ++r)
            if (m_file->readRecord(r, raw) && !db::TableFile::isDeleted(raw))
                return r;
    } else {
        // The test compares before it counts down. From 3 it reads records 2 and 1, then finds 1 >
        // 1 false and stops; from 0 or 1 it reads nothing. The min keeps a start beyond the table
        // from trying records that are not there.
        for (std::uint32_t r = std::min(recno, count + 1); r-- > 1;)
            if (m_file->readRecord(r, raw) && !db::TableFile::isDeleted(raw))
                return r;
    }
    return std::nullopt;
}

// The key of record recno for tag, as stored (blanks for no record).
std::string Table::storedKey(int tag, std::uint32_t recno) {
    std::string raw;
    // Read from the file, not taken from m_raw, because the index follows what is stored. A record
    // that cannot be read is treated like no record.
    if (recno != 0 && m_file->readRecord(recno, raw))
        return m_file->keyOf(tag, raw);
    return std::string(m_file->tagInfo(tag).keyLength, ' ');
}

// The first entry from e on (forward) or back whose record is live: entries of deleted records,
// which dBASE keeps in its tags, and of records past the table's end are stepped over.
std::optional<db::IndexEntry> Table::liveEntry(int tag, std::optional<db::IndexEntry> e,
                                               bool forward) {
    const std::uint32_t count = m_file->physicalCount();
    while (e) {
        if (e->recno >= 1 && e->recno <= count && m_file->readRecord(e->recno, m_scan) &&
            !db::TableFile::isDeleted(m_scan))
            return e;
        // Entries with equal keys are told apart by record number. After key K of record 7, the
        // forward search goes on from K with 8, while the backward one takes the entry before K
        // with 7.
        e = forward ? m_file->seek(tag, e->key, e->recno + 1)
                    : m_file->seekBefore(tag, e->key, e->recno);
    }
    return std::nullopt;
}

// The live record next to recno in index order (recno's key is taken from its record as stored).
std::optional<std::uint32_t> Table::stepIndex(std::uint32_t recno, bool forward) {
    const int tag = tagIndex();
    if (forward)
        return stepIndexForward(tag, recno);
    // A step back is looked up singly. seekBefore leaves out recno's own entry, so the search
    // cannot return the record it started from.
    auto e = liveEntry(tag, m_file->seekBefore(tag, storedKey(tag, recno), recno), false);
    return e ? std::optional<std::uint32_t>(e->recno) : std::nullopt;
}

// Forward steps in index order read the entries ahead a run at a time: one descent of the tree
// serves many steps, as long as nothing changed the table or its index in between.
std::optional<std::uint32_t> Table::stepIndexForward(int tag, std::uint32_t recno) {
    constexpr std::size_t kRun = 64;
    const std::uint32_t count = m_file->physicalCount();
    // The run can serve this step only if it belongs to the same tag, neither generation has moved
    // on, and the entry handed out last is the record now stepped from. After FindKey or Prior
    // that last test usually fails and a new run is read.
    const bool current = m_runTag == tag && m_runGeneration == m_file->generation() &&
                         m_runIndexGeneration == m_file->indexGeneration() && m_runPos > 0 &&
                         m_runPos <= m_run.size() && m_run[m_runPos - 1].recno == recno;
    // Notes the tag and both generations along with the entries, as the test above compares them
    // at the next step.
    auto fetch = [&](const std::string& key, std::uint32_t from) {
        m_run = m_file->entriesFrom(tag, key, from, kRun);
        m_runPos = 0;
        m_runTag = tag;
        m_runGeneration = m_file->generation();
        m_runIndexGeneration = m_file->indexGeneration();
    };
    // Starting at recno + 1 passes over the record's own entry but still finds later records with
    // the same key.
    if (!current)
        fetch(storedKey(tag, recno), recno + 1);
    for (;;) {
        if (m_runPos >= m_run.size()) {
            // A run shorter than asked for means that the index has no more entries. With exactly
            // 64 left the run comes out full, and one more fetch, which returns nothing, is needed
            // to find the end.
            if (m_run.size() < kRun)
                return std::nullopt;  // the run reached the end of the index
            // This must be a copy: fetch takes the key by reference and replaces m_run, where the
            // original lives.
            const db::IndexEntry last = m_run.back();
            fetch(last.key, last.recno + 1);
            if (m_run.empty())
                return std::nullopt;
        }
        // The position moves on before the record is checked, so entries of deleted records are
        // passed over, and on return m_runPos stands just after the entry handed out, as the next
        // step expects.
        const std::uint32_t at = m_run[m_runPos++].recno;
        if (at >= 1 && at <= count && m_file->readRecord(at, m_scan) &&
            !db::TableFile::isDeleted(m_scan))
            return at;
    }
}

std::optional<std::uint32_t> Table::firstLive(bool fromEnd) {
    // Picks up what other programs have changed before the count or the index is used.
    m_file->refresh();
    const int tag = tagIndex();
    if (tag < 0)
        return fromEnd ? liveAfter(m_file->physicalCount() + 1, false) : liveAfter(0, true);
    auto e = liveEntry(tag, fromEnd ? m_file->lastEntry(tag) : m_file->firstEntry(tag), !fromEnd);
    return e ? std::optional<std::uint32_t>(e->recno) : std::nullopt;
}

// Ends a running edit before the table moves or changes its order: posted when something was
// changed, otherwise cancelled. When the post fails, its exception keeps the caller from moving,
// and the edit stays open.
void Table::CheckBrowseMode() {
    requireActive();
    if (m_state != State::Edit && m_state != State::Insert)
        return;
    // Comes before m_modified is tested, as a text typed into a control may not have reached its
    // field yet.
    takeControls();
    if (m_modified)
        Post();
    else
        Cancel();
}

// On a closed table the name is merely kept, and setActive checks it at opening. On an open one
// the current record stays current and only the order around it changes.
void Table::setIndexName(const QString& name) {
    if (!Active()) {
        m_indexName = name;
        return;
    }
    CheckBrowseMode();
    if (name == m_indexName)
        return;
    // Checked before the name is taken over, so an unknown index leaves the old order in force.
    if (!name.isEmpty() && m_file->findTag(utf8(name)) < 0)
        throw plat::DatabaseError("Index not found: " + utf8(name));
    m_indexName = name;
    m_file->refresh();
    if (m_recno != 0)
        readCurrent(m_recno);
    m_bof = m_eof = false;
    if (m_recno == 0)
        m_eof = m_bof = true;
    notify();
}

// When the key is not found the result is false and the current record stays, though a running
// edit has been ended by then. Among records with equal keys the search starts at the lowest
// record number.
bool Table::FindKey(const QString& value) {
    requireActive();
    CheckBrowseMode();
    const int tag = requiredTag();
    m_file->refresh();
    auto key = m_file->searchKey(tag, value);
    if (!key)
        return false;
    auto e = liveEntry(tag, m_file->seek(tag, *key, 0), true);
    // liveEntry steps over deleted records and may end up on a larger key, so the key has to be
    // compared again.
    if (!e || e->key != *key)
        return false;
    readCurrent(e->recno);
    m_eof = m_bof = false;
    notify();
    return true;
}

void Table::First() {
    moveToEnd(false);
}

void Table::Last() {
    moveToEnd(true);
}

// First and Last: the first or last live record of the current order; end-of-table after Last,
// and for an empty table.
void Table::moveToEnd(bool last) {
    requireActive();
    CheckBrowseMode();
    auto r = firstLive(last);
    if (r)
        readCurrent(*r);
    else
        setEmpty();
    m_bof = !last || !r;
    m_eof = last || !r;
    notify();
}

void Table::Next() {
    requireActive();
    CheckBrowseMode();
    if (m_recno == 0) {
        m_eof = true;
        return;
    }
    auto r = tagIndex() < 0 ? liveAfter(m_recno, true) : stepIndex(m_recno, true);
    // The file is refreshed only when no next record was found, which spares the ordinary step
    // that cost; then the step is tried once more.
    if (!r) {
        m_file->refresh();  // another program may have appended meanwhile
        r = tagIndex() < 0 ? liveAfter(m_recno, true) : stepIndex(m_recno, true);
    }
    if (!r) {
        // At the end the last record stays current and nothing is notified; m_eof alone tells a
        // loop to stop.
        m_eof = true;
        return;
    }
    readCurrent(*r);
    m_eof = m_bof = false;
    notify();
}

void Table::Prior() {
    requireActive();
    CheckBrowseMode();
    if (m_recno == 0) {
        m_bof = true;
        return;
    }
    auto r = tagIndex() < 0 ? liveAfter(m_recno, false) : stepIndex(m_recno, false);
    if (!r) {
        m_bof = true;
        return;
    }
    readCurrent(*r);
    m_eof = m_bof = false;
    notify();
}

// Nothing reaches the file until Post. The new record exists only as a blank buffer and the
// pending values, so Cancel has nothing to undo on disk.
void Table::Insert() {
    requireActive();
    CheckBrowseMode();
    if (m_readOnly)
        throw plat::DatabaseError(kReadOnly);
    if (!m_file->writable())
        throw plat::DatabaseError(m_file->readOnlyReason());
    // Where Cancel goes back to; 0 when the table had no current record.
    m_beforeInsert = m_recno;
    m_state = State::Insert;
    m_pending = {};
    m_modified = false;
    m_raw.assign(m_file->header().recordLength, ' ');
    m_blobCache.clear();
    notify();
}

// May be called at any time: m_locked is 0 when no lock is held, and is set back to 0 here.
void Table::unlockCurrent() {
    if (m_locked != 0 && m_file)
        m_file->unlockRecord(m_locked);
    m_locked = 0;
}

void Table::Edit() {
    requireActive();
    if (m_state == State::Edit || m_state == State::Insert)
        return;
    if (m_readOnly)
        throw plat::DatabaseError(kReadOnly);
    m_file->refresh();
    // An empty table has no record to edit, so the edit becomes an insert; callers have to expect
    // either state.
    if (m_recno == 0 || RecordCount() == 0) {
        Insert();
        return;
    }
    if (!m_file->writable())
        throw plat::DatabaseError(m_file->readOnlyReason());
    if (!m_file->lockRecord(m_recno, false))
        throw plat::DatabaseError("The record is being edited by another user");
    m_locked = m_recno;
    // The record is read again after the lock is taken, so the edit starts from what is stored now
    // and not from what was shown before.
    if (!readCurrent(m_recno)) {
        unlockCurrent();
        throw plat::DatabaseError("The record was deleted by another user");
    }
    // The record as the edit found it. Post hands it to update along with the new bytes, so that
    // another program's change in the meantime can be noticed.
    m_basis = m_raw;
    m_state = State::Edit;
    m_pending = {};
    m_modified = false;
    notify();
}

// Builds the new record in a copy and collects the blob writes apart. m_raw and the pending values
// are left alone, so an exception here leaves the edit as it was and the user can correct it.
std::string Table::encodeRecord(std::vector<db::BlobWrite>& blobs) {
    std::string raw = m_raw;
    const auto& fields = m_file->header().fields;
    for (const auto& [i, text] : m_pending.texts) {
        const db::FieldDef& f = fields[static_cast<std::size_t>(i)];
        QString bad;
        auto bytes = m_file->codePage().encode(text, &bad);
        if (!bytes)
            throw plat::DatabaseError(
                "The character '" + utf8(bad) + "' cannot be stored in field " + f.name +
                ": the table's code page " + std::to_string(m_file->codePage().number()) +
                " has no such character");
        // The text of a blob field goes to the memo file; the copy of the record keeps its old
        // block pointer here.
        if (f.isBlob()) {
            blobs.push_back(db::BlobWrite{i, std::move(*bytes), nullptr});
            continue;
        }
        if (f.type != 'C')
            throw plat::DatabaseError("Field " + f.name + " cannot be changed by this program");
        // Measured after encoding, because the field's length counts stored bytes.
        if (bytes->size() > f.length)
            throw plat::DatabaseError("The text for field " + f.name + " is longer than its " +
                                      std::to_string(f.length) + " characters");
        // Padded with blanks to the full width: ABC in a field of 5 is stored with two blanks
        // after it. Reading trims them again.
        bytes->resize(f.length, ' ');
        raw.replace(f.offset, f.length, *bytes);
    }
    for (const auto& [i, b] : m_pending.blobs) {
        // With neither data nor a source the write stands for an emptied blob. A chosen file is
        // opened right here, and one that has changed ends the post before the table is touched.
        db::BlobWrite w{i, std::nullopt, nullptr};
        if (!b.file.empty())
            w.source = std::make_shared<FileSource>(fileSystem(), b.file, b.stamp);
        else if (b.bytes)
            w.source = std::make_shared<SharedSource>(b.bytes);
        blobs.push_back(std::move(w));
    }
    return raw;
}

// Stores the pending edit and returns to browsing. Up to the append or update an exception leaves
// the state and the pending values in place, so the post can be repeated.
void Table::Post() {
    requireActive();
    requireEditing();
    // The controls come first, so that BeforePost sees what was typed; the values it sets itself
    // are in turn picked up by encodeRecord.
    takeControls();
    if (BeforePost)
        BeforePost(*this);
    std::vector<db::BlobWrite> blobs;
    std::string raw = encodeRecord(blobs);
    std::uint32_t recno;
    try {
        if (m_state == State::Insert) {
            recno = m_file->append(raw, blobs);
        } else {
            recno = m_recno;
            m_file->update(recno, raw, blobs, m_basis);
        }
    } catch (const db::ChangedElsewhere& e) {
        // Rearranges the edit so that a second post can succeed; the exception still goes on to
        // the caller, since nothing was stored.
        keepEditAfterConflict(e.kind() == db::ChangedElsewhere::Kind::TableReplaced);
        throw;
    }
    unlockCurrent();
    // Noted before the state changes, because the handling of the old blobs below depends on it.
    const bool updated = m_state == State::Edit;
    m_state = State::Browse;
    // The texts typed are stored (encoded in blobs and raw): they go before the controls show
    // the record again.
    const auto writtenBlobs = std::move(m_pending.blobs);
    m_pending = {};
    m_modified = false;
    // Taken out before readCurrent, which would drop them all as soon as one field of the record
    // had changed. Checked by block further down, a large blob that this edit did not touch need
    // not be read again.
    std::map<int, Bytes> before = std::move(m_blobCache);
    const std::string rawBefore = m_raw;
    readCurrent(recno);
    if (updated)
        keepBlobsStillStored(std::move(before), rawBefore);
    // The blobs and texts just stored are the record's now: kept, not read back.
    for (const auto& [i, b] : writtenBlobs)
        if (b.file.empty())
            m_blobCache[i] = b.bytes ? b.bytes : noBytes();
    // Only texts of blob fields carry data of their own. Blobs streamed from a chosen file are not
    // kept in memory; they are read when someone asks for them.
    for (db::BlobWrite& w : blobs)
        if (w.data)
            m_blobCache[w.field] = w.data->empty()
                                       ? noBytes()
                                       : std::make_shared<const std::string>(std::move(*w.data));
    // Noted after this table's own write. With the older stamp, storedBlob would take that write
    // for a change by someone else and drop the blobs just kept.
    noteBlobCacheMemo(m_file->memoStamp());
    m_eof = m_bof = false;
    notify();
}

// Another program changed the record being edited, deleted it, or replaced the table: nothing
// was stored, and what the user typed stays pending. A second post goes over the record as it
// stands now, or adds a new one where it is gone.
void Table::keepEditAfterConflict(bool tableReplaced) {
    if (tableReplaced)
        m_locked = 0;  // that lock was on the file that is gone
    // An insert has no stored record to compare with, so its pending values stay as they are.
    if (m_state != State::Edit)
        return;
    // Only what differs from the record as the edit found it was typed; values set again as
    // they were (the before-post rule does so) must not hide the other program's change.
    auto texts = std::move(m_pending.texts);
    // With the pending texts out of the way, fieldText answers from the record as the edit found
    // it. That is why this comparison has to run before m_raw is replaced below.
    m_pending.texts.clear();
    // If a field held A and B was typed, B stays pending. If A was merely set again, it is
    // dropped, and a C stored by the other program survives the second post.
    for (auto& [i, typed] : texts)
        if (fieldText(i) != typed)
            m_pending.texts.emplace(i, std::move(typed));
    m_file->refresh();
    std::string now;
    if (m_file->readRecord(m_recno, now) && !db::TableFile::isDeleted(now)) {
        // After a replaced table m_locked is 0, so the record is locked in the new file. If the
        // lock is refused, the edit stays open without one.
        if (m_locked != m_recno && m_file->lockRecord(m_recno, false))
            m_locked = m_recno;
        m_raw = now;
        // The next post is compared with the record as it stands now, so the change just met does
        // not stop it again.
        m_basis = now;
        m_blobCache.clear();
        notify();
        return;
    }
    // The new record takes copies of the blobs the user saw, not the deleted record's blocks.
    const auto& fields = m_file->header().fields;
    // Fields with a pending value are passed over: what the user entered goes before the stored
    // blob.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const int f = static_cast<int>(i);
        if (fields[i].isBlob() && !m_pending.texts.count(f) && !m_pending.blobs.count(f)) {
            // Has to run while the state is still Edit and m_raw still holds the old record: in an
            // insert storedBlob returns nothing, and the copies would come out empty.
            Bytes b = fieldBlob(f);
            m_pending.blobs[f] = PendingBlob{b->empty() ? nullptr : b, {}, {}};
        }
    }
    unlockCurrent();
    // The first byte of a record is its deletion mark, and a blank means live. The other bytes
    // stay, so the new record starts with the values the user saw.
    m_raw[0] = ' ';
    m_beforeInsert = 0;
    m_state = State::Insert;
    // Set even if no typed value is left: CheckBrowseMode would otherwise cancel the insert and
    // lose the record it is meant to restore.
    m_modified = true;
    m_blobCache.clear();
    notify();
}

void Table::Cancel() {
    requireActive();
    if (m_state != State::Edit && m_state != State::Insert)
        return;
    const bool wasInsert = m_state == State::Insert;
    unlockCurrent();
    m_state = State::Browse;
    m_pending = {};
    m_modified = false;
    std::uint32_t back = wasInsert ? m_beforeInsert : m_recno;
    // The record to go back to may be missing or no longer readable; the first live record then
    // takes its place, or the empty state if there is none.
    if (back == 0 || !readCurrent(back)) {
        auto r = firstLive(false);
        if (r)
            readCurrent(*r);
        else
            setEmpty();
        m_eof = !r;
    }
    notify();
}

// During an insert this just drops the new record. A changed edit is posted before its record is
// deleted, so a failing post also stops the deletion.
void Table::Delete() {
    requireActive();
    if (m_state == State::Insert) {
        Cancel();
        return;
    }
    if (m_readOnly)
        throw plat::DatabaseError(kReadOnly);
    CheckBrowseMode();
    m_file->refresh();
    if (m_recno == 0 || RecordCount() == 0)
        throw plat::DatabaseError(kEmpty);
    const std::uint32_t gone = m_recno;
    const bool byIndex = tagIndex() >= 0;
    // The neighbours are looked up before the erase, while the record and its key still mark the
    // place in the order. The one before is needed only when none follows.
    auto after = byIndex ? stepIndex(gone, true) : liveAfter(gone, true);
    auto before =
        after ? std::nullopt : (byIndex ? stepIndex(gone, false) : liveAfter(gone, false));
    try {
        // The record as shown is handed over, so one that another program has changed in the
        // meantime is reported and not deleted unseen.
        m_file->erase(gone, m_raw);
    } catch (const db::ChangedElsewhere&) {
        // Show what is there now; nothing was deleted.
        m_file->refresh();
        // A deleted record can still be read from the file, so a successful read is not enough and
        // the mark is tested too.
        if (!readCurrent(gone) || db::TableFile::isDeleted(m_raw)) {
            auto r = firstLive(false);
            if (r)
                readCurrent(*r);
            else
                setEmpty();
        }
        notify();
        throw;
    }
    auto to = after ? after : before;
    if (to)
        readCurrent(*to);
    else
        setEmpty();
    // With a record after the deleted one, both flags end up false. Deleting the last of several
    // moves to the one before it with m_eof set; deleting the only one sets both.
    m_eof = !to || !after;
    m_bof = !to;
    if (to && after)
        m_eof = false;
    notify();
}

// Counts live records, not the physical ones, and refreshes the file first, so the number can
// change between two calls.
int Table::RecordCount() {
    requireActive();
    m_file->refresh();
    return static_cast<int>(m_file->liveCount());
}

Field* Table::FindField(const QString& name) {
    for (auto& f : m_fields)
        if (f->FieldName().size() == name.size() &&
            f->FieldName().compare(name, Qt::CaseInsensitive) == 0)
            return f.get();
    return nullptr;
}

Field& Table::FieldByName(const QString& name) {
    if (Field* f = FindField(name))
        return *f;
    throw plat::DatabaseError("Field '" + utf8(name) + "' not found");
}

void Table::GetFieldNames(QStringList& list) {
    list.clear();
    if (!Active()) {
        openFile();
        // A closed table is opened just for the names. The guard lets go of the file on an
        // exception too, and the state stays inactive throughout.
        const auto drop = qScopeGuard([this] { m_file.reset(); });
        for (const auto& f : m_file->header().fields)
            list.append(m_file->codePage().decode(f.name));
        return;
    }
    for (const auto& f : m_fields) list.append(f->FieldName());
}

// ---- field values --------------------------------------------------------------------------

QString Table::fieldText(int index) const {
    requireActive();
    // A pending text goes before the stored one, so during an edit readers see what was typed.
    if (auto it = m_pending.texts.find(index); it != m_pending.texts.end())
        return it->second;
    const db::FieldDef& f = m_file->header().fields[static_cast<std::size_t>(index)];
    if (f.isBlob())
        return m_file->codePage().decode(*fieldBlob(index));
    return storedText(index, m_raw);
}

QString Table::storedText(int index, std::string_view raw) const {
    const db::FieldDef& f = m_file->header().fields[static_cast<std::size_t>(index)];
    // The record holds only a pointer to the blob, so there is no text to take from its bytes
    // alone.
    if (f.isBlob())
        return {};
    return storedFieldText(m_file->codePage(), f, raw);
}

bool Table::storedTextEquals(const Field& field, std::string_view raw, QStringView value) const {
    const db::FieldDef& f = m_file->header().fields[static_cast<std::size_t>(field.m_index)];
    // Agrees with storedText, which gives an empty text for a blob field.
    if (f.isBlob())
        return value.isEmpty();
    return storedFieldTextEquals(m_file->codePage(), f, raw, value);
}

void Table::setFieldText(int index, const QString& text) {
    requireActive();
    requireEditing();
    const db::FieldDef& f = m_file->header().fields[static_cast<std::size_t>(index)];
    if (f.isBlob()) {
        // A field has either a pending text or a pending blob, never both: each setter removes the
        // other kind, so the last one set is what gets stored.
        m_pending.blobs.erase(index);
        m_blobCache.erase(index);
    }
    // Taken without a check of length or characters; encodeRecord makes both when the record is
    // posted.
    m_pending.texts[index] = text;
    m_modified = true;
    notify(m_fields[static_cast<std::size_t>(index)].get());
}

Table::Bytes Table::fieldBlob(int index) const {
    requireActive();
    if (auto it = m_pending.blobs.find(index); it != m_pending.blobs.end()) {
        const PendingBlob& b = it->second;
        // The file is read whole at each call and not kept, unlike a stored blob.
        if (!b.file.empty())
            return wholeFile(fileSystem(), b.file, b.stamp);
        return b.bytes ? b.bytes : noBytes();
    }
    if (auto it = m_pending.texts.find(index); it != m_pending.texts.end()) {
        auto bytes = m_file->codePage().encode(it->second);
        // A text the code page cannot hold reads as empty here, while the post refuses it with a
        // message.
        return bytes ? std::make_shared<const std::string>(std::move(*bytes)) : noBytes();
    }
    return storedBlob(index);
}

Table::Bytes Table::storedBlob(int index) const {
    requireActive();
    // A new record has nothing stored yet, whatever its buffer or the cache may hold.
    if (m_state == State::Insert)
        return noBytes();
    if (auto it = m_blobCache.find(index); it != m_blobCache.end())
        return it->second;
    if (m_raw.empty())
        return noBytes();
    const db::FileStamp memo = m_file->memoStamp();
    // The cached blobs belong to the memo file as it was when they were read, so a different stamp
    // drops them all, not just the one asked for.
    if (memo != m_blobCacheMemo) {
        m_blobCache.clear();  // read from a memo file that has changed since
        noteBlobCacheMemo(memo);
    }
    Bytes b = std::make_shared<const std::string>(m_file->readBlob(index, m_raw));
    m_blobCache[index] = b;
    return b;
}

bool Table::storedIsNull(int index) const {
    requireActive();
    if (m_state == State::Insert || m_recno == 0 || m_raw.empty())
        return true;
    const db::FieldDef& f = m_file->header().fields[static_cast<std::size_t>(index)];
    // A pointer to a block whose blob is empty counts as null as well, which may take a read of
    // the blob to find out.
    if (f.isBlob())
        return m_file->blobIsNull(index, m_raw) || storedBlob(index)->empty();
    std::string_view bytes = std::string_view(m_raw).substr(f.offset, f.length);
    // The length is given because the NUL would otherwise end the string after the blank. A field
    // of nothing but blanks and NULs is null.
    return bytes.find_first_not_of(std::string_view(" \0", 2)) == std::string_view::npos;
}

void Table::setFieldBlob(int index, PendingBlob blob) {
    requireActive();
    requireEditing();
    m_pending.texts.erase(index);
    // Zero bytes are kept as no bytes, the one form that fieldIsNull takes for null and
    // encodeRecord writes as an emptied blob.
    if (blob.bytes && blob.bytes->empty())
        blob.bytes.reset();
    m_pending.blobs[index] = std::move(blob);
    m_modified = true;
    notify(m_fields[static_cast<std::size_t>(index)].get());
}

bool Table::fieldIsNull(int index) const {
    requireActive();
    const db::FieldDef& f = m_file->header().fields[static_cast<std::size_t>(index)];
    if (f.isBlob()) {
        // A chosen file counts as content without being opened, since LoadFromFile keeps an empty
        // one as a cleared blob.
        if (auto it = m_pending.blobs.find(index); it != m_pending.blobs.end())
            return !it->second.bytes && it->second.file.empty();
        if (auto it = m_pending.texts.find(index); it != m_pending.texts.end())
            return it->second.isEmpty();
        // The tests that need no blob content come first; the blob is read only when the record
        // does point to one.
        return m_raw.empty() || m_file->blobIsNull(index, m_raw) || fieldBlob(index)->empty();
    }
    return fieldText(index).isEmpty();
}

}  // namespace data
