// Opening a table and reading it: the table file and its memo, records through the record cache,
// blobs, record locks and lookups in the production index.
#include "TableFile.h"

#include <algorithm>
#include <cstring>

#include "MemoryFileSystem.h"
#include "TableRewrite.h"
#include "platform/core/Error.h"

namespace db {

// If load() throws, there is no object and the destructor does not run, so markCleanAtClose() is
// not called for a table that never opened.
TableFile::TableFile(Passkey, FileSystem& fs, std::string path, const OpenOptions& options)
    : m_fs(fs), m_path(std::move(path)), m_options(options) {
    load();
}

TableFile::~TableFile() {
    markCleanAtClose();
}

// True for a name that its folder lists but that does not exist when followed, as with a link
// whose target is gone. The listed name must match exactly, case included.
bool TableFile::leadsNowhere(FileSystem& fs, const std::string& path) {
    if (fs.exists(path))
        return false;
    const std::string name = baseName(path);
    for (const std::string& n : fs.list(dirName(path)))
        if (n == name)
            return true;
    return false;
}

// The order matters: the header tells whether a memo is needed and which code page and collation
// apply, and the memo may still take m_writable away. openIndex() comes last, when all of that is
// settled.
void TableFile::load() {
    try {
        m_dbf = openTableFile(m_fs, m_path,
                              m_options.readOnly ? OpenMode::ReadOnly : OpenMode::ReadWrite,
                              !m_options.readOnly);
    } catch (const plat::IoError&) {
        // Asked before the second attempt, which would fail on such a link as well, with a less
        // telling message.
        if (leadsNowhere(m_fs, m_path))
            throw plat::DatabaseError("Cannot open table " + m_path +
                                      ": the name is a link to a file that does not exist");
        // The first attempt already asked for reading only, so there is nothing less to ask for.
        if (m_options.readOnly)
            throw;
        m_dbf = openTableFile(m_fs, m_path, OpenMode::ReadOnly, true);
        m_writable = false;
        m_readOnlyReason = "The table " + m_path + " is read-only";
    }
    if (m_options.readOnly) {
        m_writable = false;
        m_readOnlyReason = "The table " + m_path + " was opened read-only";
    }
    // Taken before the header is read, so that a write landing between the two can show up as a
    // change at the next refresh().
    m_known = m_dbf->stamp();
    m_header = readDbfHeader(*m_dbf, m_path, m_known.size);
    m_codePage = &codePageForLanguageDriver(m_header.languageDriver);
    m_collation = &Collation::forLanguageDriver(m_header.languageDriver);

    if (m_header.hasBlobs()) {
        std::string memoPath =
            findCaseInsensitive(m_fs, dirName(m_path), tableStem(m_path) + ".DBT");
        if (memoPath.empty()) {
            // A table restored without its memo: every record still reads, every memo reads
            // empty. Nothing is written, so no new memo file takes the place of the old one the
            // user may yet restore.
            m_writable = false;
            m_memoMissing = true;
            m_readOnlyReason = "The table " + m_path + " is read-only: its memo file " +
                               companionName(m_path, ".DBT") + " is missing";
        } else {
            try {
                m_memo = MemoFile::open(m_fs, memoPath, !m_writable, m_header.dbase3Memo());
            } catch (const plat::IoError& e) {
                // The memo was already asked for read-only, so a retry would only fail again.
                // Otherwise it is opened read-only and the whole table becomes read-only with it,
                // since a record and its memo have to be written together.
                if (!m_writable)
                    throw;
                // A memo the user may only read: every entry can still be read, none written.
                m_memo = MemoFile::open(m_fs, memoPath, true, m_header.dbase3Memo());
                mayOnlyRead("memo file " + memoPath, e);
            }
        }
    }
    openIndex();
}

// A system error of 0 means the system gave no reason, and the message then leaves out the part in
// parentheses.
void TableFile::mayOnlyRead(const std::string& companion, const plat::IoError& why) {
    m_writable = false;
    m_readOnlyReason =
        "The table " + m_path + " is read-only: its " + companion + " may only be read" +
        (why.systemError() ? " (" + std::string(std::strerror(why.systemError())) + ")"
                           : std::string());
}

// ---- reading ------------------------------------------------------------------------------

void TableFile::dropCaches() {
    if (m_memo)
        m_memo->dropCache();
    m_records.clear();
    // Empty means not counted yet, which is different from 0; the next liveCount() counts again.
    m_live.reset();
    ++m_generation;
}

void TableFile::refresh() {
    refreshFromDisk(false);
}

// Brings the record count and caches in step with the disk. Without force an unchanged stamp ends
// it early; with force the index is read again too, and the header's count even if the stamp is
// the same.
void TableFile::refreshFromDisk(bool force) {
    if (force && m_mdx && !m_memoryFs) {
        // Another program may have rebuilt the index into a new file: follow it.
        if (m_fs.stampOf(m_mdxPath).fileId != m_mdx->file().stamp().fileId)
            m_mdx = MdxFile::open(m_fs, m_mdxPath, !m_writable, m_header.languageDriver);
        else
            m_mdx->reload();
    }
    FileStamp now = m_dbf->stamp();
    const bool changed = !(now == m_known);
    if (!changed && !force)
        return;
    std::string first(dbf::kFixedHeaderBytes, '\0');
    // Only the record count is taken from the header, the rest stays as load() read it. If the
    // fixed part cannot be read in full, the old count stands.
    if (m_dbf->readAt(0, first.data(), first.size()) == first.size()) {
        const std::uint32_t count = dbfRecordCount(first);
        // The count is held to the whole records the file has room for: a header of 1000 bytes,
        // records of 100 and a size of 1550 give 5, even if the header says 7. A file no longer
        // than its header gives 0 instead of a wrapped subtraction.
        std::uint64_t fits = now.size > m_header.headerLength
                                 ? (now.size - m_header.headerLength) / m_header.recordLength
                                 : 0;
        m_header.recordCount = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, fits));
    }
    m_known = now;
    if (changed) {
        dropCaches();
    } else {
        // Another program may have written within the file time's resolution: read records
        // afresh, but keep what this object counted itself.
        m_records.clear();
        ++m_generation;
    }
}

