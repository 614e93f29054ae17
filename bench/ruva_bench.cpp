// ruva-bench: the entry table's everyday operations on generated tables of 10k and 100k entries,
// and 1M when RUVA_BENCH_1M=1. Figures are for the machine they run on.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Generate.h"
#include "platform/core/Error.h"
#include "platform/data/Table.h"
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
    return static_cast<double>(ru.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB on Linux
}

int openFileCount() {
    int n = 0;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        (void)e;
        ++n;
    }
    return n;
}

// The cached table of n entries. A missing one is generated in a child process, so that the
// generator's memory never shows in the peak that these benchmarks report.
std::string table(std::uint32_t n, bool withAttachments = true) {
    const std::string dir = bench::cacheDir(n, withAttachments);
    if (bench::looksComplete(dir, n, withAttachments))
        return dir;
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        int rc = 0;
        try {
            bench::cachedTable(n, withAttachments);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "generating %u entries failed: %s\n", n, e.what());
            rc = 1;
        }
        std::fflush(nullptr);
        ::_exit(rc);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0 || !bench::looksComplete(dir, n, withAttachments))
        throw plat::Error("the table of " + std::to_string(n) + " entries could not be generated");
    return dir;
}

// A copy of the cached table of n entries that the writing benchmarks may change; made once per
// run (its modification times kept, so it opens as quickly as the original).
std::string editableTable(std::uint32_t n) {
    static std::map<std::uint32_t, std::string> copies;
    if (auto it = copies.find(n); it != copies.end())
        return it->second;
    const std::string dir =
        (fs::path(bench::scratchRoot()) / ("edit-" + std::to_string(n))).string();
    bench::copyTable(table(n), dir);
    // On disk before any timing starts, so that writing the copy back does not slow the posts.
    for (const auto& e : fs::directory_iterator(dir)) {
        int fd = ::open(e.path().c_str(), O_RDONLY);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
    }
    return copies[n] = dir;
}

void openEntryTable(data::Table& t, const std::string& dir, bool withRule) {
    store::configureEntryTable(t);
    t.setDirectory(dir);
    if (withRule)
        t.BeforePost = store::VelloTableBeforePost;
    t.Open();
}

std::vector<bench::Entry> entries(std::uint64_t from, std::size_t count, bool withText) {
    std::vector<bench::Entry> v;
    v.reserve(count);
    for (std::size_t i = 0; i < count; ++i) v.push_back(bench::entryAt(from + i, withText));
    return v;
}

// How many changes each writing benchmark has made to the table of n entries so far in this run.
// Google Benchmark calls a benchmark several times; counting on across the calls makes every
// post a real change (a description the record has not had before) and every append a new entry.
std::uint64_t& changesSoFar(const char* what, std::uint32_t n) {
    static std::map<std::pair<std::string, std::uint32_t>, std::uint64_t> counts;
    return counts[{what, n}];
}

void finish(benchmark::State& state) {
    state.counters["maxrss_MB"] = maxRssMB();
}

// ---- the benchmarks ----------------------------------------------------------------------

// Open and close the entry table. Every iteration opens the files afresh: the engine shares a
// table only while some table object holds it, and the check below proves none does.
void BM_Open(benchmark::State& state) {
    const auto n = static_cast<std::uint32_t>(state.range(0));
    const std::string dir = table(n);
    data::Table t;
    const int before = openFileCount();
    openEntryTable(t, dir, false);
    const int open = openFileCount();
    t.Close();
    if (open < before + 3 || openFileCount() != before) {
        state.SkipWithError("closing the table object did not close the table's files");
        return;
    }
    for (auto _ : state) {
        t.Open();
        t.Close();
    }
    finish(state);
}

