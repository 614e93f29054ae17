// The record writes this process made to one table file, each with the file's stamp just before
// and just after it. Whoever knows the table as it stood at one stamp can follow it from these
// entries alone, for as long as the stamps join up: a gap means something else wrote the file
// (another program, or a write of ours that keeps no entry, such as a bulk load).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FileIo.h"

namespace db {

struct JournalEntry {
    FileStamp before, after;
    std::uint32_t recno = 0;
    std::uint32_t countAfter = 0;  // the table's record count once written
    std::string oldRaw;            // empty for an appended record
    std::string newRaw;            // deletion flag included
};

// A point in a journal: the file as it stood, and how many entries had been made by then.
struct JournalMark {
    std::uint64_t journal = 0;  // which journal (0: none)
    std::uint64_t position = 0;
    FileStamp stamp;
    std::uint32_t count = 0;
};

// One journal per table file (told apart by the file's identity, not its name) for the life of
// the process, shared by every object that has the file open, for reading or for writing.
class WriteJournal {
  public:
    static std::shared_ptr<WriteJournal> forFile(std::uint64_t fileId);
    explicit WriteJournal(std::uint64_t fileId);
    std::uint64_t fileId() const { return m_fileId; }

    // Under the write lock, before a write changes anything.
    void begin(const FileStamp& before) { m_before = before; }
    // Once the write is on disk.
    void record(std::uint32_t recno, std::string oldRaw, std::string newRaw, const FileStamp& after,
                std::uint32_t countAfter);

    JournalMark mark(const FileStamp& now, std::uint32_t count) const;
    // The entries made since the mark, when they lead without a gap from the mark to the file as
    // it now stands; nothing when they do not, or when they are no longer all kept.
    std::optional<std::vector<const JournalEntry*>> since(const JournalMark& from,
                                                          const FileStamp& now,
                                                          std::uint32_t count) const;

  private:
    static constexpr std::size_t kKept = 4096;
    std::uint64_t m_id;
    std::uint64_t m_fileId;
    std::uint64_t m_first = 0;  // position of m_entries.front()
    std::deque<JournalEntry> m_entries;
    FileStamp m_before;
};

}  // namespace db
