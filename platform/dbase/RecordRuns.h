// A table file's records read straight from the disk in long runs, through a handle of its own:
// worker threads can read them while the table object goes on with its work on the main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Dbf.h"
#include "FileIo.h"
#include "platform/core/CodePage.h"

namespace db {

class RecordRuns {
  public:
    // Records 1..count of the table file at path, laid out as header says.
    RecordRuns(FileSystem& fs, const std::string& path, const DbfHeader& header,
               const plat::CodePage& codePage, std::uint32_t count);

    std::uint32_t count() const { return m_count; }
    const DbfHeader& header() const { return m_header; }
    const plat::CodePage& codePage() const { return *m_codePage; }
    // The file this handle reads, as it was when opened.
    const FileStamp& stamp() const { return m_stamp; }

    // Records first..first+n-1 (1-based, within count) into out, n records of the header's
    // length back to back; returns how many whole records the file held. Any number of threads
    // may read at once.
    std::uint32_t read(std::uint32_t first, std::uint32_t n, std::string& out) const;

  private:
    std::unique_ptr<File> m_file;
    DbfHeader m_header;
    const plat::CodePage* m_codePage;
    std::uint32_t m_count;
    FileStamp m_stamp;
};

}  // namespace db