const char* TableFile::cachedRecord(std::uint32_t recno) {
    // The pointer is into the cache and lasts only until the next read through it, which is why
    // readRecord() copies the bytes.
    return m_records.read(*m_dbf, recordOffset(m_header, recno), m_header.recordLength);
}

bool TableFile::readRecord(std::uint32_t recno, std::string& raw) {
    // Record numbers start at 1. False means out of range or cut off by the end of the file, and
    // raw is then left as it was.
    if (recno == 0 || recno > m_header.recordCount)
        return false;
    const char* p = cachedRecord(recno);
    if (!p)
        return false;
    raw.assign(p, m_header.recordLength);
    return true;
}

std::uint32_t TableFile::liveCount() {
    // Counted once by passing over the whole table, then kept until dropCaches(). A '*' in a
    // record's first byte marks it deleted. If the file ends early, the records before that point
    // are the count.
    if (!m_live) {
        std::uint32_t n = 0;
        for (std::uint32_t r = 1; r <= m_header.recordCount; ++r) {
            const char* p = cachedRecord(r);
            if (!p)
                break;
            if (*p != '*')
                ++n;
        }
        m_live = n;
    }
    return *m_live;
}

// A field of -1 becomes a huge index, for which at() throws instead of reading outside the list.
std::uint32_t TableFile::blobBlock(int field, const std::string& raw) const {
    return blockPointerOf(m_header.fields.at(static_cast<std::size_t>(field)), raw);
}

