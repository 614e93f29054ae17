// When a table writes the note in its production index: "not clean" before its first change
// reaches the disk, "clean" again at close (the order: doc/table-files.md).
#include "TableFile.h"

#include "IndexNote.h"
#include "TableLocks.h"
#include "platform/core/Error.h"

namespace db {

std::string TableFile::makeNote(bool clean) {
    return indexNote(m_dbf->stamp(), m_header.recordCount, m_header.languageDriver, clean);
}

bool TableFile::noteCurrent() {
    const std::string note = m_mdx->readNote();
    return note.size() == kMdxNoteSize && note == makeNote(true);
}

void TableFile::markIndexClean() {
    if (m_mdx)
        m_mdx->writeNote(makeNote(true));
}

// The note on disk says "not clean" before the first change of this process reaches the table,
// so that a power cut at any later point leaves an index that the next open checks.
void TableFile::noteIndexChanging() {
    if (!m_mdx)
        return;
    const std::string note = m_mdx->readNote();
    if (m_noteDirty && noteSaysNotClean(note))
        return;
    m_mdx->writeNote(makeNote(false));
    m_mdx->file().sync();
    m_noteDirty = true;
}

// At close the index is brought to the disk and its note says "clean" for the table as this
// process left it; when another program wrote since, the note stays "not clean" and the next
// open checks the index.
void TableFile::markCleanAtClose() {
    if (!m_noteDirty || !m_mdx || !m_dbf || !m_writable)
        return;
    try {
        LockedByte writeLock(*m_dbf, kHeaderLockOffset);
        if (m_indexSuspect || !(m_dbf->stamp() == m_indexedStamp) ||
            m_fs.stampOf(m_mdxPath).fileId != m_mdx->file().stamp().fileId)
            return;
        m_mdx->file().sync();
        markIndexClean();
        m_noteDirty = false;
    } catch (const plat::Error&) {
        // The note stays "not clean": the next open checks the index.
    }
}

}  // namespace db
