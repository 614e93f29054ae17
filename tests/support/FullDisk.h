// The real disk, turned full or read-only at will: while full, every write that would grow a file
// fails with ENOSPC (writes over bytes a file already has still land, as on a real full disk);
// while read-only, no file opens for writing (EACCES); readOnlyEndings makes only the files whose
// names end so (in any case: ".mdx", say) read-only. Switched at any time, so that a test can
// fill the disk under a running program and free it again.
#pragma once

#include <cctype>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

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
        auto lower = [](std::string s) {
            for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            return s;
        };
        const std::string p = lower(path);
        for (const std::string& e : readOnlyEndings)
            if (p.size() >= e.size() && p.compare(p.size() - e.size(), e.size(), lower(e)) == 0)
                return true;
        return false;
    }

    class Guarded final : public db::File {
      public:
        Guarded(std::unique_ptr<db::File> inner, FullDisk& disk)
            : m_inner(std::move(inner)), m_disk(disk) {}
        std::size_t readAt(std::uint64_t off, void* buf, std::size_t n) override {
            return m_inner->readAt(off, buf, n);
        }
        void writeAt(std::uint64_t off, const void* buf, std::size_t n) override {
            if (m_disk.full && off + n > m_inner->size())
                throw plat::IoError("Cannot write file " + path() + ": No space left on device",
                                    ENOSPC);
            m_inner->writeAt(off, buf, n);
        }
        std::uint64_t size() override { return m_inner->size(); }
        void truncate(std::uint64_t n) override { m_inner->truncate(n); }
        void sync() override { m_inner->sync(); }
        bool lock(std::uint64_t off, std::uint64_t len, db::LockKind k, bool wait) override {
            return m_inner->lock(off, len, k, wait);
        }
        void unlock(std::uint64_t off, std::uint64_t len) override { m_inner->unlock(off, len); }
        db::FileStamp stamp() override { return m_inner->stamp(); }
        const std::string& path() const override { return m_inner->path(); }

      private:
        std::unique_ptr<db::File> m_inner;
        FullDisk& m_disk;
    };
};

}  // namespace testing_support
