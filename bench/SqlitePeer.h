// The peer of the benchmarks: SQLite 3 (through its C library) holding the same generated entries
// in one table with the same six indexes, made once beside the generated table and reused.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>

namespace bench {

class SqlitePeer {
  public:
    // Opens the peer database of n entries, made first when it is missing or incomplete.
    explicit SqlitePeer(std::uint32_t n);
    ~SqlitePeer();
    SqlitePeer(const SqlitePeer&) = delete;
    SqlitePeer& operator=(const SqlitePeer&) = delete;

    sqlite3* db() const { return m_db; }
    // Runs statements that return nothing; throws with SQLite's message on failure.
    void exec(const char* sql);
    // Steps a prepared statement to its end; returns how many rows it gave.
    std::uint64_t rows(const char* sql, const std::string& bind = {});
    // Where the peer database lives.
    const std::string& path() const { return m_path; }

  private:
    std::string m_path;
    sqlite3* m_db = nullptr;
};

}  // namespace bench
