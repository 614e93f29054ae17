// A file that passes every call to the file it wraps: the test doubles of the file interface
// derive from it and override only the calls they change.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "platform/dbase/FileIo.h"

namespace testing_support {

class ForwardingFile : public db::File {
  public:
    explicit ForwardingFile(std::unique_ptr<db::File> inner) : m_inner(std::move(inner)) {}
    std::size_t readAt(std::uint64_t off, void* buf, std::size_t n) override {
        return m_inner->readAt(off, buf, n);
    }
    void writeAt(std::uint64_t off, const void* buf, std::size_t n) override {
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

  protected:
    db::File& inner() { return *m_inner; }

  private:
    std::unique_ptr<db::File> m_inner;
};

}  // namespace testing_support
