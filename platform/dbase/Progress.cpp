// Progress of long engine work, to the listener of the calling thread.
#include "Progress.h"

#include <algorithm>
#include <limits>

namespace db {

namespace {
// Each thread has its own listener: a scope installs its hook and puts the outer one back when it
// ends, so scopes must end in reverse order. A reporter keeps a pointer to the hook and must end
// before its scope.
thread_local const ProgressHook* t_listener = nullptr;
}

ProgressScope::ProgressScope(ProgressHook hook) : m_hook(std::move(hook)), m_outer(t_listener) {
    t_listener = &m_hook;
}

ProgressScope::~ProgressScope() {
    t_listener = m_outer;
}

ProgressReporter::ProgressReporter(Work work, std::uint64_t total)
    : m_hook(t_listener && *t_listener ? t_listener : nullptr),
      m_work(work),
      m_total(total),
      m_stride(std::max<std::uint64_t>(1, (total + 999) / 1000)) {
    // A total of 2500 gives a stride of 3.
    m_next = m_hook ? m_stride : std::numeric_limits<std::uint64_t>::max();
    if (m_hook)
        (*m_hook)(m_work, 0, m_total);
}

ProgressReporter::~ProgressReporter() {
    if (m_hook)
        (*m_hook)(m_work, m_total, m_total);
}

void ProgressReporter::report() {
    m_next = m_done + m_stride;
    // The full total is left to the destructor.
    if (m_done < m_total)
        (*m_hook)(m_work, m_done, m_total);
}

}  // namespace db
