// Start-up of the main window to a filled description list, on generated tables. This one
// builds the real window (offscreen), so unlike the engine benchmarks it links the widgets.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "Generate.h"
#include "PeerReport.h"
#include "SqlitePeer.h"
#include "app/Ruvar1.h"
#include "platform/data/Table.h"
#include "platform/ui/Application.h"

namespace {

// What the first start finds beside the table.
enum class IndexState {
    Current,   // the index's note names this very table file: no check
    Stale,     // the table file was touched since (another tool opened it for writing): checked
    OutOfStep  // another tool changed a record behind the index's back: checked, then rebuilt
};

// Changes the last record's description in the table file itself, as a program that does not
// keep the production index would, and keeps the file's time.
void changeBehindTheIndex(const std::string& dir) {
    const std::string path = dir + "/ruva_db.dbf";
    const auto time = std::filesystem::last_write_time(path);
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    unsigned char h[12] = {};
    if (!f || std::fread(h, 1, sizeof h, f) != sizeof h) {
        if (f)
            std::fclose(f);
        return;
    }
    const std::uint32_t count = h[4] | (h[5] << 8) | (h[6] << 16) | (std::uint32_t(h[7]) << 24);
    const std::uint32_t headerLength = h[8] | (h[9] << 8), recordLength = h[10] | (h[11] << 8);
    std::fseek(f, long(headerLength + std::uint64_t(count - 1) * recordLength + 1), SEEK_SET);
    std::fputs("ZZ changed by another program", f);
    std::fclose(f);
    std::filesystem::last_write_time(path, time + std::chrono::seconds(5));
}

// Brings the copied files to the disk, so that no start waits for the copy's writeback when it
// syncs a file (a user's table was not copied a moment before).
void syncFiles(const std::string& dir) {
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const int fd = ::open(e.path().c_str(), O_RDONLY);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
    }
}

// A figure of this process's status in MB: VmHWM, the resident peak since the last reset (the
// kernel's own high-water mark), or VmRSS, the resident size now.
double statusMB(const char* field) {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    char line[256];
    double mb = 0;
    const std::size_t len = std::strlen(field);
    while (f && std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, len) == 0 && line[len] == ':')
            mb = std::atof(line + len + 1) / 1024.0;
    if (f)
        std::fclose(f);
    return mb;
}
void resetPeakResident() {
    if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

void startUp(benchmark::State& state, IndexState index) {
    const auto n = static_cast<std::uint32_t>(state.range(0));
    const std::string cached = bench::cachedTable(n);
    const std::string dir = bench::scratchRoot() + "/start-" + std::to_string(n);
    data::setStartupDirectory(dir);
    int items = 0;
    auto prepare = [&] {
        std::filesystem::remove_all(dir);
        bench::copyTable(cached, dir);
        const std::string table = dir + "/ruva_db.dbf";
        if (index == IndexState::Stale)
            std::filesystem::last_write_time(
                table, std::filesystem::last_write_time(table) + std::chrono::seconds(5));
        else if (index == IndexState::OutOfStep)
            changeBehindTheIndex(dir);
        syncFiles(dir);
    };
    prepare();
    double firstPeak = 0, firstBase = 0;
    for (auto _ : state) {
        if (firstPeak == 0) {
            resetPeakResident();
            firstBase = statusMB("VmRSS");
        }
        auto form = std::make_unique<TRuvaForm>();
        form->settingsPath = QString::fromStdString(dir + "/ruva.ini");
        form->exitProgram = [](int) {};
        ui::Application::guard([&] { form->FormCreate(); });
        items = form->DescriptionList->count();
        state.PauseTiming();
        if (firstPeak == 0)
            firstPeak = statusMB("VmHWM");  // tearing the window down is not part of starting up
        form.reset();
        if (index != IndexState::Current)
            prepare();  // every start finds the index as the first did
        state.ResumeTiming();
    }
    if (items != static_cast<int>(n))
        state.SkipWithError("the list does not hold every entry");
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    state.counters["maxrss_MB"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
    // The first start's own peak: the process as it stood before it, and the start on top.
    state.counters["start_peak_MB"] = firstPeak;
    // What the first start itself added to the process at its peak, whatever ran before it here.
    state.counters["start_rise_MB"] = firstPeak - firstBase;
    std::filesystem::remove_all(dir);
}

void BM_StartUpToFilledList(benchmark::State& state) {
    startUp(state, IndexState::Current);
}
void BM_FirstStartIndexStale(benchmark::State& state) {
    startUp(state, IndexState::Stale);
}
void BM_FirstStartIndexOutOfStep(benchmark::State& state) {
    startUp(state, IndexState::OutOfStep);
}

// The peer of a start with a current index: every description, sorted, from SQLite's index.
void BM_SqliteSortedDescriptions(benchmark::State& state) {
    bench::SqlitePeer peer(static_cast<std::uint32_t>(state.range(0)));
    std::uint64_t rows = 0;
    for (auto _ : state) rows = peer.rows("SELECT descriptio FROM entries ORDER BY descriptio");
    state.counters["rows"] = static_cast<double>(rows);
}

// The peer of a first start on an index out of step: SQLite rebuilding its six indexes.
void BM_SqliteReindex(benchmark::State& state) {
    bench::SqlitePeer peer(static_cast<std::uint32_t>(state.range(0)));
    for (auto _ : state) peer.exec("REINDEX entries");
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Arg(10000)->Arg(100000);
    if (std::getenv("RUVA_BENCH_1M"))
        b->Arg(1000000);
    b->Unit(benchmark::kMillisecond)->Iterations(3)->ComputeStatistics("min", bench::minimumOf);
}

BENCHMARK(BM_StartUpToFilledList)->Apply(sizes);
BENCHMARK(BM_FirstStartIndexStale)->Apply(sizes);
BENCHMARK(BM_FirstStartIndexOutOfStep)->Apply(sizes);
BENCHMARK(BM_SqliteSortedDescriptions)->Apply(sizes);
BENCHMARK(BM_SqliteReindex)->Apply(sizes);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ui::Application::setTitle(QStringLiteral("Ruva 3.0"));
    benchmark::Initialize(&argc, argv);
    bench::runWithPeers({
        {"start-up to the filled list, index current", "BM_StartUpToFilledList",
         "BM_SqliteSortedDescriptions"},
        {"first start, index stale (checked)", "BM_FirstStartIndexStale", "BM_SqliteReindex"},
        {"first start, index out of step (rebuilt)", "BM_FirstStartIndexOutOfStep",
         "BM_SqliteReindex"},
    });
    return 0;
}