// The first open after another program (or a restructuring) changed the table file: the index's
// note of the table version no longer matches, so the open checks every tag against the records.
void BM_OpenUncertainIndex(benchmark::State& state) {
    const auto n = static_cast<std::uint32_t>(state.range(0));
    const std::string dir = editableTable(n);
    const fs::path dbf = fs::path(dir) / store::kTableName.toLower().toStdString();
    data::Table t;
    for (auto _ : state) {
        state.PauseTiming();
        fs::last_write_time(dbf, fs::file_time_type::clock::now());
        state.ResumeTiming();
        openEntryTable(t, dir, false);
        t.Close();
    }
    finish(state);
}

// Every description, as the list refill reads them: in natural order, and in description order
// (the order of the read-only table once a save has set its index).
void walk(benchmark::State& state, const QString& indexName) {
    const auto n = static_cast<std::uint32_t>(state.range(0));
    data::Table t;
    t.setIndexName(indexName);
    openEntryTable(t, table(n), false);
    std::uint32_t seen = 0;
    for (auto _ : state) {
        seen = 0;
        for (t.First(); !t.Eof(); t.Next()) {
            QString d = t.FieldByName(store::kDescriptionField).Text();
            benchmark::DoNotOptimize(d);
            ++seen;
        }
    }
    if (seen != n)
        state.SkipWithError("the walk did not visit every entry");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * n);
    finish(state);
}

void BM_Walk(benchmark::State& state) {
    walk(state, QString());
}
void BM_WalkByDescription(benchmark::State& state) {
    walk(state, store::kDescriptionIndex);
}

// FindKey on the description index with descriptions that are in the table, picked at random.
void BM_FindKey(benchmark::State& state) {
    const auto n = static_cast<std::uint32_t>(state.range(0));
    data::Table t;
    t.setIndexName(store::kDescriptionIndex);
    openEntryTable(t, table(n), false);
    std::mt19937_64 rng(4711);
    std::vector<QString> keys(16384);
    for (auto& k : keys) k = bench::entryAt(rng() % n, false).description;
    std::size_t i = 0, misses = 0;
    for (auto _ : state) {
        if (!t.FindKey(keys[i++ % keys.size()]))
            ++misses;
    }
    state.counters["misses"] = static_cast<double>(misses);
    if (misses)
        state.SkipWithError("FindKey missed descriptions that are in the table");
    finish(state);
}

// Change an entry's description and second key word and post it: the record, the key-word rule
// and two of the six tags. The step to the next entry is part of each iteration (it is small).
void BM_Post(benchmark::State& state) {
    const auto n = static_cast<std::uint32_t>(state.range(0));
    data::Table t;
    openEntryTable(t, editableTable(n), true);
    // Descriptions and key words that no entry of the table has had yet.
    struct Change {
        QString description, key2;
    };
    static std::map<std::uint32_t, std::vector<Change>> pools;
    auto& fresh = pools[n];
    if (fresh.empty()) {
        for (const auto& e : entries(std::uint64_t(n) + 1000000000ull, 16384, false))
            fresh.push_back(
                {e.description, e.keys[1].isEmpty() ? QStringLiteral("changed") : e.keys[1]});
    }
    std::uint64_t& done = changesSoFar("post", n);
    // Go on where the last call stopped, so records are changed in turn.
    std::uint32_t skip = static_cast<std::uint32_t>(done % n);
    for (std::uint32_t k = 0; k < skip && !t.Eof(); ++k) t.Next();
    data::Field& descr = t.FieldByName(store::kDescriptionField);
    data::Field& key2 = t.FieldByName(QStringLiteral("Key2"));
    for (auto _ : state) {
        const Change& c = fresh[done++ % fresh.size()];
        t.Edit();
        descr.setText(c.description);
        key2.setText(c.key2);
        t.Post();
        t.Next();
        if (t.Eof())
            t.First();
    }
    finish(state);
}

