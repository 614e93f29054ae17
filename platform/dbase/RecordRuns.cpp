/*
 * Hands out numbered records in runs: read() turns a record number into a file offset and makes
 * one positioned read, changing no member. recordRuns() refreshes the table first, so the header
 * and count it passes on are current.
 */
#include "RecordRuns.h"

#include "TableFile.h"

namespace db {

RecordRuns::RecordRuns(FileSystem& fs, const std::string& path, const DbfHeader& header,
                       const plat::CodePage& codePage, std::uint32_t count)
    : m_file(fs.open(path, OpenMode::ReadOnly)),
      m_header(header),
      m_codePage(&codePage),
      m_count(count),
      m_stamp(m_file->stamp()) {}

std::uint32_t RecordRuns::read(std::uint32_t first, std::uint32_t n, std::string& out) const {
    if (first == 0 || first > m_count)
        return 0;
    // With 10 records, first 8 and n 5 leave 3.
    n = std::min(n, m_count - first + 1);
    const std::size_t length = m_header.recordLength;
    out.resize(std::size_t(n) * length);
    const std::size_t got = m_file->readAt(
        m_header.headerLength + std::uint64_t(first - 1) * length, out.data(), out.size());
    // A record cut off by the file's end is dropped: 250 bytes of 100-byte records make 2.
    const auto whole = static_cast<std::uint32_t>(got / length);
    out.resize(std::size_t(whole) * length);
    return whole;
}

std::unique_ptr<RecordRuns> TableFile::recordRuns() {
    refresh();
    return std::make_unique<RecordRuns>(m_fs, m_path, m_header, *m_codePage, m_header.recordCount);
}

}  // namespace db
