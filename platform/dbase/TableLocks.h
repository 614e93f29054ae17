// The locks a write to a table holds for its length.
#pragma once

#include <cstdint>

#include "Dbf.h"
#include "FileIo.h"

namespace db {

// One lock byte of the table file, held exclusively for a scope; another program taking the
// same byte waits. The write lock (kHeaderLockOffset) is held for every write, the append lock
// (kAppendLockOffset) with it while records are added at the end, as the dBASE-era tools take
// them.
class LockedByte {
  public:
    LockedByte(File& f, std::uint64_t offset) : m_f(f), m_offset(offset) {
        m_f.lock(m_offset, 1, LockKind::Exclusive, true);
    }
    ~LockedByte() { m_f.unlock(m_offset, 1); }
    LockedByte(const LockedByte&) = delete;
    LockedByte& operator=(const LockedByte&) = delete;

  private:
    File& m_f;
    std::uint64_t m_offset;
};

}  // namespace db
