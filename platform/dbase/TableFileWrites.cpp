// Data writes: append, change and delete of records with their blobs, and the bulk load, each
// under the write lock, checked against what other programs wrote, durable when it returns.
#include "TableFile.h"

#include <QScopeGuard>

#include "TableLocks.h"
#include "platform/core/Error.h"

namespace db {

void TableFile::requireWritable() {
    if (!m_writable)
        throw plat::DatabaseError(m_readOnlyReason);
}

void TableFile::writeFixedHeader() {
    stampToday(m_header);
    // Only the date and the count change; the other bytes are kept as the file has them.
    const HeaderBytes dateAndCount = serializeDbfDateAndCount(m_header);
    m_dbf->writeAt(dateAndCount.offset, dateAndCount.bytes.data(), dateAndCount.bytes.size());
}

void TableFile::writeRecordBytes(std::uint32_t recno, const std::string& raw, bool withEof) {
    const std::uint64_t off = recordOffset(m_header, recno);
    if (withEof) {
        std::string b = raw;
        b.push_back(static_cast<char>(kEndOfFile));
        m_dbf->writeAt(off, b.data(), b.size());
    } else {
        m_dbf->writeAt(off, raw.data(), raw.size());
    }
    m_records.wrote(off, raw);
}

void TableFile::storeBlobs(std::string& raw, const std::vector<BlobWrite>& blobs) {
    bool wrote = false;
    for (const BlobWrite& b : blobs) {
        const FieldDef& f = m_header.fields.at(static_cast<std::size_t>(b.field));
        std::uint32_t block = 0;
        if (!b.empty()) {
            if (!m_memo)
                throw plat::DatabaseError("The table " + m_path + " has no memo file");
            block = b.source ? m_memo->append(*b.source) : m_memo->append(*b.data);
        }
        std::string ptr = blockPointerText(block);
        raw.replace(f.offset, f.length, ptr);
        wrote = wrote || block != 0;
    }
    // The blocks are on the disk before any record that points to them (a bulk load syncs once
    // for each run of records instead).
    if (wrote && !m_memo->inBulk())
        m_memo->sync();
}

void TableFile::afterFailedWrite() {
    // What is on disk is the truth: forget what this object believed, and keep the index
    // suspect until it is rebuilt (its note on disk says so too, for the next program).
    m_known = FileStamp{};
    m_indexSuspect = m_mdx != nullptr;
    try {
        refresh();
    } catch (...) {
        // The write's own failure is on its way to the caller; with nothing known of the file,
        // the next call reads it afresh.
    }
}

// Every write: a refusal because another program changed things wrote nothing; after any other
// failure, what is on disk is read afresh. A replaced table is opened again at its path.
template <class Write>
auto TableFile::guarded(Write&& write) {
    try {
        return write();
    } catch (const ChangedElsewhere& e) {
        if (e.kind() == ChangedElsewhere::Kind::TableReplaced)
            reopen();
        throw;
    } catch (...) {
        afterFailedWrite();
        throw;
    }
}

std::uint32_t TableFile::append(std::string raw, const std::vector<BlobWrite>& blobs) {
    return guarded([&] { return appendRecord(std::move(raw), blobs); });
}

void TableFile::update(std::uint32_t recno, std::string raw, const std::vector<BlobWrite>& blobs,
                       const std::string& basis) {
    guarded([&] { updateRecord(recno, std::move(raw), blobs, basis); });
}

void TableFile::erase(std::uint32_t recno, const std::string& basis) {
    guarded([&] { eraseRecord(recno, basis); });
}

void TableFile::checkNotReplaced() {
    // A sync or backup tool swaps in a copy by rename: this object's files are then unlinked,
    // and whatever it wrote there would be lost.
    auto replaced = [&](File& f) { return m_fs.stampOf(f.path()).fileId != f.stamp().fileId; };
    if (replaced(*m_dbf) || (m_memo && replaced(m_memo->file())))
        throw ChangedElsewhere(ChangedElsewhere::Kind::TableReplaced,
                               "Another program replaced the table " + m_path +
                                   " while it was open: nothing was stored. The table has been "
                                   "opened again from the files now under its name.");
}

// Another program may have appended or changed records since this process last looked, without
// touching the index: the index is checked against the records, and rebuilt if it differs,
// before this write builds on it.
void TableFile::catchUpWithOtherPrograms() {
    if (m_dbf->stamp() == m_indexedStamp)
        return;
    // What the other program wrote reaches the disk before anything of ours that builds on it
    // (the header's count, an index of its records).
    m_dbf->sync();
    if (m_memo)
        m_memo->sync();
    dropCaches();
    if (m_mdx && !m_indexSuspect && !indexMatchesTable())
        m_indexSuspect = true;
    ensureIndexSound();
    m_indexedStamp = m_dbf->stamp();
}

// Under the write lock, before the change itself writes anything.
void TableFile::beginWrite() {
    checkNotReplaced();
    const FileStamp before = m_dbf->stamp();
    journalOf(before).begin(before);
    refreshFromDisk(true);
    catchUpWithOtherPrograms();
    ensureIndexSound();
    if (m_memo)
        m_memo->repairHeader();
}

void TableFile::checkBasis(std::uint32_t recno, const std::string& now, const std::string& basis,
                           bool deleting) {
    if (!isDeleted(now) && now.size() == basis.size() &&
        (now == basis || (m_ownWrites.count(recno) && m_ownWrites[recno] == now)))
        return;
    const bool deleted = isDeleted(now) || now.size() != basis.size();
    const std::string what = "Another program " + std::string(deleted ? "deleted" : "changed") +
                             " record " + std::to_string(recno) + " of " + m_path;
    if (deleting)
        throw ChangedElsewhere(ChangedElsewhere::Kind::RecordChanged,
                               what + " after it was shown: nothing was deleted.");
    throw ChangedElsewhere(
        deleted ? ChangedElsewhere::Kind::RecordDeleted : ChangedElsewhere::Kind::RecordChanged,
        what + " after you began to edit it: nothing was stored. What you " +
            "typed is kept; store it again to " +
            (deleted ? "add it as a new record." : "write it over the record as it now stands."));
}

void TableFile::checkMemoRoom(const std::vector<BlobWrite>& blobs) {
    std::vector<std::size_t> sizes;
    for (const BlobWrite& b : blobs)
        if (!b.empty())
            sizes.push_back(static_cast<std::size_t>(b.size()));
    if (sizes.empty())
        return;
    if (!m_memo)
        throw plat::DatabaseError("The table " + m_path + " has no memo file");
    m_memo->checkRoom(sizes);
}

void TableFile::finishWrite(std::uint32_t recno, const std::string& raw, std::string old) {
    m_ownWrites[recno] = raw;
    m_known = m_dbf->stamp();
    journalOf(m_known).record(recno, std::move(old), raw, m_known, m_header.recordCount);
    m_indexedStamp = m_known;
    ++m_generation;
}

// The order of the writes, and the syncs between them, is what keeps a power cut at any point
// from losing anything stored before: doc/table-files.md.
std::uint32_t TableFile::appendRecord(std::string raw, const std::vector<BlobWrite>& blobs) {
    requireWritable();
    raw.resize(m_header.recordLength, ' ');
    raw[dbf::kDeletionFlag] = static_cast<char>(kLiveFlag);
    LockedByte writeLock(*m_dbf, kHeaderLockOffset);
    LockedByte appendLock(*m_dbf, kAppendLockOffset);
    beginWrite();
    checkMemoRoom(blobs);
    noteIndexChanging();
    storeBlobs(raw, blobs);
    const std::uint32_t recno = m_header.recordCount + 1;
    // The record (with the end mark after it) is on disk before the count that makes it part of
    // the table; the index follows, and is rebuilt should a crash leave it behind.
    writeRecordBytes(recno, raw, true);
    m_dbf->sync();
    m_header.recordCount = recno;
    writeFixedHeader();
    m_dbf->sync();
    if (m_mdx)
        for (int t = 0; t < m_mdx->tagCount(); ++t) m_mdx->insert(t, keyOf(t, raw), recno);
    if (m_live)
        ++*m_live;
    finishWrite(recno, raw, {});
    return recno;
}

std::uint32_t TableFile::appendBulk(const RecordSource& next) {
    return guarded([&] { return appendBulkRecords(next); });
}

std::uint32_t TableFile::appendBulkRecords(const RecordSource& next) {
    requireWritable();
    LockedByte writeLock(*m_dbf, kHeaderLockOffset);
    LockedByte appendLock(*m_dbf, kAppendLockOffset);
    beginWrite();
    noteIndexChanging();
    auto endBulk = qScopeGuard([memo = m_memo.get()] {
        try {
            if (memo)
                memo->endBulk();
        } catch (...) {
            // The write that failed is already on its way to the caller.
        }
    });
    if (m_memo)
        m_memo->beginBulk();

    constexpr std::size_t kRunBytes = 8u << 20;
    const std::uint32_t before = m_header.recordCount;
    std::uint32_t recno = before;
    std::string raw, run;
    std::vector<BlobWrite> blobs;
    // As for one append (doc/table-files.md), a run of records at a time: the blobs are on the
    // disk before the records that point to them, the records (with the end mark after them)
    // before the count that makes them part of the table.
    auto flush = [&] {
        if (run.empty())
            return;
        if (m_memo) {
            m_memo->flushBulk();
            m_memo->sync();
        }
        const std::uint32_t first = m_header.recordCount + 1;
        run.push_back(static_cast<char>(kEndOfFile));
        m_dbf->writeAt(recordOffset(m_header, first), run.data(), run.size());
        run.clear();
        m_dbf->sync();
        m_header.recordCount = recno;
        writeFixedHeader();
        m_dbf->sync();
    };
    for (;;) {
        raw.clear();
        blobs.clear();
        if (!next(raw, blobs))
            break;
        raw.resize(m_header.recordLength, ' ');
        raw[dbf::kDeletionFlag] = static_cast<char>(kLiveFlag);
        storeBlobs(raw, blobs);
        run += raw;
        ++recno;
        if (run.size() >= kRunBytes)
            flush();
    }
    flush();
    if (m_memo) {
        endBulk.dismiss();
        m_memo->endBulk();
        m_memo->dropCache();
    }
    m_records.clear();
    const std::uint32_t added = recno - before;
    if (m_live)
        *m_live += added;
    m_known = m_dbf->stamp();
    m_indexedStamp = m_known;
    if (m_mdx && added > 0) {
        const bool rebuiltAtOpen = m_rebuiltAtOpen;
        rebuildIndex(currentTagSpecs());
        m_rebuiltAtOpen = rebuiltAtOpen;
    }
    ++m_generation;
    return added;
}

void TableFile::updateRecord(std::uint32_t recno, std::string raw,
                             const std::vector<BlobWrite>& blobs, const std::string& basis) {
    requireWritable();
    LockedByte writeLock(*m_dbf, kHeaderLockOffset);
    beginWrite();
    std::string old;
    if (!readRecord(recno, old))
        old.clear();
    checkBasis(recno, old, basis, false);
    raw.resize(m_header.recordLength, ' ');
    raw[dbf::kDeletionFlag] = old[dbf::kDeletionFlag];
    checkMemoRoom(blobs);
    noteIndexChanging();
    storeBlobs(raw, blobs);
    writeRecordBytes(recno, raw, false);
    writeFixedHeader();
    m_dbf->sync();
    if (m_mdx) {
        for (int t = 0; t < m_mdx->tagCount(); ++t) {
            std::string before = keyOf(t, old), after = keyOf(t, raw);
            if (before == after)
                continue;
            m_mdx->remove(t, before, recno);
            m_mdx->insert(t, after, recno);
        }
    }
    finishWrite(recno, raw, std::move(old));
}

void TableFile::eraseRecord(std::uint32_t recno, const std::string& basis) {
    requireWritable();
    LockedByte writeLock(*m_dbf, kHeaderLockOffset);
    beginWrite();
    std::string raw;
    if (!readRecord(recno, raw) || isDeleted(raw))
        return;  // gone already
    checkBasis(recno, raw, basis, true);
    std::string old = raw;
    raw[dbf::kDeletionFlag] = static_cast<char>(kDeletedFlag);
    // A deleted record keeps its keys in the tags, as dBASE does; only the flag changes.
    noteIndexChanging();
    writeRecordBytes(recno, raw, false);
    writeFixedHeader();
    m_dbf->sync();
    if (m_live)
        --*m_live;
    finishWrite(recno, raw, std::move(old));
}

}  // namespace db
