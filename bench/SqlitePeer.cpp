// Loading the peer database: the entries of the generator, the key words as the key-word rule
// stores them, in one transaction, then the six indexes.
#include "SqlitePeer.h"

#include <filesystem>
#include <stdexcept>

#include "Generate.h"
#include "store/EntryTable.h"

namespace bench {
namespace {

namespace fs = std::filesystem;

// Bumped with the generator's entries or this schema, so that old peers are made again.
constexpr const char* kPeerVersion = "sqlite-peer 1";

// A step that yields a row or reaches its end also counts as success, so the same helper serves
// open, prepare and step.
void check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

std::string utf8(const QString& s) {
    return s.toUtf8().toStdString();
}

// Expects an empty database: the CREATE TABLE statements have no IF NOT EXISTS, so a leftover
// table makes exec throw.
void fill(SqlitePeer& peer, std::uint32_t n) {
    // These run before BEGIN because SQLite cannot switch to WAL inside a transaction. WAL mode
    // stays with the file, while the synchronous setting lasts only for this connection.
    peer.exec(
        "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
        "CREATE TABLE entries(descriptio TEXT, key1 TEXT, key2 TEXT, key3 TEXT, key4 TEXT,"
        " key5 TEXT, text TEXT, sound BLOB, picture BLOB);"
        "CREATE TABLE note(version TEXT);");
    peer.exec("BEGIN");
    sqlite3_stmt* st = nullptr;
    check(sqlite3_prepare_v2(peer.db(), "INSERT INTO entries VALUES(?,?,?,?,?,?,?,NULL,NULL)", -1,
                             &st, nullptr),
          peer.db(), "prepare");
    for (std::uint32_t i = 0; i < n; ++i) {
        const Entry e = entryAt(i);
        const std::string v[7] = {utf8(e.description),
                                  utf8(store::upperAsciiLetters(e.keys[0])),
                                  utf8(store::upperAsciiLetters(e.keys[1])),
                                  utf8(store::upperAsciiLetters(e.keys[2])),
                                  utf8(store::upperAsciiLetters(e.keys[3])),
                                  utf8(store::upperAsciiLetters(e.keys[4])),
                                  utf8(e.text)};
        // Parameters count from 1, so v[0] goes to the first placeholder. SQLITE_TRANSIENT makes
        // SQLite copy the bytes, as v is gone before the next pass while the bindings stay.
        for (int c = 0; c < 7; ++c)
            sqlite3_bind_text(st, c + 1, v[c].data(), static_cast<int>(v[c].size()),
                              SQLITE_TRANSIENT);
        check(sqlite3_step(st), peer.db(), "insert");
        // Without the reset, the binds of the next entry would be refused.
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    peer.exec(
        "CREATE INDEX descriptio ON entries(descriptio);"
        "CREATE INDEX key1index ON entries(key1); CREATE INDEX key2index ON entries(key2);"
        "CREATE INDEX key3index ON entries(key3); CREATE INDEX key4index ON entries(key4);"
        "CREATE INDEX key5index ON entries(key5);");
    // The version row commits together with the rows and indexes, so an interrupted load leaves
    // none and the next constructor loads again. For 10000 entries it reads "sqlite-peer 1
    // n=10000".
    const std::string note =
        std::string("INSERT INTO note VALUES('") + kPeerVersion + " n=" + std::to_string(n) + "')";
    peer.exec(note.c_str());
    peer.exec("COMMIT");
}

}  // namespace

// The first pass returns if the stored version matches; otherwise it deletes the files, loads and
// closes. The second pass reopens the result and checks it the same way, and a mismatch there ends
// in the throw.
SqlitePeer::SqlitePeer(std::uint32_t n)
    : m_path((fs::path(cacheDir(n)).parent_path() / ("sqlite-" + std::to_string(n) + ".db"))
                 .string()) {
    const std::string want = std::string(kPeerVersion) + " n=" + std::to_string(n);
    for (int attempt = 0; attempt < 2; ++attempt) {
        fs::create_directories(fs::path(m_path).parent_path());
        // Opening creates a missing file, so an absent peer shows up below as a failed prepare
        // with have left empty.
        check(sqlite3_open(m_path.c_str(), &m_db), m_db, "open");
        sqlite3_stmt* st = nullptr;
        std::string have;
        if (sqlite3_prepare_v2(m_db, "SELECT version FROM note", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            have = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        // An unfinalized statement would keep sqlite3_close from closing the connection.
        sqlite3_finalize(st);
        if (have == want)
            return;
        sqlite3_close(m_db);
        m_db = nullptr;
        // The side files go too, since a stale log must not sit beside a new database. Removing an
        // absent file is no error.
        for (const char* ext : {"", "-wal", "-shm"}) fs::remove(m_path + ext);
        if (attempt == 0) {
            std::fprintf(stderr, "loading %u entries into the SQLite peer %s\n", n, m_path.c_str());
            check(sqlite3_open(m_path.c_str(), &m_db), m_db, "open");
            fill(*this, n);
            sqlite3_close(m_db);
            m_db = nullptr;
        }
    }
    throw std::runtime_error("the SQLite peer " + m_path + " could not be made");
}

SqlitePeer::~SqlitePeer() {
    if (m_db)
        sqlite3_close(m_db);
}

void SqlitePeer::exec(const char* sql) {
    char* err = nullptr;
    // Statements run in order up to the first failure; outside a transaction, the earlier ones
    // keep their effect.
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : "unknown error";
        sqlite3_free(err);
        throw std::runtime_error(std::string("SQLite: ") + msg + " in " + sql);
    }
}

std::uint64_t SqlitePeer::rows(const char* sql, const std::string& bind) {
    sqlite3_stmt* st = nullptr;
    check(sqlite3_prepare_v2(m_db, sql, -1, &st, nullptr), m_db, sql);
    // An empty bind leaves the parameter unbound, which SQLite reads as NULL. Every ?1 in the
    // statement takes the one value.
    if (!bind.empty())
        sqlite3_bind_text(st, 1, bind.data(), static_cast<int>(bind.size()), SQLITE_TRANSIENT);
    std::uint64_t n = 0;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) ++n;
    // Finalized before the check so that a throw does not leak the statement; rc still tells a
    // normal end from a failed step.
    sqlite3_finalize(st);
    check(rc, m_db, sql);
    return n;
}

}  // namespace bench
