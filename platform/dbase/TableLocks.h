// The locks a write to a table holds for its length.
#pragma once

#include "Dbf.h"
#include "FileIo.h"

namespace db {

// The table's write lock, held for one write; other programs taking the same byte wait.
class WriteLock {
  public:
    explicit WriteLock(File& f) : m_f(f) {
        m_f.lock(kHeaderLockOffset, 1, LockKind::Exclusive, true);
    }
    ~WriteLock() { m_f.unlock(kHeaderLockOffset, 1); }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

  private:
    File& m_f;
};

// The append lock, held (with the write lock) while records are added at the end of the table,
// as the dBASE-era tools hold it.
class AppendLock {
  public:
    explicit AppendLock(File& f) : m_f(f) {
        m_f.lock(kAppendLockOffset, 1, LockKind::Exclusive, true);
    }
    ~AppendLock() { m_f.unlock(kAppendLockOffset, 1); }
    AppendLock(const AppendLock&) = delete;
    AppendLock& operator=(const AppendLock&) = delete;

  private:
    File& m_f;
};

}  // namespace db
