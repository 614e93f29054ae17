// The real disk, turned full or read-only at will: while full, every write that would grow a file
// fails with ENOSPC (writes over bytes a file already has still land, as on a real full disk);
// while read-only, no file opens for writing (EACCES); readOnlyEndings makes only the files whose
// names end so (in any case: ".mdx", say) read-only. Switched at any time, so that a test can
// fill the disk under a running program and free it again.
#pragma once

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "ForwardingFile.h"
#include "platform/core/AsciiCase.h"
#include "platform/core/Error.h"
#include "platform/dbase/FileIo.h"

namespace testing_support {

class FullDisk final : public db::FileSystem {
  public:
    bool full = false;
    bool readOnly = false;
    std::vector<std::string> readOnlyEndings;

    std::unique_ptr<db::File> open(const std::string& path, db::OpenMode mode) override {
        if ((readOnly || endsInAny(path)) && mode != db::OpenMode::ReadOnly)
            throw plat::IoError("Cannot open file " + path + ": Permission denied", EACCES);
        return std::make_unique<Guarded>(real().open(path, mode), *this);
    }
    bool exists(const std::string& p) override { return real().exists(p); }
    db::FileStamp stampOf(const std::string& p) override { return real().stampOf(p); }
    void rename(const std::string& from, const std::string& to) override {
        real().rename(from, to);
    }
    bool renameNoReplace(const std::string& from, const std::string& to) override {
        return real().renameNoReplace(from, to);
    }
    std::string canonical(const std::string& p) override { return real().canonical(p); }
    void remove(const std::string& p) override { real().remove(p); }
    std::vector<std::string> list(const std::string& d) override { return real().list(d); }
    void syncDir(const std::string& d) override { real().syncDir(d); }

  private:
    static db::FileSystem& real() { return db::FileSystem::real(); }
    bool endsInAny(const std::string& path) const {
        const std::string p = plat::lowerAscii(path);
        for (const std::string& e : readOnlyEndings)
            if (p.size() >= e.size() &&
                p.compare(p.size() - e.size(), e.size(), plat::lowerAscii(e)) == 0)
                return true;
        return false;
    }

    class Guarded final : public ForwardingFile {
      public:
        Guarded(std::unique_ptr<db::File> inner, FullDisk& disk)
            : ForwardingFile(std::move(inner)), m_disk(disk) {}
        void writeAt(std::uint64_t off, const void* buf, std::size_t n) override {
            if (m_disk.full && off + n > inner().size())
                throw plat::IoError("Cannot write file " + path() + ": No space left on device",
                                    ENOSPC);
            inner().writeAt(off, buf, n);
        }

      private:
        FullDisk& m_disk;
    };
};

}  // namespace testing_support