// Append a new entry with its text: the record, the memo blob and all six tags.
void BM_Append(benchmark::State& state) {
    const auto n = static_cast<std::uint32_t>(state.range(0));
    data::Table t;
    openEntryTable(t, editableTable(n), true);
    static std::map<std::uint32_t, std::vector<bench::Entry>> pools;
    auto& fresh = pools[n];
    if (fresh.empty())
        fresh = entries(std::uint64_t(n) + 2000000000ull, 4096, true);
    std::uint64_t& done = changesSoFar("append", n);
    data::Field& descr = t.FieldByName(store::kDescriptionField);
    data::Field* keys[5];
    for (int k = 0; k < 5; ++k) keys[k] = &t.FieldByName(store::keyField(k + 1));
    data::Field& text = t.FieldByName(store::kTextField);
    for (auto _ : state) {
        const bench::Entry& e = fresh[done++ % fresh.size()];
        t.Insert();
        descr.setText(e.description);
        for (int k = 0; k < 5; ++k) keys[k]->setText(e.keys[k]);
        text.setText(e.text);
        t.Post();
    }
    finish(state);
}

// ALTER TABLE ... ADD SOUND on a table made without SOUND and PICTURE; a fresh copy of it is
// made before each statement, outside the timed part.
void BM_AlterAddSound(benchmark::State& state) {
    const auto n = static_cast<std::uint32_t>(state.range(0));
    const std::string src = table(n, false);
    const std::string dir =
        (fs::path(bench::scratchRoot()) / ("alter-" + std::to_string(n))).string();
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(dir);
        bench::copyTable(src, dir);
        data::Query q;
        q.setDirectory(dir);
        q.SQL = store::CreateSound();
        state.ResumeTiming();
        q.ExecSQL();
    }
    fs::remove_all(dir);
    finish(state);
}

// What the program's first start does on a table without SOUND and PICTURE: both statements,
// then the open (which finds the index's note out of date and checks the index).
void BM_AlterBothThenOpen(benchmark::State& state) {
    const auto n = static_cast<std::uint32_t>(state.range(0));
    const std::string src = table(n, false);
    const std::string dir =
        (fs::path(bench::scratchRoot()) / ("alter2-" + std::to_string(n))).string();
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(dir);
        bench::copyTable(src, dir);
        state.ResumeTiming();
        for (const QStringList& sql : {store::CreateSound(), store::CreatePicture()}) {
            data::Query q;
            q.setDirectory(dir);
            q.SQL = sql;
            q.ExecSQL();
        }
        data::Table t;
        openEntryTable(t, dir, false);
    }
    fs::remove_all(dir);
    finish(state);
}

void registerAll() {
    std::vector<std::int64_t> sizes{10000, 100000};
    if (want1M())
        sizes.push_back(1000000);
    auto each = [&](benchmark::internal::Benchmark* b) {
        for (auto n : sizes) b->Arg(n);
        return b;
    };
    each(benchmark::RegisterBenchmark("BM_Open", BM_Open))->Unit(benchmark::kMicrosecond);
    each(benchmark::RegisterBenchmark("BM_Walk", BM_Walk))->Unit(benchmark::kMillisecond);
    each(benchmark::RegisterBenchmark("BM_WalkByDescription", BM_WalkByDescription))
        ->Unit(benchmark::kMillisecond);
    each(benchmark::RegisterBenchmark("BM_FindKey", BM_FindKey))->Unit(benchmark::kMicrosecond);
    each(benchmark::RegisterBenchmark("BM_Post", BM_Post))->Unit(benchmark::kMicrosecond);
    each(benchmark::RegisterBenchmark("BM_Append", BM_Append))->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_AlterAddSound", BM_AlterAddSound)
        ->Arg(100000)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_AlterBothThenOpen", BM_AlterBothThenOpen)
        ->Arg(100000)
        ->Unit(benchmark::kMillisecond);
    // Last: its check of the index takes more memory than anything before it.
    each(benchmark::RegisterBenchmark("BM_OpenUncertainIndex", BM_OpenUncertainIndex))
        ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    try {
        registerAll();
        benchmark::RunSpecifiedBenchmarks();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ruva-bench: %s\n", e.what());
        return 1;
    }
    benchmark::Shutdown();
    return 0;
}
