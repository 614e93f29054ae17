#include "FaultyFileSystem.h"

#include "ForwardingFile.h"

namespace testing_support {
namespace {

class FaultyFile final : public ForwardingFile {
  public:
    FaultyFile(std::unique_ptr<db::File> inner, FaultyFileSystem& fs)
        : ForwardingFile(std::move(inner)), m_fs(fs) {}
    void writeAt(std::uint64_t off, const void* buf, std::size_t n) override {
        m_fs.step(&inner(), off, n, buf);
        inner().writeAt(off, buf, n);
    }

  private:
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
