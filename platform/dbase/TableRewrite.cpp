// Whole-table rewrites beside the old files, and the swap note that makes their renames all or
// nothing (the order and why it is safe: doc/rewrite.md).
#include "TableRewrite.h"

#include <algorithm>
#include <cstring>

#include "IndexNote.h"
#include "TableFile.h"
#include "platform/core/Error.h"
#include "platform/core/LittleEndian.h"

namespace db {

// Looks for the companion in the table's own directory, matching without regard to case. When
// nothing is found it still returns a usable name, so callers test for the file with exists rather
// than for an empty result.
std::string companionOf(FileSystem& fs, const std::string& tablePath, const std::string& ext) {
    const std::string found =
        findCaseInsensitive(fs, dirName(tablePath), tableStem(tablePath) + ext);
    return found.empty() ? companionName(tablePath, ext) : found;
}

namespace {

// A note counts as complete only when it starts with the first mark and finishes with the second,
// so one cut off before its last line is refused as a whole rather than carried out in part.
constexpr char kNoteMagic[] = "ruva swap 1\n";
constexpr char kNoteEnd[] = "end\n";
// 1 MiB (1,048,576 bytes), shared by the read-ahead of old records and the write buffers for new
// records and memo blocks.
constexpr std::size_t kFlushAt = 1 << 20;
// Every lock byte a program of ours (or a dBASE-era tool locking the same way) may hold: record
// locks count down from kLockBase by record number, and a dBASE table holds at most a billion
// records, so the range begins a billion bytes below kLockBase; it ends with the header, append
// and open locks just above it. Held exclusively, it is refused while anyone holds any of them.
constexpr std::uint64_t kAllLocksStart = kLockBase - 1000000000ull;
// Counts the open lock's byte itself: kOpenLockOffset is kLockBase + 2, so the range is
// 1,000,000,000 + 3 bytes long.
constexpr std::uint64_t kAllLocksLength = kOpenLockOffset + 1 - kAllLocksStart;

std::string notePath(const std::string& tablePath) {
    return tablePath + ".swap";
}

std::string readWhole(FileSystem& fs, const std::string& path) {
    auto f = fs.open(path, OpenMode::ReadOnly);
    std::string s(static_cast<std::size_t>(f->size()), '\0');
    // Trims the string to what was really read, so a short read leaves no NUL padding behind to
    // hide the end mark.
    s.resize(f->readAt(0, s.data(), s.size()));
    return s;
}

// The renames a note lists, as (from, to) names within the table's directory; nothing when the
// note is not one of ours or is incomplete.
std::vector<std::pair<std::string, std::string>> parseNote(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> renames;
    const std::size_t magic = std::strlen(kNoteMagic), end = std::strlen(kNoteEnd);
    if (text.size() < magic + end || text.compare(0, magic, kNoteMagic) != 0 ||
        text.compare(text.size() - end, end, kNoteEnd) != 0)
        return {};
    std::size_t pos = magic;
    // Each line is from, tab, to. "T.DBT.new\tT.DBT\n" yields the pair (T.DBT.new, T.DBT). A line
    // without a tab finds its tab in a later line or not at all, and either case rejects the whole
    // note.
    while (pos < text.size() - end) {
        const std::size_t nl = text.find('\n', pos);
        const std::size_t tab = text.find('\t', pos);
        if (nl == std::string::npos || tab == std::string::npos || tab > nl)
            return {};
        renames.emplace_back(text.substr(pos, tab - pos), text.substr(tab + 1, nl - tab - 1));
        pos = nl + 1;
    }
    return renames;
}

// Carries out the renames of a committed swap that are not done yet, then drops the note.
void finishSwap(FileSystem& fs, const std::string& tablePath) {
    const std::string note = notePath(tablePath);
    const std::string dir = dirName(tablePath);
    const auto renames = parseNote(readWhole(fs, note));
    // An empty list means the note was unreadable. Stopping here keeps the note and the new files
    // in place, since dropping the note could leave a half-renamed set with no record of it.
    if (renames.empty())
        throw plat::DatabaseError("Cannot open table " + tablePath + ": the note " + note +
                                  " of an interrupted rewrite cannot be read");
    // A source name that is gone was already renamed before the interruption, so it is skipped.
    // This lets the same note be worked through again after yet another kill.
    for (const auto& [from, to] : renames)
        if (fs.exists(joinPath(dir, from)))
            fs.rename(joinPath(dir, from), joinPath(dir, to));
    // The renames must be durable before the note goes. Were the removal to reach the disk first,
    // a crash could leave old and new files mixed with nothing to finish them.
    fs.syncDir(dir);
    fs.remove(note);
    fs.syncDir(dir);
}

// What a killed rewrite leaves before its commit: copies of the table (old secrets included)
// that nothing refers to.
void removeLeftOvers(FileSystem& fs, const std::string& tablePath) {
    // Call this only when no swap note exists: with a note present, the same .new files are the
    // committed data still waiting for their renames.
    for (const std::string& p :
         {tablePath + ".new", companionOf(fs, tablePath, ".DBT") + ".new",
          companionOf(fs, tablePath, ".MDX") + ".new", notePath(tablePath) + ".new"})
        if (fs.exists(p))
            fs.remove(p);
}

bool openInThisProcess(FileSystem& fs, const std::string& path) {
    // The check takes the open mode as an argument, so both modes are asked; a read-only table
    // object blocks a rewrite just as a writable one does.
    for (bool readOnly : {false, true})
        if (TableFile::isOpenInThisProcess(fs, path, readOnly))
            return true;
    return false;
}

}  // namespace

std::unique_ptr<File> openTableFile(FileSystem& fs, const std::string& path, OpenMode mode,
                                    bool mayRepair) {
    // Each retry drops f, and with it the old handle, and opens whatever file the path names by
    // then. A pass that finished a swap must go round too, because its handle may belong to the
    // replaced file.
    for (int attempt = 0;; ++attempt) {
        auto f = fs.open(path, mode);
        f->lock(kOpenLockOffset, 1, LockKind::Shared, true);
        // A rewrite may have swapped a new table in while this waited for the lock.
        if (fs.stampOf(path).fileId != f->stamp().fileId && attempt < 100)
            continue;
        // Looked at only under the open lock. A running rewrite holds that byte exclusively, so
        // .new files found without a note here belong to no rewrite in progress.
        if (!fs.exists(notePath(path))) {
            if (mayRepair)
                removeLeftOvers(fs, path);
            return f;
        }
        if (!mayRepair)
            throw plat::DatabaseError("Cannot open table " + path +
                                      ": a rewrite of it was interrupted; the program finishes "
                                      "it when it next opens the table for writing");
        finishSwap(fs, path);
    }
}

TableRewrite::TableRewrite(FileSystem& fs, const std::string& path, const std::string& what)
    : m_fs(fs), m_path(path), m_what(what) {
    const std::string refusal = "Cannot " + what + " table " + path;
    if (openInThisProcess(fs, path))
        throw plat::DatabaseError(refusal + ": it is in use");
    for (int attempt = 0;; ++attempt) {
        m_oldFile = fs.open(path, OpenMode::ReadWrite);
        // Does not wait, unlike openTableFile: a single shared open lock held elsewhere is enough
        // to refuse the rewrite.
        if (!m_oldFile->lock(kAllLocksStart, kAllLocksLength, LockKind::Exclusive, false))
            throw plat::DatabaseError(refusal + ": another program is using it");
        if (fs.stampOf(path).fileId != m_oldFile->stamp().fileId && attempt < 100)
            continue;
        if (!fs.exists(notePath(path)))
            break;
        finishSwap(fs, path);
    }
    // Read only after the lock is held and any pending swap is finished, so the header and the
    // sizes below describe the table that will really be rewritten.
    m_old = readDbfHeader(*m_oldFile, path, m_oldFile->size());
    m_table = {path, path + ".new"};
    m_oldSizes.table = m_oldFile->size();
    const std::string memo = companionOf(fs, path, ".DBT");
    const std::string index = companionOf(fs, path, ".MDX");
    m_memo = {memo, memo + ".new"};
    m_index = {index, index + ".new"};
    if (fs.exists(memo))
        m_oldSizes.memo = fs.stampOf(memo).size;
    if (fs.exists(index))
        m_oldSizes.index = fs.stampOf(index).size;
}

TableRewrite::~TableRewrite() {
    // Before start no new file has been created, and after a commit the names belong to the swap,
    // so neither case has anything to remove.
    if (m_committed || !m_started)
        return;
    // The handles are closed first, since a platform may refuse to delete a file that is still
    // open.
    m_newFile.reset();
    m_newMemo.reset();
    for (const std::string& tmp :
         {m_table.tmp, m_memo.tmp, m_index.tmp, notePath(m_path) + ".new"}) {
        try {
            m_fs.remove(tmp);
        } catch (...) {
            // Left for the next open or rewrite, which removes it.
        }
    }
}

// Gives record recno, counted from 1, as a copy in raw. It returns false past the header's count
// and also where the file ends before a whole record, so callers can loop until false.
bool TableRewrite::readOld(std::uint32_t recno, std::string& raw) {
    if (recno == 0 || recno > m_old.recordCount)
        return false;
    const std::size_t len = m_old.recordLength;
    // Reloads when the record lies before the run, when nothing has been read yet, or when its end
    // passes the run's end. With 100-byte records a run holds 10,485 of them (1,048,500 bytes);
    // record 10,486 would end at 1,048,600, so a new run starts there. The product is taken in 64
    // bits so that it cannot wrap.
    if (recno < m_oldChunkFirst || m_oldChunkFirst == 0 ||
        std::uint64_t(recno - m_oldChunkFirst + 1) * len > m_oldChunk.size()) {
        // Records are read in runs: a rewrite reads them all, in order.
        const std::size_t count = std::max<std::size_t>(1, kFlushAt / len);
        m_oldChunk.resize(count * len);
        // The second resize cuts the run to the bytes the file really had, which the bounds test
        // above relies on near the end of the table.
        m_oldChunk.resize(
            m_oldFile->readAt(recordOffset(m_old, recno), m_oldChunk.data(), m_oldChunk.size()));
        m_oldChunkFirst = recno;
        if (m_oldChunk.size() < len)
            return false;
    }
    raw.assign(m_oldChunk, std::size_t(recno - m_oldChunkFirst) * len, len);
    return true;
}

// Scans all old records once, deleted ones included, because their memos also limit how far a
// neighbour's memo may run. The scan moves the read-ahead run to the end of the table, so the
// caller's next readOld reloads it.
const Dbase3Starts& TableRewrite::oldMemoStarts() {
    if (!m_oldStartsKnown) {
        std::string raw;
        for (std::uint32_t r = 1; readOld(r, raw); ++r)
            for (const FieldDef& f : m_old.fields)
                if (f.isBlob())
                    m_oldStarts.add(blockPointerOf(f, raw));
        m_oldStarts.sort();
        m_oldStartsKnown = true;
    }
    return m_oldStarts;
}

std::string TableRewrite::readOldBlob(int field, const std::string& raw) {
    const std::uint32_t block = blockPointerOf(m_old.fields.at(std::size_t(field)), raw);
    // Block 0 means no blob. Returning before the memo is opened lets a table whose pointers are
    // all empty be rewritten even when its memo file is missing.
    if (block == 0)
        return {};
    if (!m_oldMemoOpened) {
        // Set before the lookup so that the file is searched for once; if it is absent, m_oldMemo
        // stays null and each later nonzero pointer reaches the error below.
        m_oldMemoOpened = true;
        if (m_fs.exists(m_memo.path))
            m_oldMemo = MemoFile::open(m_fs, m_memo.path, true, m_old.dbase3Memo());
    }
    if (!m_oldMemo)
        throw plat::DatabaseError("Cannot " + m_what + " table " + m_path + ": its memo file " +
                                  m_memo.path + " is missing");
    if (!m_old.dbase3Memo())
        return m_oldMemo->read(block);
    // The limit comes from the next known memo start after this block, so the first such read
    // costs a pass over the whole table.
    return m_oldMemo->readDbase3(block, oldMemoStarts().limitAfter(block, m_oldMemo->blockSize()));
}

std::vector<TagSpec> TableRewrite::oldTags() {
    if (!m_fs.exists(m_index.path))
        return {};
    try {
        auto mdx = MdxFile::open(m_fs, m_index.path, true, m_old.languageDriver);
        std::vector<TagSpec> tags;
        for (int i = 0; i < mdx->tagCount(); ++i) {
            const TagInfo& t = mdx->tag(i);
            tags.push_back(TagSpec{t.name, t.expression, t.keyType, t.keyLength});
        }
        return tags;
    } catch (const plat::DatabaseError&) {
        // An index that cannot be read counts as having no tags, which lets packTable fall back to
        // the field flags. Other kinds of exception still pass through.
        return {};
    }
}

void TableRewrite::start(DbfHeader header, Memo memo, std::vector<TagSpec> tags) {
    m_new = std::move(header);
    // The count starts at zero whatever the header passed in says; add counts the records as they
    // come.
    m_new.recordCount = 0;
    layoutFields(m_new);
    // A table without blob fields gets no memo file even when Fresh is asked for, and add then
    // refuses any blobs.
    m_memoMode = m_new.hasBlobs() ? memo : Memo::Keep;
    if (m_memoMode == Memo::Fresh)
        m_new.version = 0x8B;  // the dBASE IV memo layout
    // Carries over only tags whose expression names a character field of the new table. The key
    // length is the field's new length, not the old tag's: a field widened from 20 to 30 gets
    // 30-byte keys.
    for (const TagSpec& t : tags) {
        const int f = m_new.fieldIndex(t.expression);
        if (f >= 0 && m_new.fields[std::size_t(f)].type == 'C')
            m_tags.push_back(TagSpec{t.name, m_new.fields[std::size_t(f)].name, 'C',
                                     m_new.fields[std::size_t(f)].length});
    }
    if (!m_tags.empty())
        m_new.mdxFlag |= 1;
    m_keys.assign(m_tags.size(), {});
    // Set before the first file is created, so that a failure further down still makes the
    // destructor remove what exists.
    m_started = true;
    for (const Target* t : {&m_table, &m_memo, &m_index}) m_fs.remove(t->tmp);
    m_newFile = m_fs.open(m_table.tmp, OpenMode::CreateNew);
    if (m_memoMode == Memo::Fresh)
        m_newMemo = MemoFile::create(m_fs, m_memo.tmp, upperAscii(tableStem(m_path)).substr(0, 8));
    m_written = 0;
    m_buffer.clear();
}

void TableRewrite::flushRecords() {
    // Records go in behind the space for the header, which stays unwritten until commit knows the
    // final count. m_written counts record bytes only.
    m_newFile->writeAt(m_new.headerLength + m_written, m_buffer.data(), m_buffer.size());
    m_written += m_buffer.size();
    m_buffer.clear();
}

std::uint32_t TableRewrite::storeBlob(const std::string& data) {
    const std::string blocks = m_newMemo->encodeBlocks(data);
    // Numbering starts at 1 because block 0 is the memo header. A first blob that encodes to two
    // blocks gets pointer 1 and moves m_memoEnd to 3, which is the next blob's pointer.
    const std::uint64_t first = m_memoEnd;
    m_memoEnd += blocks.size() / m_newMemo->blockSize();
    if (m_memoEnd > 0xFFFFFFFFull)
        throw plat::DatabaseError("Cannot " + m_what + " table " + m_path +
                                  ": the blobs do not fit into one memo file");
    m_memoBuffer += blocks;
    if (m_memoBuffer.size() >= kFlushAt)
        flushMemo();
    return static_cast<std::uint32_t>(first);
}

void TableRewrite::flushMemo() {
    const std::uint32_t bs = m_newMemo->blockSize();
    m_newMemo->file().writeAt(m_memoWritten * bs, m_memoBuffer.data(), m_memoBuffer.size());
    // The division is exact because the buffer holds whole blocks only; a partial block would
    // shift every later blob away from its pointer.
    m_memoWritten += m_memoBuffer.size() / bs;
    m_memoBuffer.clear();
}

void TableRewrite::add(std::string raw, const std::vector<BlobWrite>& blobs) {
    // Pads a short record with spaces and cuts a long one, since every record must take exactly
    // recordLength bytes for its position to follow from its number.
    raw.resize(m_new.recordLength, ' ');
    if (m_memoMode == Memo::Fresh) {
        // All pointers are cleared first: those in raw refer to the old memo and would lead to
        // unrelated blocks in the new one. An empty blob keeps this zero pointer and takes no
        // block.
        for (const FieldDef& f : m_new.fields)
            if (f.isBlob())
                raw.replace(f.offset, f.length, blockPointerText(0));
        for (const BlobWrite& b : blobs) {
            const FieldDef& f = m_new.fields.at(std::size_t(b.field));
            if (b.data && !b.data->empty())
                raw.replace(f.offset, f.length, blockPointerText(storeBlob(*b.data)));
        }
    } else if (!blobs.empty()) {
        throw plat::DatabaseError("Cannot " + m_what + " table " + m_path +
                                  ": new blobs need a new memo file");
    }
    // Raised before the keys are taken, so the first record is number 1 in the index. Records
    // flagged as deleted get keys as well.
    ++m_new.recordCount;
    for (std::size_t t = 0; t < m_tags.size(); ++t) {
        const FieldDef& f = m_new.fields[std::size_t(m_new.fieldIndex(m_tags[t].expression))];
        m_keys[t].push_back(IndexEntry{raw.substr(f.offset, f.length), m_new.recordCount});
    }
    m_buffer += raw;
    if (m_buffer.size() >= kFlushAt)
        flushRecords();
}

void TableRewrite::commit() {
    const std::string dir = dirName(m_path);
    // The new files, each durable before the note that makes them the table.
    m_buffer.push_back(static_cast<char>(kEndOfFile));
    flushRecords();
    stampToday(m_new);
    const std::string head = serializeDbfHeader(m_new);
    // Written after all the records, when the count is final.
    m_newFile->writeAt(0, head.data(), head.size());
    m_newFile->sync();
    m_newSizes.table = m_newFile->size();
    // A file that is not replaced keeps its old size in the result; the branches below overwrite
    // these for the files they write.
    m_newSizes.memo = m_oldSizes.memo;
    m_newSizes.index = m_oldSizes.index;
    std::vector<std::pair<std::string, std::string>> renames;
    if (m_newMemo) {
        flushMemo();
        // The header's next-free block (doc/table-files.md, "Memo header").
        char next[4];
        plat::le::put32(next, static_cast<std::uint32_t>(m_memoEnd));
        m_newMemo->file().writeAt(0, next, sizeof next);
        m_newMemo->file().sync();
        m_newSizes.memo = m_newMemo->file().size();
        // Closed before the swap renames it.
        m_newMemo.reset();
        renames.emplace_back(m_memo.tmp, m_memo.path);
    }
    // Built after the table's last write, because the index note takes in the table file's stamp
    // and a later write could change it.
    if (!m_tags.empty()) {
        auto mdx = MdxFile::create(m_fs, m_index.tmp, upperAscii(tableStem(m_path)).substr(0, 8),
                                   m_new.languageDriver, m_tags);
        for (std::size_t t = 0; t < m_tags.size(); ++t)
            mdx->load(static_cast<int>(t), std::move(m_keys[t]));
        // The renamed table keeps its size and time, so the note names it as it will be.
        mdx->writeNote(
            indexNote(m_newFile->stamp(), m_new.recordCount, m_new.languageDriver, true));
        mdx->file().sync();
        m_newSizes.index = mdx->file().size();
        renames.emplace_back(m_index.tmp, m_index.path);
    }
    // The table comes last: until its rename the path still names the old file, whose locks are
    // held here, so no opener gets through while the companions change.
    renames.emplace_back(m_table.tmp, m_table.path);
    // Programs that open the new table wait until the swap is over.
    m_newFile->lock(kAllLocksStart, kAllLocksLength, LockKind::Exclusive, false);

    std::string note = kNoteMagic;
    // Base names only, as finishSwap joins them to the table's directory. The line format must
    // stay in step with parseNote.
    for (const auto& [from, to] : renames) note += baseName(from) + "\t" + baseName(to) + "\n";
    note += kNoteEnd;
    const std::string noteFile = notePath(m_path), noteTmp = noteFile + ".new";
    m_fs.remove(noteTmp);
    {
        auto f = m_fs.open(noteTmp, OpenMode::CreateNew);
        f->writeAt(0, note.data(), note.size());
        f->sync();
    }
    // Makes the names of the new files and of the temporary note durable before the commit, so
    // that a committed note cannot list a file whose name was lost.
    m_fs.syncDir(dir);
    // The commit point: once the note has its name, the next open completes the swap.
    m_fs.rename(noteTmp, noteFile);
    m_fs.syncDir(dir);
    m_committed = true;
    for (const auto& [from, to] : renames) m_fs.rename(from, to);
    m_fs.syncDir(dir);
    m_fs.remove(noteFile);
    m_fs.syncDir(dir);
    // The locks are let go only after the note is gone. A program that waited on the old file then
    // sees a different file id under the path and opens again.
    m_newFile.reset();
    m_oldFile.reset();
}

PackResult packTable(FileSystem& fs, const std::string& path) {
    TableRewrite rewrite(fs, path, "pack");
    const DbfHeader& old = rewrite.oldHeader();
    std::vector<TagSpec> tags = rewrite.oldTags();
    // Without readable tags, each character field flagged as indexed gets a tag of its own, named
    // after the field in upper case.
    if (tags.empty())
        for (const FieldDef& f : old.fields)
            if (f.mdxFlag && f.type == 'C')
                tags.push_back(TagSpec{upperAscii(f.name), upperAscii(f.name), 'C', f.length});
    rewrite.start(old, TableRewrite::Memo::Fresh, tags);
    std::string raw;
    std::vector<BlobWrite> blobs;
    // Skipping deleted records renumbers the rest: of records 1 to 5 with 2 and 4 deleted, 1, 3
    // and 5 become 1, 2 and 3. That is why the index is built anew.
    for (std::uint32_t r = 1; rewrite.readOld(r, raw); ++r) {
        if (TableFile::isDeleted(raw))
            continue;
        blobs.clear();
        // Every blob field must be listed, empty or not, because add stores a field that is not
        // listed as empty.
        for (std::size_t f = 0; f < old.fields.size(); ++f)
            if (old.fields[f].isBlob())
                blobs.push_back(BlobWrite{int(f), rewrite.readOldBlob(int(f), raw)});
        rewrite.add(raw, blobs);
    }
    PackResult result;
    result.recordsBefore = old.recordCount;
    // If anything up to here throws, the rewrite's destructor removes the new files. The new sizes
    // are filled in by commit, so they are read after it.
    rewrite.commit();
    result.recordsAfter = rewrite.newCount();
    result.before = rewrite.oldSizes();
    result.after = rewrite.newSizes();
    return result;
}

}  // namespace db
