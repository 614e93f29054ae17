// Large entry tables for the benchmarks: made by the program's own statements, filled with
// entries that look like what users store, the same bytes on every run.
#pragma once

#include <QString>

#include <cstdint>
#include <string>

namespace bench {

// One generated entry, as a user would type it (key words in mixed case; the key-word rule
// capitalises them when the entry is stored).
struct Entry {
    QString description;  // at most 40 characters
    QString keys[5];      // at most 20 characters each, some blank
    QString text;         // 20 to 2,000 characters, CR LF line ends, all in Windows-1252
};

// Entry i of every generated table (0-based): a pure function of i. Without the text, the
// description and key words are the same, only cheaper to make.
Entry entryAt(std::uint64_t i, bool withText = true);

enum class FillMode {
    Records,  // straight to the shared table file: record bytes plus the text blob
    Table,    // through a table object, Insert / setText / Post, one entry at a time
};

struct GenerateOptions {
    // Run the two ALTER statements that add SOUND and PICTURE (left out for a table that the
    // restructuring benchmark extends itself).
    bool withAttachments = true;
    FillMode mode = FillMode::Records;
    // Progress lines on stderr every this many entries; 0 for none.
    std::uint32_t progressEvery = 0;
};

// Creates the entry table in dir (which must hold none) and appends entries 0 .. n-1.
void generate(const std::string& dir, std::uint32_t n, const GenerateOptions& options = {});

// Creates the entry table in dir (which must hold none) with the few hand-written entries of the
// sample table that the end-to-end tests drive the program over.
void generateSample(const std::string& dir);

// Whether dir holds a complete generated table of n entries: the three files are there, the
// table's record count is n and the generator's version note matches. Quick, reads 32 bytes.
bool looksComplete(const std::string& dir, std::uint32_t n, bool withAttachments = true);

// A directory of this run (under the system's temporary directory), removed with everything in
// it when the program ends.
const std::string& scratchRoot();

// Where the cached table of n entries lives: N/ (N-noattach/ without SOUND and PICTURE) under
// $RUVA_BENCH_CACHE, else $XDG_CACHE_HOME/ruva-bench, else the build tree's bench/cache.
std::string cacheDir(std::uint32_t n, bool withAttachments = true);

// The cached table of n entries (under the bench cache directory), generated first when it is
// missing or incomplete. Generation builds in a scratch directory beside it and renames it into
// place, so an interrupted run never leaves a table that looks complete.
std::string cachedTable(std::uint32_t n, bool withAttachments = true);

// Copies the three files of the entry table from one directory to another (created when
// needed), keeping their modification times so that the index's note of the table version
// still matches and the copy opens without a check of the index against the records.
void copyTable(const std::string& fromDir, const std::string& toDir);

}  // namespace bench
