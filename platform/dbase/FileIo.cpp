// POSIX implementation of the engine's file interface.
#include "FileIo.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/core/AsciiCase.h"
#include "platform/core/Error.h"

namespace db {
namespace {

// Carries out the engine's file operations with POSIX calls. PosixFileSystem works on paths and
// its open hands out a PosixFile, which owns one descriptor until it is destroyed. Failed reads,
// writes, syncs and opens become plat::IoError with the path and the system's text, while several
// lookups report failure through an empty or zero result. The path helpers at the end treat an
// empty directory as the current one, as list and syncDir do.
std::string sysText(int err) {
    return std::strerror(err);
}

class PosixFile final : public File {
  public:
    // Takes ownership of fd; the caller must not close it.
    PosixFile(int fd, std::string path) : m_fd(fd), m_path(std::move(path)) {}
    // Closing also releases the locks taken through this handle, once no duplicate of the
    // descriptor is left.
    ~PosixFile() override { ::close(m_fd); }

    std::size_t readAt(std::uint64_t off, void* buf, std::size_t n) override {
        std::size_t done = 0;
        auto* p = static_cast<char*>(buf);
        while (done < n) {
            // pread takes its own offset, so no file position is shared between calls. It may
            // return fewer bytes than asked for, hence the loop.
            ssize_t r = ::pread(m_fd, p + done, n - done, static_cast<off_t>(off + done));
            if (r < 0) {
                // A signal arrived before anything was read; the same piece is tried again.
                if (errno == EINTR)
                    continue;
                throw plat::IoError("Cannot read file " + m_path + ": " + sysText(errno), errno);
            }
            // End of file: the caller gets the shorter count, which readDbfHeader uses to detect a
            // file that is too short.
            if (r == 0)
                break;
            done += static_cast<std::size_t>(r);
        }
        return done;
    }

    // Not atomic: if a later piece fails, the pieces before it are already in the file when the
    // exception is thrown.
    void writeAt(std::uint64_t off, const void* buf, std::size_t n) override {
        std::size_t done = 0;
        const auto* p = static_cast<const char*>(buf);
        while (done < n) {
            ssize_t r = ::pwrite(m_fd, p + done, n - done, static_cast<off_t>(off + done));
            if (r < 0) {
                if (errno == EINTR)
                    continue;
                throw plat::IoError("Cannot write file " + m_path + ": " + sysText(errno), errno);
            }
            done += static_cast<std::size_t>(r);
        }
    }

    // Asks the system each time, so growth by another program is seen.
    std::uint64_t size() override { return stamp().size; }

    void truncate(std::uint64_t n) override {
        if (::ftruncate(m_fd, static_cast<off_t>(n)) != 0)
            throw plat::IoError("Cannot write file " + m_path + ": " + sysText(errno), errno);
    }

    void sync() override {
        // The data and what is needed to read it back (the size); the times may lag, and
        // nothing relies on them surviving a power cut.
        if (::fdatasync(m_fd) != 0)
            throw plat::IoError("Cannot write file " + m_path + ": " + sysText(errno), errno);
    }

    bool lock(std::uint64_t off, std::uint64_t len, LockKind kind, bool wait) override {
        // Open-file-description locks: they belong to this handle, so closing another handle
        // of the same file in this process does not drop them, and they still conflict with
        // the classic record locks that other programs take.
        struct flock fl {};
        fl.l_type = kind == LockKind::Exclusive ? F_WRLCK : F_RDLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = static_cast<off_t>(off);
        // A length of 0 would lock from off to the end of the file, however far it grows.
        fl.l_len = static_cast<off_t>(len);
        for (;;) {
            // With wait the call blocks until the range is free; without it a conflict comes back
            // at once as an error.
            if (::fcntl(m_fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0)
                return true;
            if (errno == EINTR)
                continue;
            // POSIX allows either code for a range that somebody else holds, so both mean "taken"
            // and not a failure.
            if (!wait && (errno == EAGAIN || errno == EACCES))
                return false;
            // A read-only handle cannot take a write lock, and some file systems take none.
            if (errno == EBADF || errno == ENOLCK || errno == EINVAL)
                return true;
            throw plat::IoError("Cannot lock file " + m_path + ": " + sysText(errno), errno);
        }
    }

    void unlock(std::uint64_t off, std::uint64_t len) override {
        // The braces zero l_pid as well, which the F_OFD commands require.
        struct flock fl {};
        fl.l_type = F_UNLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = static_cast<off_t>(off);
        fl.l_len = static_cast<off_t>(len);
        ::fcntl(m_fd, F_OFD_SETLK, &fl);
    }

    FileStamp stamp() override {
        struct stat st {};
        if (::fstat(m_fd, &st) != 0)
            throw plat::IoError("Cannot read file " + m_path + ": " + sysText(errno), errno);
        FileStamp s;
        s.size = static_cast<std::uint64_t>(st.st_size);
        // Whole seconds are scaled to nanoseconds: 5 s and 20 ns give 5000000020.
        s.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        // Device 1 and inode 7 give 2^40 + 7 = 1099511627783. stampOf must use the same formula,
        // or the stamps of an open file and of its path would never compare equal.
        s.fileId =
            (static_cast<std::uint64_t>(st.st_dev) << 40) ^ static_cast<std::uint64_t>(st.st_ino);
        return s;
    }

    const std::string& path() const override { return m_path; }

  private:
    int m_fd;
    std::string m_path;
};

class PosixFileSystem final : public FileSystem {
  public:
    std::unique_ptr<File> open(const std::string& path, OpenMode mode) override {
        // Keeps the descriptor from leaking into programs this process starts.
        int flags = O_CLOEXEC;
        switch (mode) {
            case OpenMode::ReadOnly:
                flags |= O_RDONLY;
                break;
            case OpenMode::ReadWrite:
                flags |= O_RDWR;
                break;
            case OpenMode::CreateNew:
                // O_EXCL makes the test for an existing file and the creation one step, so two
                // programs cannot both create it.
                flags |= O_RDWR | O_CREAT | O_EXCL;
                break;
        }
        // The permissions matter only when the file is created.
        int fd = ::open(path.c_str(), flags, 0600);
        if (fd < 0) {
            // Saved at once, because building the message could change errno.
            int err = errno;
            if (mode == OpenMode::CreateNew)
                throw plat::IoError("Cannot create file " + path + ": " + sysText(err), err);
            throw plat::IoError("Cannot open file " + path + ": " + sysText(err), err);
        }
        struct stat st {};
        // A directory can be opened read-only without an error, so it has to be ruled out here. No
        // PosixFile owns fd yet, so it is closed by hand before the throw.
        if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
            ::close(fd);
            throw plat::IoError("Cannot open file " + path + ": it is a directory");
        }
        return std::make_unique<PosixFile>(fd, path);
    }

