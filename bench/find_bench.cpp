// Finding on generated tables of 10k and 100k entries, and 1M when RUVA_BENCH_1M=1: a quick-find
// keystroke in the real main window (offscreen), the search dialog's description and key-word
// phases beside SQLite's indexed lookups, and its text phase beside grep over the memo file, each
// pair timed in the same run. Links the widgets, styled as the program is
// (RUVA_BENCH_PLAIN_STYLE=1: the platform's style without the kept line-edit panels).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFont>
#include <QLineEdit>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Generate.h"
#include "SqlitePeer.h"
#include "app/Ruvar1.h"
#include "find/QuickFind.h"
#include "find/Search.h"
#include "platform/data/Table.h"
#include "platform/ui/Application.h"
#include "platform/ui/ListBox.h"
#include "platform/ui/PanelCache.h"
#include "store/EntryTable.h"

namespace {

namespace fs = std::filesystem;

bool want1M() {
    const char* v = std::getenv("RUVA_BENCH_1M");
    return v && std::strcmp(v, "1") == 0;
}

double maxRssMB() {
    rusage ru{};
    ::getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_maxrss) / 1024.0;
}

struct SearchSetup {
    std::unique_ptr<data::Table> browsing;
    std::unique_ptr<TSearchForm> form;
    std::string dir;
};

// The windows of this run, closed before the application object goes.
std::map<std::uint32_t, std::unique_ptr<TRuvaForm>> windows;
std::map<std::uint32_t, SearchSetup> setups;

// Where this process keeps its copy of the table of n entries: a run's own, so that two runs at
// once (another user's, another worktree's) never delete or overwrite each other's tables.
fs::path copyDir(std::uint32_t n) {
    return fs::temp_directory_path() /
           ("ruva-bench-find-" + std::to_string(::getpid()) + "-" + std::to_string(n));
}

// A copy of the cached table of n entries for this run (opening may write to a table).
std::string tableCopy(std::uint32_t n) {
    static std::map<std::uint32_t, std::string> copies;
    if (auto it = copies.find(n); it != copies.end())
        return it->second;
    const std::string dir = copyDir(n).string();
    fs::remove_all(dir);
    bench::copyTable(bench::cachedTable(n), dir);
    // The copy's gigabyte at 1M is written out before any clock starts: a keystroke that reads
    // a page from the disk while the disk is busy writing waits for it (a stall of 0.4-1.4 s,
    // on one voluntary switch and a millisecond of the thread's time), which times the disk's
    // backlog and not the program.
    for (const auto& e : fs::directory_iterator(dir)) {
        const int fd = ::open(e.path().c_str(), O_RDONLY);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
    }
    return copies[n] = dir;
}

void removeCopies() {
    setups.clear();
    windows.clear();
    for (std::uint32_t n : {10000u, 100000u, 1000000u}) {
        std::error_code ec;
        fs::remove_all(copyDir(n), ec);
    }
}

// The real main window over the table of n entries, started once per size.
TRuvaForm& mainWindow(std::uint32_t n) {
    if (auto it = windows.find(n); it != windows.end())
        return *it->second;
    const std::string dir = tableCopy(n);
    data::setStartupDirectory(dir);
    auto form = std::make_unique<TRuvaForm>();
    form->settingsPath = QString::fromStdString(dir + "/ruva.ini");
    form->exitProgram = [](int) {};
    ui::Application::guard([&] { form->FormCreate(); });
    return *(windows[n] = std::move(form));
}

constexpr int kKeystrokesTimed = 3000;

// What the process went through during one keystroke: a stall with involuntary switches is the
// machine's load (another process had the core), with major faults a read from the disk, with
// voluntary switches a wait (a lock, a read), with neither work of our own.
struct ProcessUse {
    double cpuMs = 0;
    long minorFaults = 0, majorFaults = 0, voluntary = 0, involuntary = 0;
};

