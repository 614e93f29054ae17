// ruva-bench-edit: Save of a new entry in the real main window (offscreen) on generated tables of
// 10k and 100k entries, and 1M when RUVA_BENCH_1M=1: the whole command (the uniqueness check, the
// post and the list refill), the refill alone and the post alone. Figures are for the machine
// they run on.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "Generate.h"
#include "PeerReport.h"
#include "SqlitePeer.h"
#include "app/Ruvar1.h"
#include "platform/data/Table.h"
#include "platform/ui/Application.h"
#include "store/EntryTable.h"

namespace {

namespace fs = std::filesystem;

bool want1M() {
    const char* v = std::getenv("RUVA_BENCH_1M");
    return v && std::strcmp(v, "1") == 0;
}

// A scratch copy of the cached table of n entries, on disk before any timing starts.
std::string copyOf(std::uint32_t n, const std::string& what) {
    const std::string dir =
        (fs::temp_directory_path() / ("ruva-bench-edit-" + what + "-" + std::to_string(n)))
            .string();
    fs::remove_all(dir);
    bench::copyTable(bench::cachedTable(n), dir);
    for (const auto& e : fs::directory_iterator(dir)) {
        int fd = ::open(e.path().c_str(), O_RDONLY);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
    }
    return dir;
}

// The main window started on a copy of the table of n entries, its description list filled.
struct Started {
    Started(std::uint32_t n, const std::string& what) : dir(copyOf(n, what)) {
        data::setStartupDirectory(dir);
        ui::Application::setErrorSink([this](const QString& m) { failure = m.toStdString(); });
        ui::setMessageBoxAnswerer([this](const QString& text, const QString&) {
            failure = "unexpected message: " + text.toStdString();
            return ui::MsgResult::Ok;
        });
        form = std::make_unique<TRuvaForm>();
        form->settingsPath = QString::fromStdString(dir + "/ruva.ini");
        form->exitProgram = [](int) {};
        ui::Application::guard([this] { form->FormCreate(); });
    }
    ~Started() {
        form.reset();
        ui::Application::setErrorSink(nullptr);
        ui::setMessageBoxAnswerer(nullptr);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // A new entry begun with New and typed in: a description no entry has, key words in small
    // letters.
    void typeNewEntry(std::uint64_t i) {
        ui::Application::guard([this] { form->NewButtonClick(); });
        data::Table& t = form->VelloTable;
        t.FieldByName(store::kDescriptionField).setText(QStringLiteral("bench entry %1").arg(i));
        t.FieldByName(QStringLiteral("Key1")).setText(QStringLiteral("bench"));
        t.FieldByName(QStringLiteral("Key2")).setText(QStringLiteral("key %1").arg(i));
        t.FieldByName(store::kTextField).setText(QStringLiteral("Typed in the bench.\r\n"));
    }

    std::string dir;
    std::unique_ptr<TRuvaForm> form;
    std::string failure;
};

void finish(benchmark::State& state, const Started& s) {
    rusage ru{};
    ::getrusage(RUSAGE_SELF, &ru);
    state.counters["maxrss_MB"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
    if (!s.failure.empty())
        state.SkipWithError(s.failure.c_str());
}

// The whole Save command: the check through the read-only table, the post, the browsing buttons
// and the refill of the description list.
void BM_SaveNewEntry(benchmark::State& state) {
    const auto n = static_cast<std::uint32_t>(state.range(0));
    Started s(n, "save");
    std::uint64_t i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.typeNewEntry(i++);
        state.ResumeTiming();
        ui::Application::guard([&] { s.form->SaveButtonClick(); });
    }
    if (s.form->DescriptionList->count() != static_cast<int>(n + i))
        s.failure = "the list does not hold every entry after the saves";
    finish(state, s);
}

// The post alone, as Save makes it: the key-word rule, the record, its text, the six index tags
// and the bound controls shown afresh.
void BM_PostNewEntry(benchmark::State& state) {
    const auto n = static_cast<std::uint32_t>(state.range(0));
    Started s(n, "post");
    data::Table& t = s.form->VelloTable;
    std::uint64_t i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.typeNewEntry(i++);
        state.ResumeTiming();
        t.Post();
    }
    if (t.RecordCount() != static_cast<int>(n + i))
        s.failure = "not every post was stored";
    finish(state, s);
}

// The refill alone, for comparison: what Save spends beyond its check and its post (nothing
// written since the last refill, so nothing to apply).
void BM_RefillDescriptionList(benchmark::State& state) {
    const auto n = static_cast<std::uint32_t>(state.range(0));
    Started s(n, "refill");
    for (auto _ : state) ui::Application::guard([&] { s.form->RefillDescriptionList(); });
    if (s.form->DescriptionList->count() != static_cast<int>(n))
        s.failure = "the list does not hold every entry";
    finish(state, s);
}

// The refill when another program wrote the table since the last one: every description is read
// again (the program writes the table's header back, as a tool that opens it for writing does).
void BM_RefillAfterAnotherProgramWrote(benchmark::State& state) {
    const auto n = static_cast<std::uint32_t>(state.range(0));
    Started s(n, "refill-foreign");
    const std::string dbf = s.dir + "/ruva_db.dbf";
    for (auto _ : state) {
        state.PauseTiming();
        fs::last_write_time(dbf, fs::last_write_time(dbf) + std::chrono::seconds(1));
        state.ResumeTiming();
        ui::Application::guard([&] { s.form->RefillDescriptionList(); });
    }
    if (s.form->DescriptionList->count() != static_cast<int>(n))
        s.failure = "the list does not hold every entry";
    finish(state, s);
}

// The peer of a full refill: every description, sorted, from SQLite's index.
void BM_SqliteSortedDescriptions(benchmark::State& state) {
    bench::SqlitePeer peer(static_cast<std::uint32_t>(state.range(0)));
    for (auto _ : state) peer.rows("SELECT descriptio FROM entries ORDER BY descriptio");
}

// The peer of Save: one INSERT committed (synced, as a Save is), then every description again in
// sorted order. The row goes again afterwards, outside the timing.
void BM_SqliteInsertCommitReselect(benchmark::State& state) {
    const auto n = static_cast<std::uint32_t>(state.range(0));
    bench::SqlitePeer peer(n);
    peer.exec("PRAGMA synchronous=FULL");
    std::uint64_t i = 0, rows = 0;
    for (auto _ : state) {
        const bench::Entry e = bench::entryAt(n + i++);
        const std::string d = e.description.toUtf8().toStdString();
        peer.exec("BEGIN");
        peer.rows("INSERT INTO entries(descriptio, text) VALUES(?1, 'typed text')", d);
        peer.exec("COMMIT");
        rows = peer.rows("SELECT descriptio FROM entries ORDER BY descriptio");
        state.PauseTiming();
        peer.exec("DELETE FROM entries WHERE rowid = (SELECT max(rowid) FROM entries)");
        state.ResumeTiming();
    }
    state.counters["rows"] = static_cast<double>(rows);
}

void sizes(benchmark::internal::Benchmark* b, int iterations) {
    b->Arg(10000)->Arg(100000);
    if (want1M())
        b->Arg(1000000);
    b->Unit(benchmark::kMillisecond)
        ->Iterations(iterations)
        ->ComputeStatistics("min", bench::minimumOf);
}

BENCHMARK(BM_SaveNewEntry)->Apply([](auto* b) { sizes(b, 5); });
BENCHMARK(BM_RefillDescriptionList)->Apply([](auto* b) { sizes(b, 5); });
BENCHMARK(BM_SqliteInsertCommitReselect)->Apply([](auto* b) { sizes(b, 5); });
BENCHMARK(BM_RefillAfterAnotherProgramWrote)->Apply([](auto* b) { sizes(b, 3); });
BENCHMARK(BM_SqliteSortedDescriptions)->Apply([](auto* b) { sizes(b, 3); });
BENCHMARK(BM_PostNewEntry)->Apply([](auto* b) {
    sizes(b, 200);
    b->Unit(benchmark::kMicrosecond);
});

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ui::Application::setTitle(QStringLiteral("Ruva 3.0"));
    benchmark::Initialize(&argc, argv);
    bench::runWithPeers({
        {"Save of a new entry, list refill included", "BM_SaveNewEntry",
         "BM_SqliteInsertCommitReselect"},
        {"refill after another program wrote", "BM_RefillAfterAnotherProgramWrote",
         "BM_SqliteSortedDescriptions"},
    });
    return 0;
}
