// The progress line of ruva-check.
#include "ProgressLine.h"

#include <unistd.h>

#include <cstdio>

namespace tool {

namespace {

// Minimum gap between redraws; reports with done == 0 or done >= total are not held back by it.
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

const char* describe(db::Work work) {
    switch (work) {
        case db::Work::CheckIndex:
            return "checking the index";
        case db::Work::RebuildIndex:
            return "rebuilding the index";
        case db::Work::RewriteTable:
            return "rewriting the table";
        case db::Work::CheckTable:
            return "checking the records";
    }
    // Reached only by a value that matches none of the four cases.
    return "working";
}

}  // namespace

ProgressLine::ProgressLine() {
    // Without a terminal m_scope stays null and m_drawn false, so the destructor writes nothing
    // either.
    if (::isatty(STDERR_FILENO))
        m_scope = std::make_unique<db::ProgressScope>(
            [this](db::Work w, std::uint64_t done, std::uint64_t total) {
                progress(w, done, total);
            });
}

ProgressLine::~ProgressLine() {
    if (m_drawn)
        std::fputs("\r\033[K", stderr);
}

void ProgressLine::progress(db::Work work, std::uint64_t done, std::uint64_t total) {
    const auto now = std::chrono::steady_clock::now();
    // A total of 0 always ends here, so no line is drawn for it.
    if (done >= total) {
        // The line goes, so that what the command prints next starts on a clean line.
        if (m_drawn)
            std::fputs("\r\033[K", stderr);
        m_drawn = false;
        std::fflush(stderr);
        return;
    }
    if (done != 0 && now - m_lastDrawn < kRedrawEvery)
        return;
    m_lastDrawn = now;
    m_drawn = true;
    // Erasing to the end of the line keeps a shorter text from leaving remains of a longer one.
    // The percentage rounds down: 37 of 80 gives 3700 / 80 = 46.
    std::fprintf(stderr, "\r\033[Kruva-check: %s... %3u%%", describe(work),
                 static_cast<unsigned>(total ? done * 100 / total : 100));
    std::fflush(stderr);
}

}  // namespace tool