ProcessUse processUse() {
    rusage ru{};
    ::getrusage(RUSAGE_THREAD, &ru);
    timespec cpu{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    return {cpu.tv_sec * 1e3 + cpu.tv_nsec / 1e6, ru.ru_minflt, ru.ru_majflt, ru.ru_nvcsw,
            ru.ru_nivcsw};
}

struct Slowest {
    double ms = -1;
    std::size_t at = 0;
    QString text;
    ProcessUse use;

    void offer(double t, std::size_t i, const QString& typed, const ProcessUse& a,
               const ProcessUse& b) {
        if (t <= ms)
            return;
        ms = t;
        at = i;
        text = typed;
        use = {b.cpuMs - a.cpuMs, b.minorFaults - a.minorFaults, b.majorFaults - a.majorFaults,
               b.voluntary - a.voluntary, b.involuntary - a.involuntary};
    }
    void print(const std::string& name) const {
        double load[3] = {};
        ::getloadavg(load, 3);
        std::fprintf(stderr,
                     "%s: slowest keystroke %.2f ms, #%zu \"%s\": thread cpu %.2f ms, faults "
                     "%ld minor %ld major, switches %ld voluntary %ld involuntary; load %.1f\n",
                     name.c_str(), ms, at, text.toUtf8().constData(), use.cpuMs, use.minorFaults,
                     use.majorFaults, use.voluntary, use.involuntary, load[0]);
    }
};

// What a user types: the start of a description, a key at a time, then the box cleared; now and
// then a text that begins no description.
std::vector<QString> keystrokes(std::uint32_t n) {
    std::mt19937_64 rng(4711);
    std::vector<QString> out;
    for (int word = 0; word < 400; ++word) {
        QString d = bench::entryAt(rng() % n, false).description;
        if (word % 10 == 9)
            d = QStringLiteral("zzq no such entry");
        const int len = std::min<int>(static_cast<int>(d.size()), 14);
        for (int i = 1; i <= len; ++i) out.push_back(d.left(i));
        out.push_back(QString());
    }
    return out;
}

// ---- quick find --------------------------------------------------------------------------

void quickFind(benchmark::State& state, bool withRepaint) {
    const auto n = static_cast<std::uint32_t>(state.range(0));
    TRuvaForm& w = mainWindow(n);
    if (w.DescriptionList->count() != static_cast<int>(n)) {
        state.SkipWithError("the description list does not hold every entry");
        return;
    }
    const std::vector<QString> keys = keystrokes(n);
    // What earlier runs left to paint is painted before the clock starts.
    ui::Application::ProcessMessages();
    std::size_t i = 0;
    std::vector<double> ms;
    Slowest slowest;
    for (auto _ : state) {
        const ProcessUse before = processUse();
        const auto t0 = std::chrono::steady_clock::now();
        w.QuickFindBox->setText(keys[i % keys.size()]);  // runs QuickFindBoxChange
        if (withRepaint)
            ui::Application::ProcessMessages();
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count());
        slowest.offer(ms.back(), i, keys[i % keys.size()], before, processUse());
        ++i;
    }
    slowest.print((withRepaint ? "keystroke and repaint at " : "keystroke at ") +
                  std::to_string(state.range(0)));
    std::sort(ms.begin(), ms.end());
    state.counters["p99_ms"] = ms[ms.size() * 99 / 100];
    state.counters["p999_ms"] = ms[ms.size() * 999 / 1000];
    state.counters["worst_ms"] = ms.back();
    state.counters["maxrss_MB"] = maxRssMB();
}

void BM_QuickFindKeystroke(benchmark::State& state) {
    quickFind(state, false);
}
void BM_QuickFindKeystrokeAndRepaint(benchmark::State& state) {
    quickFind(state, true);
}

// The plain pass over the whole list, which the sorted-run search stands in for.
void BM_PrefixPlainPass(benchmark::State& state) {
    const auto n = static_cast<std::uint32_t>(state.range(0));
    TRuvaForm& w = mainWindow(n);
    const auto* model = qobject_cast<const ui::ListModel*>(w.DescriptionList->model());
    const std::vector<QString> keys = keystrokes(n);
    std::size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(find::firstPrefixMatchScan(model->items, keys[i++ % keys.size()]));
}

// ---- the search dialog -------------------------------------------------------------------

