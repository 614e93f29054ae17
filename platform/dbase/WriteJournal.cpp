/*
 * Keeps a bounded queue of record writes per file identity and replays it from a caller's mark to
 * the file's present state. TableFile hands out a mark through changeMark and later passes it to
 * changesSince, which walks the entries and checks that each one's before stamp equals the
 * previous after stamp. An empty list means nothing changed; nullopt means the entries cannot
 * account for the difference.
 */
#include "WriteJournal.h"

#include <atomic>
#include <map>

#include "TableFile.h"

namespace db {

namespace {
std::atomic<std::uint64_t> g_journals{0};
}

std::shared_ptr<WriteJournal> WriteJournal::forFile(std::uint64_t fileId) {
    // Kept for the life of the process, so that a refill's mark outlives the table objects
    // that come and go between two refills; each holds at most kKept entries.
    static std::map<std::uint64_t, std::shared_ptr<WriteJournal>> journals;
    std::shared_ptr<WriteJournal>& slot = journals[fileId];
    if (!slot)
        slot = std::make_shared<WriteJournal>(fileId);
    return slot;
}

// Pre-increment makes ids start at 1, so a default mark, whose journal is 0, matches no journal.
WriteJournal::WriteJournal(std::uint64_t fileId) : m_id(++g_journals), m_fileId(fileId) {}

void WriteJournal::record(std::uint32_t recno, std::string oldRaw, std::string newRaw,
                          const FileStamp& after, std::uint32_t countAfter) {
    m_entries.push_back(
        JournalEntry{m_before, after, recno, countAfter, std::move(oldRaw), std::move(newRaw)});
    m_before = after;
    // Positions stay absolute as old entries drop: after 4100 writes m_first is 4, so a mark at 4
    // can still be followed but one at 3 cannot.
    while (m_entries.size() > kKept) {
        m_entries.pop_front();
        ++m_first;
    }
}

JournalMark WriteJournal::mark(const FileStamp& now, std::uint32_t count) const {
    return JournalMark{m_id, m_first + m_entries.size(), now, count};
}

std::optional<std::vector<const JournalEntry*>> WriteJournal::since(const JournalMark& from,
                                                                    const FileStamp& now,
                                                                    std::uint32_t count) const {
    const std::uint64_t end = m_first + m_entries.size();
    if (from.journal != m_id || from.position < m_first || from.position > end)
        return std::nullopt;
    std::vector<const JournalEntry*> out;
    FileStamp at = from.stamp;
    std::uint32_t atCount = from.count;
    for (std::uint64_t p = from.position; p < end; ++p) {
        const JournalEntry& e = m_entries[static_cast<std::size_t>(p - m_first)];
        if (!(e.before == at))
            return std::nullopt;
        // These pointers reach into the deque, so they dangle once a later record() drops their
        // entries.
        out.push_back(&e);
        at = e.after;
        atCount = e.countAfter;
    }
    // Catches a foreign write after the last entry, which no following before stamp would reveal.
    if (!(at == now) || atCount != count)
        return std::nullopt;
    return out;
}

// The table's side of its journal.

WriteJournal& TableFile::journalOf(const FileStamp& stamp) {
    if (!m_journal || m_journal->fileId() != stamp.fileId)
        m_journal = WriteJournal::forFile(stamp.fileId);
    return *m_journal;
}

JournalMark TableFile::changeMark() {
    refresh();
    const FileStamp now = m_dbf->stamp();
    return journalOf(now).mark(now, m_header.recordCount);
}

std::optional<std::vector<const JournalEntry*>> TableFile::changesSince(const JournalMark& mark) {
    refresh();
    const FileStamp now = m_dbf->stamp();
    return journalOf(now).since(mark, now, m_header.recordCount);
}

}  // namespace db