    // Follows the name, not a handle: after a file is replaced, this gives the new file's stamp
    // while an open File still gives the old one's.
    FileStamp stampOf(const std::string& path) override {
        struct stat st {};
        FileStamp s;
        if (::stat(path.c_str(), &st) != 0)
            return s;
        s.size = static_cast<std::uint64_t>(st.st_size);
        s.mtimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        s.fileId =
            (static_cast<std::uint64_t>(st.st_dev) << 40) ^ static_cast<std::uint64_t>(st.st_ino);
        return s;
    }

    // Also false when stat fails for another reason, such as a directory that may not be searched
    // or a dangling symbolic link.
    bool exists(const std::string& path) override {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0;
    }

    // Replaces an existing file at to in one step; use renameNoReplace where that must not happen.
    void rename(const std::string& from, const std::string& to) override {
        if (::rename(from.c_str(), to.c_str()) != 0)
            throw plat::IoError("Cannot rename " + from + " to " + to + ": " + sysText(errno),
                                errno);
    }

    // For a moment both names lead to the same file. Both must be on one file system, since a hard
    // link cannot cross to another; that case throws.
    bool renameNoReplace(const std::string& from, const std::string& to) override {
        // A hard link cannot replace an existing name, so this is atomic and never clobbers.
        if (::link(from.c_str(), to.c_str()) != 0) {
            if (errno == EEXIST)
                return false;
            throw plat::IoError("Cannot create file " + to + ": " + sysText(errno), errno);
        }
        ::unlink(from.c_str());
        return true;
    }

    std::string canonical(const std::string& path) override {
        // With a null buffer realpath allocates the result, which is why it is freed below. It
        // fails for a path that does not exist.
        char* r = ::realpath(path.c_str(), nullptr);
        if (!r)
            return path;
        std::string out = r;
        std::free(r);
        return out;
    }

    void remove(const std::string& path) override { ::unlink(path.c_str()); }

    // A directory that cannot be opened looks like an empty one. The names come in no particular
    // order.
    std::vector<std::string> list(const std::string& dir) override {
        std::vector<std::string> names;
        DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
        if (!d)
            return names;
        while (dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..")
                names.push_back(n);
        }
        ::closedir(d);
        return names;
    }

    // Flushing the directory is what makes a new or renamed entry in it durable; syncing the file
    // covers its contents.
    void syncDir(const std::string& dir) override {
        int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return;
        ::fsync(fd);
        ::close(fd);
    }
};

}  // namespace

FileSystem& FileSystem::real() {
    // Created on the first call and shared by all callers; it has no data members.
    static PosixFileSystem fs;
    return fs;
}

std::string findCaseInsensitive(FileSystem& fs, const std::string& dir, const std::string& name) {
    std::string exact = joinPath(dir, name);
    // An exact match wins over other spellings and saves reading the directory. Otherwise the
    // first match in list's order is returned, spelled as on disk.
    if (fs.exists(exact))
        return exact;
    for (const std::string& n : fs.list(dir))
        if (plat::equalsIgnoringAsciiCase(n, name))
            return joinPath(dir, n);
    return {};
}

// Longer than the coarsest step of any file system's times (FAT keeps them in 2-second steps),
// with a second to spare for a time rounded up or a file server's clock running ahead of ours.
bool timeSettled(const FileStamp& stamp) {
    constexpr std::int64_t kTimeStepNs = 3'000'000'000;
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    const std::int64_t now = std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    // A file written at 10 s is unsettled up to and including 13 s. A time in the future gives a
    // negative difference and so counts as unsettled too.
    return now - stamp.mtimeNs > kTimeStepNs;
}

// "/a/b.dbf" gives "/a", "/b.dbf" gives "/", and a bare "b.dbf" gives an empty string, which
// joinPath turns back into the bare name.
std::string dirName(const std::string& path) {
    auto pos = path.find_last_of('/');
    if (pos == std::string::npos)
        return {};
    if (pos == 0)
        return "/";
    return path.substr(0, pos);
}

std::string baseName(const std::string& path) {
    auto pos = path.find_last_of('/');
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

std::string joinPath(const std::string& dir, const std::string& name) {
    if (dir.empty())
        return name;
    // Avoids a double slash, above all for the root directory.
    if (dir.back() == '/')
        return dir + name;
    return dir + "/" + name;
}

}  // namespace db
