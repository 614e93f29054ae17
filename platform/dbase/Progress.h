// Long work of the engine (checking or rebuilding an index, rewriting a table, a full check),
// reported while it runs, counted in entries, to whoever listens on this thread: a progress
// window, a progress line on a terminal. Nothing listens unless a ProgressScope is alive.
#pragma once

#include <cstdint>
#include <functional>

namespace db {

enum class Work { CheckIndex, RebuildIndex, RewriteTable, CheckTable };

// done of total; a work that passes over the table several times (once per index tag) counts
// each entry once per pass. The first report of a work has done == 0, the last done == total.
using ProgressHook = std::function<void(Work work, std::uint64_t done, std::uint64_t total)>;

// Listens on this thread while it lives; an inner scope hides an outer one until it ends.
class ProgressScope {
  public:
    explicit ProgressScope(ProgressHook hook);
    ~ProgressScope();
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;

  private:
    ProgressHook m_hook;
    const ProgressHook* m_outer;
};

// What engine code uses: reports 0 of total when made, total of total when it ends (also when
// the work fails), and about a thousand times in between as advance() counts entries. Use it on
// the thread that asked for the work; it costs next to nothing when nobody listens.
class ProgressReporter {
  public:
    ProgressReporter(Work work, std::uint64_t total);
    ~ProgressReporter();
    ProgressReporter(const ProgressReporter&) = delete;
    ProgressReporter& operator=(const ProgressReporter&) = delete;

    void advance(std::uint64_t entries = 1) {
        m_done += entries;
        if (m_done >= m_next)
            report();
    }

  private:
    void report();
    const ProgressHook* m_hook;
    Work m_work;
    std::uint64_t m_total;
    std::uint64_t m_done = 0;
    std::uint64_t m_next;
    std::uint64_t m_stride;
};

}  // namespace db
