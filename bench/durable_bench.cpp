// ruva-bench-durable: a post that is on the disk when it returns (the engine's syncs), on
// generated tables of 10k and 100k entries, and 1M when RUVA_BENCH_1M=1, beside SQLite with
// synchronous=FULL doing the same in one transaction per entry, measured in the same run on
// the same disk. Figures are for the machine they run on.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <QCoreApplication>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "Generate.h"
#include "platform/data/Table.h"
#include "store/EntryTable.h"

namespace {

namespace fs = std::filesystem;

bool want1M() {
    const char* v = std::getenv("RUVA_BENCH_1M");
    return v && std::strcmp(v, "1") == 0;
}

// Scratch space on the disk the tables live on (not a RAM file system: syncs must cost what
// they cost).
std::string scratch(const std::string& what, std::uint32_t n) {
    fs::path dir = fs::path(bench::cacheDir(n)).parent_path() / ("scratch-" + what);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir.string();
}

struct OpenTable {
    explicit OpenTable(std::uint32_t n) : dir(scratch("durable", n)) {
        bench::copyTable(bench::cachedTable(n), dir);
        // The copy's own writeback is not a post's cost: the first sync would carry it.
        ::sync();
        store::configureEntryTable(table);
        table.BeforePost = store::VelloTableBeforePost;
        table.setDirectory(dir);
        table.Open();
    }
    ~OpenTable() {
        table.Close();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string dir;
    data::Table table;
};

void fill(data::Table& t, std::uint64_t i) {
    const bench::Entry e = bench::entryAt(i + 50000000);
    t.FieldByName(store::kDescriptionField).setText(e.description);
    t.FieldByName(QStringLiteral("Key1")).setText(e.keys[0]);
    t.FieldByName(QStringLiteral("Key2")).setText(e.keys[1]);
    t.FieldByName(store::kTextField).setText(e.text);
}

// A new entry with its text: blob, record, count and index, synced as the engine syncs.
void BM_EnginePostNew(benchmark::State& state) {
    const auto n = static_cast<std::uint32_t>(state.range(0));
    OpenTable o(n);
    std::uint64_t i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        o.table.Insert();
        fill(o.table, i++);
        state.ResumeTiming();
        o.table.Post();
    }
    if (o.table.RecordCount() != static_cast<int>(n + i))
        state.SkipWithError("not every post was stored");
}

// A changed key word and text of an existing entry.
void BM_EnginePostChange(benchmark::State& state) {
    const auto n = static_cast<std::uint32_t>(state.range(0));
    OpenTable o(n);
    o.table.First();
    std::uint64_t i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        o.table.Next();
        o.table.Edit();
        o.table.FieldByName(QStringLiteral("Key2")).setText(QStringLiteral("changed %1").arg(i));
        o.table.FieldByName(store::kTextField).setText(bench::entryAt(i++).text);
        state.ResumeTiming();
        o.table.Post();
    }
}

// ---- SQLite, the peer: the same entries, one index per searched column --------------------

void check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

void exec(sqlite3* db, const char* sql) {
    check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db, sql);
}

