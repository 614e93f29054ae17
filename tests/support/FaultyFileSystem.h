// A file system that passes everything to the real disk until a chosen write, which fails as a
// full disk or a crash would: a write that grows a file is cut short, others are not made; and
// nothing is written after it.
#pragma once

#include <memory>
#include <string>

#include "platform/core/Error.h"
#include "platform/dbase/FileIo.h"

namespace testing_support {

class FaultyFileSystem final : public db::FileSystem {
  public:
    // failAt: index (from 0) of the write or rename that fails; -1 never.
    explicit FaultyFileSystem(int failAt, bool tear = true) : m_failAt(failAt), m_tear(tear) {}

    int writes() const { return m_count; }
    bool failed() const { return m_failed; }

    std::unique_ptr<db::File> open(const std::string& path, db::OpenMode mode) override;
    bool exists(const std::string& p) override { return real().exists(p); }
    db::FileStamp stampOf(const std::string& p) override { return real().stampOf(p); }
    void rename(const std::string& from, const std::string& to) override {
        step(nullptr, 0, 0, nullptr);
        real().rename(from, to);
    }
    bool renameNoReplace(const std::string& from, const std::string& to) override {
        step(nullptr, 0, 0, nullptr);
        return real().renameNoReplace(from, to);
    }
    std::string canonical(const std::string& p) override { return real().canonical(p); }
    // After the failure nothing more reaches the disk, clean-up included, as after a kill.
    void remove(const std::string& p) override {
        if (m_failed)
            throw plat::IoError("injected failure: the disk is gone");
        real().remove(p);
    }
    std::vector<std::string> list(const std::string& d) override { return real().list(d); }
    void syncDir(const std::string& d) override { real().syncDir(d); }

    // Counts one write; at the chosen one writes a torn part through w and throws.
    void step(db::File* w, std::uint64_t off, std::size_t n, const void* buf);

  private:
    static db::FileSystem& real() { return db::FileSystem::real(); }
    int m_failAt;
    bool m_tear;
    int m_count = 0;
    bool m_failed = false;
};

}  // namespace testing_support
