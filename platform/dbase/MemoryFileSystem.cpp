// In-memory files: every write lands in a string; sync and locks have nothing to do.
#include "MemoryFileSystem.h"

#include <algorithm>
#include <cstring>

#include "platform/core/Error.h"

namespace db {
namespace {

// Keeps each file as one shared block of bytes, id and version, found by path in a map. Opening a
// path hands out a handle on that block, so a write through one handle shows at once in the
// others. Renaming or removing a path changes only the map: handles already open keep the block
// alive and still read and write it. The id and version feed the stamps by which a caller can tell
// that a file was changed or replaced.
class MemoryFile final : public File {
  public:
    MemoryFile(std::shared_ptr<MemoryFileSystem::Data> data, std::string path, bool readOnly)
        : m_data(std::move(data)), m_path(std::move(path)), m_readOnly(readOnly) {}

    std::size_t readAt(std::uint64_t off, void* buf, std::size_t n) override {
        const std::string& b = m_data->bytes;
        // Also keeps the subtraction below from wrapping around when off lies past the end.
        if (off >= b.size())
            return 0;
        const std::size_t got =
            static_cast<std::size_t>(std::min<std::uint64_t>(n, b.size() - off));
        std::memcpy(buf, b.data() + off, got);
        return got;
    }
    void writeAt(std::uint64_t off, const void* buf, std::size_t n) override {
        if (m_readOnly)
            throw plat::IoError("Cannot write file " + m_path + ": it was opened for reading");
        std::string& b = m_data->bytes;
        // A gap before off is filled with zeros: 4 bytes written at 20 into a 10-byte file make it
        // 24 long, with 10 to 19 zero.
        if (off + n > b.size())
            b.resize(static_cast<std::size_t>(off + n), '\0');
        std::memcpy(b.data() + off, buf, n);
        // Changes the stamp even when an overwrite leaves the size as it was.
        ++m_data->version;
    }
    std::uint64_t size() override { return m_data->bytes.size(); }
    void truncate(std::uint64_t n) override {
        m_data->bytes.resize(static_cast<std::size_t>(n), '\0');
        ++m_data->version;
    }
    void sync() override {}
    bool lock(std::uint64_t, std::uint64_t, LockKind, bool) override { return true; }
    void unlock(std::uint64_t, std::uint64_t) override {}
    FileStamp stamp() override {
        return FileStamp{m_data->bytes.size(), m_data->version, m_data->id};
    }
    const std::string& path() const override { return m_path; }

  private:
    std::shared_ptr<MemoryFileSystem::Data> m_data;
    std::string m_path;
    bool m_readOnly;
};

}  // namespace

std::unique_ptr<File> MemoryFileSystem::open(const std::string& path, OpenMode mode) {
    auto it = m_files.find(path);
    if (mode == OpenMode::CreateNew) {
        if (it != m_files.end())
            throw plat::IoError("Cannot create file " + path + ": the file exists");
        auto data = std::make_shared<Data>();
        // A file removed and created again under the same path gets a new id, so its stamp differs
        // even at equal size and version.
        data->id = m_nextId++;
        it = m_files.emplace(path, std::move(data)).first;
    } else if (it == m_files.end()) {
        throw plat::IoError("Cannot open file " + path + ": No such file or directory");
    }
    return std::make_unique<MemoryFile>(it->second, path, mode == OpenMode::ReadOnly);
}

FileStamp MemoryFileSystem::stampOf(const std::string& path) {
    auto it = m_files.find(path);
    if (it == m_files.end())
        return {};
    return FileStamp{it->second->bytes.size(), it->second->version, it->second->id};
}

void MemoryFileSystem::rename(const std::string& from, const std::string& to) {
    auto it = m_files.find(from);
    if (it == m_files.end())
        throw plat::IoError("Cannot rename " + from + " to " + to + ": No such file or directory");
    // Holds the data across the erase, which ends the iterator. Erasing before inserting also lets
    // a rename onto the same path keep its file; another file at the target is replaced.
    auto data = it->second;
    m_files.erase(it);
    m_files[to] = std::move(data);
}

bool MemoryFileSystem::renameNoReplace(const std::string& from, const std::string& to) {
    if (m_files.count(to))
        return false;
    rename(from, to);
    return true;
}

std::vector<std::string> MemoryFileSystem::list(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& [path, data] : m_files)
        if (dirName(path) == dir)
            names.push_back(baseName(path));
    return names;
}

std::uint64_t MemoryFileSystem::sizeOf(const std::string& path) const {
    auto it = m_files.find(path);
    return it == m_files.end() ? 0 : it->second->bytes.size();
}

}  // namespace db
