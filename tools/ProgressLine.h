// The progress of long work as one line on standard error, rewritten in place, when standard
// error is a terminal; nothing at all otherwise (a pipe or a file gets only what the command says).
#pragma once

#include <chrono>
#include <memory>

#include "platform/dbase/Progress.h"

namespace tool {

class ProgressLine {
  public:
    ProgressLine();
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

  private:
    void progress(db::Work work, std::uint64_t done, std::uint64_t total);
    std::chrono::steady_clock::time_point m_lastDrawn{};
    bool m_drawn = false;
    std::unique_ptr<db::ProgressScope> m_scope;
};

}  // namespace tool