struct Insert {
    sqlite3_stmt* st = nullptr;
    Insert(sqlite3* db) {
        check(sqlite3_prepare_v2(db,
                                 "INSERT INTO entries(descr,key1,key2,key3,key4,key5,text) "
                                 "VALUES(?,?,?,?,?,?,?)",
                                 -1, &st, nullptr),
              db, "prepare");
    }
    ~Insert() { sqlite3_finalize(st); }
    void run(sqlite3* db, const bench::Entry& e) {
        auto bind = [&](int k, const QString& s) {
            QByteArray b = s.toLatin1();
            sqlite3_bind_text(st, k, b.constData(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
        };
        bind(1, e.description);
        for (int k = 0; k < 5; ++k) bind(2 + k, e.keys[k]);
        bind(7, e.text);
        check(sqlite3_step(st), db, "insert");
        sqlite3_reset(st);
    }
};

// The SQLite database of n generated entries, made once and cached beside the tables.
std::string cachedSqlite(std::uint32_t n) {
    const std::string path = bench::cacheDir(n) + ".sqlite";
    if (fs::exists(path))
        return path;
    const std::string tmp = path + ".tmp";
    fs::remove(tmp);
    sqlite3* db = nullptr;
    check(sqlite3_open(tmp.c_str(), &db), db, "open");
    exec(db, "PRAGMA synchronous=OFF; PRAGMA journal_mode=OFF;");
    exec(db,
         "CREATE TABLE entries(descr TEXT, key1 TEXT, key2 TEXT, key3 TEXT, key4 TEXT, "
         "key5 TEXT, text TEXT)");
    exec(db, "BEGIN");
    {
        Insert ins(db);
        for (std::uint32_t i = 0; i < n; ++i) ins.run(db, bench::entryAt(i));
    }
    exec(db, "COMMIT");
    exec(db,
         "CREATE INDEX i0 ON entries(descr); CREATE INDEX i1 ON entries(key1); "
         "CREATE INDEX i2 ON entries(key2); CREATE INDEX i3 ON entries(key3); "
         "CREATE INDEX i4 ON entries(key4); CREATE INDEX i5 ON entries(key5);");
    sqlite3_close(db);
    fs::rename(tmp, path);
    return path;
}

struct OpenSqlite {
    OpenSqlite(std::uint32_t n, bool wal) : dir(scratch(wal ? "sqlite-wal" : "sqlite", n)) {
        fs::copy_file(cachedSqlite(n), dir + "/entries.sqlite");
        ::sync();
        check(sqlite3_open((dir + "/entries.sqlite").c_str(), &db), db, "open");
        exec(db, wal ? "PRAGMA journal_mode=WAL" : "PRAGMA journal_mode=DELETE");
        exec(db, "PRAGMA synchronous=FULL");
    }
    ~OpenSqlite() {
        sqlite3_close(db);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string dir;
    sqlite3* db = nullptr;
};

// One entry per transaction (autocommit), durable when the statement returns.
void BM_SqliteFullInsert(benchmark::State& state) {
    OpenSqlite s(static_cast<std::uint32_t>(state.range(0)), state.range(1) != 0);
    Insert ins(s.db);
    std::uint64_t i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const bench::Entry e = bench::entryAt(i++ + 50000000);
        state.ResumeTiming();
        ins.run(s.db, e);
    }
}

void BM_SqliteFullUpdate(benchmark::State& state) {
    const auto n = static_cast<std::uint32_t>(state.range(0));
    OpenSqlite s(n, state.range(1) != 0);
    sqlite3_stmt* st = nullptr;
    check(sqlite3_prepare_v2(s.db, "UPDATE entries SET key2=?, text=? WHERE rowid=?", -1, &st,
                             nullptr),
          s.db, "prepare");
    std::uint64_t i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QByteArray key = QStringLiteral("changed %1").arg(i).toLatin1();
        const QByteArray text = bench::entryAt(i).text.toLatin1();
        state.ResumeTiming();
        sqlite3_bind_text(st, 1, key.constData(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, text.constData(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(st, 3, static_cast<sqlite3_int64>(i++ % n + 1));
        check(sqlite3_step(st), s.db, "update");
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Arg(10000)->Arg(100000);
    if (want1M())
        b->Arg(1000000);
    b->Unit(benchmark::kMillisecond)->Iterations(200);
}

void sqliteSizes(benchmark::internal::Benchmark* b) {
    for (std::int64_t n : {10000, 100000}) b->Args({n, 0})->Args({n, 1});
    if (want1M())
        b->Args({1000000, 0})->Args({1000000, 1});
    b->ArgNames({"n", "wal"})->Unit(benchmark::kMillisecond)->Iterations(200);
}

BENCHMARK(BM_EnginePostNew)->Apply(sizes);
BENCHMARK(BM_EnginePostChange)->Apply(sizes);
BENCHMARK(BM_SqliteFullInsert)->Apply(sqliteSizes);
BENCHMARK(BM_SqliteFullUpdate)->Apply(sqliteSizes);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