FileStamp TableFile::memoStamp() {
    if (!m_memo)
        return {};
    const FileStamp now = m_memo->file().stamp();
    // An equal stamp proves nothing if the last one was too fresh: a later write could carry the
    // same time. So the cache is also dropped when the stamp seen last time was not yet settled,
    // and whether this one is settled is kept for the next call.
    if (!(now == m_memoSeen) || !m_memoSeenSettled)
        m_memo->dropCache();  // another program may have written within the window
    m_memoSeen = now;
    m_memoSeenSettled = timeSettled(now);
    return now;
}

bool TableFile::blobIs(int field, const std::string& raw, const std::string& bytes) {
    const std::uint32_t block = blobBlock(field, raw);
    // Without a block or a memo file the field reads as empty, so only empty bytes match it.
    if (block == 0 || !m_memo)
        return bytes.empty();
    // A dBASE III memo is read whole and compared, as its end has to be worked out first; one that
    // cannot be read counts as different.
    if (m_memo->dbase3())
        try {
            return readBlob(field, raw) == bytes;
        } catch (const plat::Error&) {
            return false;
        }
    return m_memo->holds(block, bytes);
}

bool TableFile::blobIsNull(int field, const std::string& raw) const {
    // Looks at the pointer alone. With the memo file missing, a field can be not null here and
    // still read as empty in readBlob().
    return blobBlock(field, raw) == 0;
}

std::string TableFile::readBlob(int field, const std::string& raw) {
    std::uint32_t block = blobBlock(field, raw);
    if (block == 0 || !m_memo)
        return {};
    if (!m_memo->dbase3())
        return m_memo->read(block);
    // A dBASE III memo may hold a lone 0x1A: it ends at the 1A 1A before the next memo, as the
    // upgrade to the dBASE IV layout reads it.
    return m_memo->readDbase3(block, dbase3Starts().limitAfter(block, m_memo->blockSize()));
}

const Dbase3Starts& TableFile::dbase3Starts() {
    // Finding the starts means reading every record, so the list is kept and built anew only when
    // the memo's size or the record count differs from last time.
    const std::uint64_t memoSize = m_memo->file().size();
    if (!m_dbase3Starts || memoSize != m_dbase3StartsMemoSize ||
        m_header.recordCount != m_dbase3StartsRecords) {
        Dbase3Starts starts;
        std::string raw;
        // Deleted records are not skipped, so their memos count as starts too.
        for (std::uint32_t r = 1; r <= m_header.recordCount && readRecord(r, raw); ++r)
            for (const FieldDef& f : m_header.fields)
                if (f.isBlob())
                    starts.add(blockPointerOf(f, raw));
        starts.sort();
        // The list is built aside and moved in when complete, so a read that throws halfway leaves
        // the previous one in place.
        m_dbase3Starts = std::move(starts);
        m_dbase3StartsMemoSize = memoSize;
        m_dbase3StartsRecords = m_header.recordCount;
    }
    return *m_dbase3Starts;
}

// ---- opened again, and record locks ------------------------------------------------------

void TableFile::reopen() {
    // The old handles are let go before load() opens the files again.
    m_mdx.reset();
    m_memo.reset();
    m_dbf.reset();
    // A count left over from the old handle would make lockRecord() believe the record is locked
    // and never lock it through the new one.
    m_recordLocks.clear();
    m_ownWrites.clear();
    m_noteDirty = false;
    m_indexSuspect = false;
    m_indexProblem.clear();
    // load() takes m_writable away but does not give it back, so it must start as true.
    m_writable = true;
    m_memoMissing = false;
    m_readOnlyReason.clear();
    m_rebuiltAtOpen = false;
    m_mdxPath.clear();
    m_header = DbfHeader{};
    dropCaches();
    load();
}

