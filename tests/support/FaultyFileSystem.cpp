#include "FaultyFileSystem.h"

namespace testing_support {
namespace {

class FaultyFile final : public db::File {
  public:
    FaultyFile(std::unique_ptr<db::File> inner, FaultyFileSystem& fs)
        : m_inner(std::move(inner)), m_fs(fs) {}
    std::size_t readAt(std::uint64_t off, void* buf, std::size_t n) override {
        return m_inner->readAt(off, buf, n);
    }
    void writeAt(std::uint64_t off, const void* buf, std::size_t n) override {
        m_fs.step(m_inner.get(), off, n, buf);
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
    FaultyFileSystem& m_fs;
};

}  // namespace

std::unique_ptr<db::File> FaultyFileSystem::open(const std::string& path, db::OpenMode mode) {
    return std::make_unique<FaultyFile>(real().open(path, mode), *this);
}

void FaultyFileSystem::step(db::File* w, std::uint64_t off, std::size_t n, const void* buf) {
    if (m_failed)
        throw plat::IoError("injected failure: the disk is gone");
    if (m_count++ != m_failAt)
        return;
    m_failed = true;
    // A full disk cuts short only a write that grows the file; a killed program leaves each
    // write whole or not made. Writes over existing bytes therefore fail whole.
    if (w && m_tear && n > 1 && off + n > w->size()) {
        std::size_t keep = off >= w->size() ? n / 2
                                            : static_cast<std::size_t>(w->size() - off) +
                                                  (off + n - w->size()) / 2;
        w->writeAt(off, buf, keep);
    }
    throw plat::IoError("injected failure at write " + std::to_string(m_failAt));
}

}  // namespace testing_support
