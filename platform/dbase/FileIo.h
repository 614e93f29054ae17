// The one narrow interface through which the engine touches the disk, so tests can make it fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace db {

enum class OpenMode {
    ReadOnly,
    ReadWrite,
    CreateNew,  // fails if the file exists; created readable and writable by the owner only
};

enum class LockKind { Shared, Exclusive };

// What identifies one version of a file's contents cheaply: changes when another program writes.
struct FileStamp {
    std::uint64_t size = 0;
    std::int64_t mtimeNs = 0;
    std::uint64_t fileId = 0;  // which file (device and inode): changes when a file is replaced
    bool operator==(const FileStamp&) const = default;
};

// Whether every write from now on, by anyone, changes the stamp's time: true once the time is
// older than the coarsest step of any file system's times. Until then another program's write
// within the same step may leave size and time as they were.
bool timeSettled(const FileStamp& stamp);

class File {
  public:
    virtual ~File() = default;
    // Reads up to n bytes at off; returns how many were read (fewer only at the end of the file).
    virtual std::size_t readAt(std::uint64_t off, void* buf, std::size_t n) = 0;
    // Writes all n bytes at off or throws plat::IoError.
    virtual void writeAt(std::uint64_t off, const void* buf, std::size_t n) = 0;
    virtual std::uint64_t size() = 0;
    virtual void truncate(std::uint64_t n) = 0;
    // Makes what was written durable: a power cut after it returns keeps every write before it.
    virtual void sync() = 0;
    // Byte-range lock of another program's kind; false when wait is off and the range is taken.
    virtual bool lock(std::uint64_t off, std::uint64_t len, LockKind kind, bool wait) = 0;
    virtual void unlock(std::uint64_t off, std::uint64_t len) = 0;
    virtual FileStamp stamp() = 0;
    virtual const std::string& path() const = 0;
};

class FileSystem {
  public:
    virtual ~FileSystem() = default;
    // Throws plat::IoError with a plain message naming the file when it cannot be opened.
    virtual std::unique_ptr<File> open(const std::string& path, OpenMode mode) = 0;
    virtual bool exists(const std::string& path) = 0;
    // The stamp of the file a path names now; a zero stamp when there is none.
    virtual FileStamp stampOf(const std::string& path) = 0;
    virtual void rename(const std::string& from, const std::string& to) = 0;
    // Like rename, but fails (returns false) when to already exists; never replaces it.
    virtual bool renameNoReplace(const std::string& from, const std::string& to) = 0;
    // The absolute path with symbolic links resolved, or path itself if that fails.
    virtual std::string canonical(const std::string& path) = 0;
    virtual void remove(const std::string& path) = 0;
    // Names (not paths) of the entries of a directory.
    virtual std::vector<std::string> list(const std::string& dir) = 0;
    virtual void syncDir(const std::string& dir) = 0;

    // The real disk.
    static FileSystem& real();
};

// Finds name in dir ignoring the case of ASCII letters (companion files of tables written on
// other systems are often named in another case). Returns the full path, or empty if none.
std::string findCaseInsensitive(FileSystem& fs, const std::string& dir, const std::string& name);

std::string dirName(const std::string& path);
std::string baseName(const std::string& path);
std::string joinPath(const std::string& dir, const std::string& name);

}  // namespace db
