// What showing progress costs at open: the table opened with its index to rebuild, or to check
// against the records (another program wrote since), with nobody listening (the peer), with a
// bare listener, and with the real progress window (offscreen) shown from the first report.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <utime.h>

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "Generate.h"
#include "app/OpenProgress.h"
#include "platform/data/Table.h"
#include "platform/dbase/Progress.h"
#include "platform/ui/Application.h"
#include "store/EntryTable.h"

namespace {

enum class Work { Rebuild = 0, Check = 1 };
enum class Listener { None = 0, Hook = 1, Window = 2 };

// Makes the open do the work: no index, or a table whose time no longer fits the index's note.
void prepare(const std::string& dir, Work work) {
    if (work == Work::Rebuild) {
        std::filesystem::remove(dir + "/ruva_db.mdx");
        return;
    }
    const std::string dbf = dir + "/ruva_db.dbf";
    struct stat st {};
    ::stat(dbf.c_str(), &st);
    utimbuf times{st.st_atime, st.st_mtime + 10};
    ::utime(dbf.c_str(), &times);
}

void BM_OpenWithProgress(benchmark::State& state) {
    const auto n = static_cast<std::uint32_t>(state.range(0));
    const auto work = static_cast<Work>(state.range(1));
    const auto listener = static_cast<Listener>(state.range(2));
    const std::string cached = bench::cachedTable(n);
    const std::string dir = std::filesystem::temp_directory_path().string() +
                            "/ruva-bench-progress-" + std::to_string(n);
    std::uint64_t reports = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(dir);
        bench::copyTable(cached, dir);
        prepare(dir, work);
        state.ResumeTiming();
        std::unique_ptr<db::ProgressScope> hook;
        std::unique_ptr<app::OpenProgress> window;
        if (listener == Listener::Hook)
            hook = std::make_unique<db::ProgressScope>(
                [&](db::Work, std::uint64_t, std::uint64_t) { ++reports; });
        if (listener == Listener::Window)
            window = std::make_unique<app::OpenProgress>(QStringLiteral("RUVA_DB.DBF"),
                                                         std::chrono::milliseconds(0));
        data::Table t;
        store::configureEntryTable(t);
        t.setDirectory(dir);
        t.Open();
        benchmark::DoNotOptimize(t.RecordCount());
    }
    state.counters["reports"] = static_cast<double>(reports) / state.iterations();
    std::filesystem::remove_all(dir);
}

void cases(benchmark::internal::Benchmark* b) {
    std::vector<std::int64_t> sizes{10000, 100000};
    if (std::getenv("RUVA_BENCH_1M"))
        sizes.push_back(1000000);
    for (std::int64_t n : sizes)
        for (int work : {0, 1})
            for (int listener : {0, 1, 2}) b->Args({n, work, listener});
    b->ArgNames({"entries", "check", "listener"})->Unit(benchmark::kMillisecond)->Iterations(3);
}

BENCHMARK(BM_OpenWithProgress)->Apply(cases);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ui::Application::setTitle(QStringLiteral("Ruva 3.0"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
