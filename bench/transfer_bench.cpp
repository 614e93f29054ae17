// ruva-bench-transfer: the whole-table commands of ruva-check on a generated table of 100k
// entries: the pack (10% of the entries deleted), beside a plain copy of the same files as the
// peer. Figures are for the machine they run on.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Generate.h"
#include "platform/core/Error.h"
#include "platform/dbase/Dbf.h"
#include "platform/dbase/FileIo.h"
#include "platform/dbase/TableRewrite.h"

namespace {

namespace fs = std::filesystem;

const std::string& scratchRoot() {
    static struct Root {
        std::string path;
        Root() {
            std::string tmpl = (fs::temp_directory_path() / "ruva-bench-transfer-XXXXXX").string();
            if (!::mkdtemp(tmpl.data()))
                throw plat::IoError("cannot create a scratch directory");
            path = tmpl;
        }
        ~Root() {
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    } root;
    return root.path;
}

std::string tablePath(const std::string& dir) {
    return db::findCaseInsensitive(db::FileSystem::real(), dir, "RUVA_DB.DBF");
}

// A fresh copy of the cached table with every tenth entry flagged deleted.
std::string tableWithDeletions(std::uint32_t n) {
    const std::string dir = scratchRoot() + "/pack";
    fs::remove_all(dir);
    bench::copyTable(bench::cachedTable(n), dir);
    auto f = db::FileSystem::real().open(tablePath(dir), db::OpenMode::ReadWrite);
    const db::DbfHeader h = db::readDbfHeader(*f, tablePath(dir), f->size());
    for (std::uint32_t r = 1; r <= h.recordCount; r += 10)
        f->writeAt(h.headerLength + std::uint64_t(r - 1) * h.recordLength, "*", 1);
    return dir;
}

void BM_Pack(benchmark::State& state) {
    const auto n = static_cast<std::uint32_t>(state.range(0));
    std::uint32_t kept = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string dir = tableWithDeletions(n);
        state.ResumeTiming();
        kept = db::packTable(db::FileSystem::real(), tablePath(dir)).recordsAfter;
    }
    if (kept != n - (n + 9) / 10)
        state.SkipWithError("the pack kept the wrong number of entries");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * n);
}

// The peer: copying the same three files whole and syncing them.
void BM_CopyTableFilesPeer(benchmark::State& state) {
    const auto n = static_cast<std::uint32_t>(state.range(0));
    const std::string from = bench::cachedTable(n);
    const std::string to = scratchRoot() + "/copy";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(to);
        fs::create_directories(to);
        state.ResumeTiming();
        for (const auto& e : fs::directory_iterator(from)) {
            const fs::path target = fs::path(to) / e.path().filename();
            fs::copy_file(e.path(), target);
            const int fd = ::open(target.c_str(), O_RDONLY);
            ::fsync(fd);
            ::close(fd);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * n);
}

}  // namespace

BENCHMARK(BM_Pack)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CopyTableFilesPeer)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