SearchSetup& searchDialog(std::uint32_t n) {
    if (auto it = setups.find(n); it != setups.end())
        return it->second;
    SearchSetup& s = setups[n];
    s.dir = tableCopy(n);
    // As in the program, the browsing table stays open the whole time.
    s.browsing = std::make_unique<data::Table>();
    store::configureEntryTable(*s.browsing);
    s.browsing->setDirectory(s.dir);
    s.browsing->Open();
    s.form = std::make_unique<TSearchForm>(*s.browsing, nullptr);
    s.form->show();
    return s;
}

// Terms: a description of one entry, a surname that some key words hold, and the commonest key
// word of the generated tables.
QString phaseTerm(std::uint32_t n, int which) {
    switch (which) {
        case 0:
            return bench::entryAt(n / 3, false).description.toLower();
        case 1:
            return QStringLiteral("schulz");
        default:
            return QStringLiteral("phone");
    }
}

// The fastest and the middle of a set of timings, in milliseconds.
struct Spread {
    double min = 0, median = 0;
};
Spread spreadOf(std::vector<double> ms) {
    if (ms.empty())
        return {};
    std::sort(ms.begin(), ms.end());
    return {ms.front(), ms[ms.size() / 2]};
}

template <class F>
double millisecondsOf(F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The description and key-word phases beside their peer from the same run: SQLite's six
// indexed lookups and their union over the same entries.
void BM_KeyWordPhasesBesideSqlite(benchmark::State& state) {
    const auto n = static_cast<std::uint32_t>(state.range(0));
    const QString term = phaseTerm(n, static_cast<int>(state.range(1)));
    SearchSetup& s = searchDialog(n);
    data::setStartupDirectory(s.dir);
    TSearchForm& f = *s.form;
    f.IncludeTextCheck->setChecked(false);
    f.SearchForBox->setText(term);
    std::vector<double> ours;
    for (auto _ : state)
        ours.push_back(
            millisecondsOf([&] { ui::Application::guard([&] { f.SearchButtonClick(); }); }));
    bench::SqlitePeer peer(n);
    const std::string upper = store::upperAsciiLetters(term).toUtf8().toStdString();
    std::uint64_t rows = 0;
    std::vector<double> theirs;
    for (std::size_t i = 0; i < std::max<std::size_t>(ours.size(), 3); ++i)
        theirs.push_back(millisecondsOf([&] {
            rows = peer.rows(
                "SELECT descriptio FROM entries WHERE descriptio = ?1 UNION "
                "SELECT descriptio FROM entries WHERE key1 = ?1 UNION "
                "SELECT descriptio FROM entries WHERE key2 = ?1 UNION "
                "SELECT descriptio FROM entries WHERE key3 = ?1 UNION "
                "SELECT descriptio FROM entries WHERE key4 = ?1 UNION "
                "SELECT descriptio FROM entries WHERE key5 = ?1",
                upper);
        }));
    const Spread a = spreadOf(ours), b = spreadOf(theirs);
    state.SetLabel(term.toStdString());
    state.counters["matches"] = f.MatchList->count();
    state.counters["sqlite_rows"] = static_cast<double>(rows);
    state.counters["ruva_min_ms"] = a.min;
    state.counters["ruva_median_ms"] = a.median;
    state.counters["sqlite_min_ms"] = b.min;
    state.counters["sqlite_median_ms"] = b.median;
    state.counters["sqlite_vs_ruva"] = b.median / a.median;  // above 1: ahead of SQLite
    state.counters["maxrss_MB"] = maxRssMB();
}

// grep's times over a file already in the page cache (the first run only warms the cache).
std::vector<double> grepMilliseconds(const std::string& file, const QString& term, long* count) {
    const std::string cmd = "grep -c -F -i -- '" + term.toStdString() + "' '" + file + "'";
    std::vector<double> out;
    for (int run = 0; run < 6; ++run) {
        char buf[64] = {};
        const double ms = millisecondsOf([&] {
            if (FILE* p = ::popen(cmd.c_str(), "r")) {
                std::fgets(buf, sizeof buf, p);
                ::pclose(p);
            }
        });
        if (run > 0)
            out.push_back(ms);
        *count = std::atol(buf);
    }
    return out;
}

// The text phase beside grep -F -i -c over the memo file, timed in the same run.
void BM_TextPhaseBesideGrep(benchmark::State& state) {
    const auto n = static_cast<std::uint32_t>(state.range(0));
    const QString term =
        state.range(1) == 0 ? QStringLiteral("nginx") : QStringLiteral("qx7-nowhere");
    SearchSetup& s = searchDialog(n);
    data::setStartupDirectory(s.dir);
    TSearchForm& f = *s.form;
    f.IncludeTextCheck->setChecked(true);
    f.SearchForBox->setText(term);
    std::vector<double> ours;
    for (auto _ : state)
        ours.push_back(
            millisecondsOf([&] { ui::Application::guard([&] { f.SearchButtonClick(); }); }));
    const std::string memo = s.dir + "/ruva_db.dbt";
    const double mb = static_cast<double>(fs::file_size(memo)) / 1e6;
    long grepCount = 0;
    const Spread a = spreadOf(ours), g = spreadOf(grepMilliseconds(memo, term, &grepCount));
    state.SetLabel(term.toStdString());
    state.counters["matches"] = f.MatchList->count();
    state.counters["grep_lines"] = static_cast<double>(grepCount);
    state.counters["ruva_min_ms"] = a.min;
    state.counters["ruva_median_ms"] = a.median;
    state.counters["grep_min_ms"] = g.min;
    state.counters["grep_median_ms"] = g.median;
    state.counters["ruva_MBps"] = mb / (a.median / 1000);
    state.counters["grep_MBps"] = mb / (g.median / 1000);
    state.counters["ruva_vs_grep"] = g.median / a.median;  // the throughput ratio
    state.counters["maxrss_MB"] = maxRssMB();
}

void registerAll() {
    std::vector<std::int64_t> sizes{10000, 100000};
    if (want1M())
        sizes.push_back(1000000);
    for (auto n : sizes) {
        // As many keystrokes in every run, so that the worst of one run compares with another's.
        benchmark::RegisterBenchmark("BM_QuickFindKeystroke", BM_QuickFindKeystroke)
            ->Arg(n)
            ->Unit(benchmark::kMicrosecond)
            ->Iterations(kKeystrokesTimed);
        benchmark::RegisterBenchmark("BM_QuickFindKeystrokeAndRepaint",
                                     BM_QuickFindKeystrokeAndRepaint)
            ->Arg(n)
            ->Unit(benchmark::kMicrosecond)
            ->Iterations(kKeystrokesTimed);
        benchmark::RegisterBenchmark("BM_PrefixPlainPass", BM_PrefixPlainPass)
            ->Arg(n)
            ->Unit(benchmark::kMicrosecond);
    }
    for (auto n : sizes)
        for (int term : {0, 1, 2})
            benchmark::RegisterBenchmark("BM_KeyWordPhasesBesideSqlite",
                                         BM_KeyWordPhasesBesideSqlite)
                ->Args({n, term})
                ->Unit(benchmark::kMillisecond)
                ->Iterations(9);
    for (auto n : sizes)
        for (int term : {0, 1})
            benchmark::RegisterBenchmark("BM_TextPhaseBesideGrep", BM_TextPhaseBesideGrep)
                ->Args({n, term})
                ->Unit(benchmark::kMillisecond)
                ->Iterations(n >= 1000000 ? 5 : 9);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The style and fonts of the program (its main routine sets them up the same way).
    if (!std::getenv("RUVA_BENCH_PLAIN_STYLE"))
        QApplication::setStyle(new ui::PanelCacheStyle);
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
    ui::Application::setTitle(QStringLiteral("Ruva 3.0"));
    ui::Application::setErrorSink(
        [](const QString& m) { std::fprintf(stderr, "ruva-bench-find: %s\n", qPrintable(m)); });
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    try {
        registerAll();
        benchmark::RunSpecifiedBenchmarks();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ruva-bench-find: %s\n", e.what());
        removeCopies();
        return 1;
    }
    benchmark::Shutdown();
    removeCopies();
    return 0;
}
