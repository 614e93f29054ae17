// Files kept in memory behind the engine's file interface: where an index is built for reading
// when it cannot be written to the disk (a full disk, a table the user may only read).
#pragma once

#include <map>
#include <memory>
#include <string>

#include "FileIo.h"

namespace db {

class MemoryFileSystem final : public FileSystem {
  public:
    std::unique_ptr<File> open(const std::string& path, OpenMode mode) override;
    bool exists(const std::string& path) override { return m_files.count(path) != 0; }
    FileStamp stampOf(const std::string& path) override;
    void rename(const std::string& from, const std::string& to) override;
    bool renameNoReplace(const std::string& from, const std::string& to) override;
    std::string canonical(const std::string& path) override { return path; }
    void remove(const std::string& path) override { m_files.erase(path); }
    std::vector<std::string> list(const std::string& dir) override;
    void syncDir(const std::string&) override {}
    // Bytes held by the file at path; 0 when there is none.
    std::uint64_t sizeOf(const std::string& path) const;

    struct Data {
        std::string bytes;
        std::uint64_t id = 0;
        std::int64_t version = 0;
    };

  private:
    std::map<std::string, std::shared_ptr<Data>> m_files;
    std::uint64_t m_nextId = 1;
};

}  // namespace db
