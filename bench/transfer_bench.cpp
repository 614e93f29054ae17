// ruva-bench-transfer: the whole-table commands of ruva-check on a generated table of 100k
// entries: the pack (10% of the entries deleted) beside a plain copy of the same files, the
// export beside python3-dbfread and Python's csv module, the import beside sqlite3's .import.
// Figures are for the machine they run on.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Generate.h"
#include "platform/core/Error.h"
#include "platform/dbase/Dbf.h"
#include "platform/dbase/FileIo.h"
#include "platform/dbase/TableRewrite.h"

namespace {

namespace fs = std::filesystem;

std::string tablePath(const std::string& dir) {
    return db::findCaseInsensitive(db::FileSystem::real(), dir, "RUVA_DB.DBF");
}

// A fresh copy of the cached table with every tenth entry flagged deleted.
std::string tableWithDeletions(std::uint32_t n) {
    const std::string dir = bench::scratchRoot() + "/pack";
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
    const std::string to = bench::scratchRoot() + "/copy";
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

// Runs a program with its output thrown away; its exit status, or -1.
int runProgram(const std::vector<std::string>& argv) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int st = 0;
    if (pid < 0 || ::waitpid(pid, &st, 0) != pid || !WIFEXITED(st))
        return -1;
    return WEXITSTATUS(st);
}

// ruva-check --export of the table of n entries to CSV, the whole command as a user runs it.
void BM_Export(benchmark::State& state) {
    const auto n = static_cast<std::uint32_t>(state.range(0));
    const std::string dir = bench::cachedTable(n);
    const std::string out = bench::scratchRoot() + "/export.csv";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(out);
        state.ResumeTiming();
        if (runProgram({RUVA_CHECK_EXE, "--export", out, dir}) != 0) {
            state.SkipWithError("the export failed");
            return;
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * n);
}

// The peer: python3-dbfread reading the same table and Python's csv module writing it out.
void BM_ExportPeerDbfread(benchmark::State& state) {
    const auto n = static_cast<std::uint32_t>(state.range(0));
    const std::string dir = bench::cachedTable(n);
    const std::string out = bench::scratchRoot() + "/peer.csv";
    const std::string script =
        "import csv, sys, dbfread\n"
        "t = dbfread.DBF(sys.argv[1], encoding='cp1252', char_decode_errors='replace')\n"
        "with open(sys.argv[2], 'w', newline='', encoding='utf-8') as f:\n"
        "    w = csv.writer(f)\n"
        "    w.writerow(t.field_names)\n"
        "    for r in t:\n"
        "        w.writerow(r.values())\n";
    if (runProgram({"/usr/bin/python3", "-c", "import dbfread"}) != 0) {
        state.SkipWithError("skipped: python3-dbfread is not installed for /usr/bin/python3");
        return;
    }
    for (auto _ : state)
        if (runProgram({"/usr/bin/python3", "-c", script, tablePath(dir), out}) != 0) {
            state.SkipWithError("the peer failed");
            return;
        }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * n);
}

// The export of the table of n entries, made once: what the import benchmarks read.
const std::string& exported(std::uint32_t n) {
    static std::string file;
    if (file.empty()) {
        file = bench::scratchRoot() + "/import-" + std::to_string(n) + ".csv";
        if (runProgram({RUVA_CHECK_EXE, "--export", file, bench::cachedTable(n)}) != 0)
            throw plat::Error("the export to import failed");
    }
    return file;
}

// ruva-check --import of that export into an empty entry table.
void BM_Import(benchmark::State& state) {
    const auto n = static_cast<std::uint32_t>(state.range(0));
    const std::string& csv = exported(n);
    const std::string dir = bench::scratchRoot() + "/import";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(dir);
        fs::create_directories(dir);
        bench::generate(dir, 0);
        state.ResumeTiming();
        if (runProgram({RUVA_CHECK_EXE, "--import", csv, dir}) != 0) {
            state.SkipWithError("the import failed");
            return;
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * n);
}

// The peer: sqlite3 importing the same CSV file into a new table (a journal, synced).
void BM_ImportPeerSqlite(benchmark::State& state) {
    const auto n = static_cast<std::uint32_t>(state.range(0));
    const std::string& csv = exported(n);
    const std::string db = bench::scratchRoot() + "/peer.sqlite";
    if (runProgram({"/usr/bin/sqlite3", ":memory:", "select 1"}) != 0) {
        state.SkipWithError("skipped: sqlite3 is not installed");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(db);
        state.ResumeTiming();
        if (runProgram({"/usr/bin/sqlite3", db, ".import --csv " + csv + " entries"}) != 0) {
            state.SkipWithError("the peer failed");
            return;
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * n);
}

}  // namespace

BENCHMARK(BM_Pack)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CopyTableFilesPeer)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_Export)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ExportPeerDbfread)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_Import)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ImportPeerSqlite)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

BENCHMARK_MAIN();