bool TableFile::lockRecord(std::uint32_t recno, bool wait) {
    // A read-only table takes no lock and counts none; the matching unlockRecord() finds no entry
    // and does nothing.
    if (!m_writable)
        return true;
    // Locks are counted: two calls for record 7 lock the file once, and only the second
    // unlockRecord(7) frees it. The lookup adds an entry with 0, which is erased if locking fails,
    // so that the map holds only locks really held.
    int& n = m_recordLocks[recno];
    if (n == 0 && !m_dbf->lock(recordLockOffset(recno), 1, LockKind::Exclusive, wait)) {
        m_recordLocks.erase(recno);
        return false;
    }
    ++n;
    return true;
}

void TableFile::unlockRecord(std::uint32_t recno) {
    auto it = m_recordLocks.find(recno);
    if (it == m_recordLocks.end())
        return;
    if (--it->second == 0) {
        m_dbf->unlock(recordLockOffset(recno), 1);
        m_recordLocks.erase(it);
    }
}

// ---- index lookups -----------------------------------------------------------------------

int TableFile::findTag(const std::string& name) const {
    return m_mdx ? m_mdx->findTag(name) : -1;
}

const TagInfo& TableFile::tagInfo(int tag) const {
    // Needs an open index and a tag that findTag() found; its -1 must not be passed on.
    return m_mdx->tag(tag);
}

std::string TableFile::keyOf(int tag, const std::string& raw) const {
    const TagInfo& t = m_mdx->tag(tag);
    // The tag's expression is looked up as a field name. If no field has that name, the key is all
    // blanks.
    int f = m_header.fieldIndex(t.expression);
    if (f < 0)
        return std::string(t.keyLength, ' ');
    const FieldDef& fd = m_header.fields[static_cast<std::size_t>(f)];
    std::string key = raw.substr(fd.offset, fd.length);
    // Pads with blanks or cuts to the tag's key length, the same length searchKey() gives, so that
    // the two can be compared.
    key.resize(t.keyLength, ' ');
    return key;
}

std::optional<std::string> TableFile::searchKey(int tag, const QString& value) const {
    auto bytes = m_codePage->encode(value);
    const TagInfo& t = m_mdx->tag(tag);
    // A value that the code page cannot express, or that is longer than the key, gives no key at
    // all; cutting it would find records that merely begin alike.
    if (!bytes || bytes->size() > t.keyLength)
        return std::nullopt;
    bytes->resize(t.keyLength, ' ');
    return bytes;
}

int TableFile::compareKeys(const std::string& a, const std::string& b) const {
    std::size_t n = std::min(a.size(), b.size());
    int c = m_collation->compare(reinterpret_cast<const std::uint8_t*>(a.data()),
                                 reinterpret_cast<const std::uint8_t*>(b.data()), n);
    if (c != 0)
        return c;
    // If the common part is equal, the shorter key comes first: "AB" sorts before "ABC".
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

std::optional<IndexEntry> TableFile::firstEntry(int tag) {
    // Each lookup from here on calls ensureIndexSound() before it touches m_mdx; a new one should
    // keep that order.
    ensureIndexSound();
    return m_mdx->first(tag);
}
std::optional<IndexEntry> TableFile::lastEntry(int tag) {
    ensureIndexSound();
    return m_mdx->last(tag);
}
std::optional<IndexEntry> TableFile::seek(int tag, const std::string& key, std::uint32_t recno) {
    ensureIndexSound();
    return m_mdx->seek(tag, key, recno);
}
std::vector<IndexEntry> TableFile::entriesFrom(int tag, const std::string& key, std::uint32_t recno,
                                               std::size_t max) {
    ensureIndexSound();
    return m_mdx->entriesFrom(tag, key, recno, max);
}

std::vector<std::uint32_t> TableFile::recordsWithKey(int tag, const std::string& key) {
    ensureIndexSound();
    return m_mdx->recordsWithKey(tag, key);
}

std::optional<IndexEntry> TableFile::seekBefore(int tag, const std::string& key,
                                                std::uint32_t recno) {
    ensureIndexSound();
    return m_mdx->seekBefore(tag, key, recno);
}

}  // namespace db
