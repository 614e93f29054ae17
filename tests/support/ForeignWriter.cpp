/*
 * Patches dBASE files byte by byte for tests that need a change from outside the engine. The
 * in-place functions find the file, load it whole with its parsed header, alter the bytes in
 * memory and write them over the same file. replaceByRename instead prepares copies and swaps them
 * in, so the path then leads to a different file.
 */
#include "ForeignWriter.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <stdexcept>

#include "platform/dbase/Dbf.h"
#include "platform/dbase/FileIo.h"
#include "support/TempDir.h"

namespace testing_support {
namespace {

// The header is parsed once, at load; later patches change only bytes, so header.recordCount keeps
// the old count.
struct Layout {
    db::DbfHeader header;
    std::string bytes;
    // Records count from 1, so recno must not be 0. With a header of 97 bytes and records of 50,
    // record 3 starts at 97 + 2 * 50 = 197.
    std::uint64_t recordAt(std::uint32_t recno) const {
        return header.headerLength + std::uint64_t(recno - 1) * header.recordLength;
    }
    const db::FieldDef& field(const std::string& name) const {
        int i = header.fieldIndex(name);
        if (i < 0)
            throw std::runtime_error("no field " + name);
        return header.fields[static_cast<std::size_t>(i)];
    }
};

// The table's file as it is named on disk (tables are found ignoring case).
std::string onDisk(const std::string& path) {
    std::string found =
        db::findCaseInsensitive(db::FileSystem::real(), db::dirName(path), db::baseName(path));
    if (found.empty())
        throw std::runtime_error("no table " + path);
    return found;
}

Layout load(const std::string& dbf) {
    Layout l;
    l.bytes = readFile(dbf);
    l.header = db::parseDbfHeader(dbf, l.bytes, l.bytes.size());
    return l;
}

void setField(Layout& l, std::uint64_t at, const std::string& field, const std::string& value) {
    const db::FieldDef& f = l.field(field);
    std::string v = value;
    // Pads with spaces or cuts to the field's length, so the replacement moves no later byte: "ab"
    // in a field of 5 becomes "ab" and three spaces.
    v.resize(f.length, ' ');
    l.bytes.replace(at + f.offset, f.length, v);
}

// In place, as the other tool's own writes go: the same file, its bytes overwritten.
void writeBack(const std::string& dbf, const std::string& bytes) {
    // Mode r+b does not truncate, so a shorter buffer leaves the rest of the file in place;
    // foreignTouch relies on this.
    FILE* f = std::fopen(dbf.c_str(), "r+b");
    if (!f)
        throw std::runtime_error("cannot open " + dbf);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

}  // namespace

void foreignAppend(const std::string& path, std::uint32_t like, const std::string& field,
                   const std::string& value) {
    const std::string dbf = onDisk(path);
    Layout l = load(dbf);
    const std::uint32_t n = l.header.recordCount;
    std::string rec = l.bytes.substr(l.recordAt(like), l.header.recordLength);
    // Marks the copy as live even when the record it came from is deleted.
    rec[0] = ' ';
    // Cuts off the old end mark, so that the new record follows the last one directly.
    l.bytes.resize(l.recordAt(n + 1));
    l.bytes += rec;
    setField(l, l.recordAt(n + 1), field, value);
    l.bytes.push_back(0x1A);
    // The count is stored low byte first in bytes 4 to 7: 300 becomes 2C 01 00 00.
    for (int i = 0; i < 4; ++i) l.bytes[4 + i] = static_cast<char>(((n + 1) >> (8 * i)) & 0xFF);
    writeBack(dbf, l.bytes);
}

void foreignChange(const std::string& path, std::uint32_t recno, const std::string& field,
                   const std::string& value) {
    const std::string dbf = onDisk(path);
    Layout l = load(dbf);
    setField(l, l.recordAt(recno), field, value);
    writeBack(dbf, l.bytes);
}

void foreignDelete(const std::string& path, std::uint32_t recno) {
    const std::string dbf = onDisk(path);
    Layout l = load(dbf);
    l.bytes[l.recordAt(recno)] = '*';
    writeBack(dbf, l.bytes);
}

void foreignTouch(const std::string& path) {
    const std::string dbf = onDisk(path);
    Layout l = load(dbf);
    writeBack(dbf, l.bytes.substr(0, 32));
    std::filesystem::last_write_time(
        dbf, std::filesystem::last_write_time(dbf) + std::chrono::seconds(1));
}

void replaceByRename(const std::string& path,
                     const std::function<void(const std::string&)>& change) {
    namespace fs = std::filesystem;
    const fs::path table(onDisk(path));
    const std::string stem = table.stem().string();
    std::vector<std::pair<fs::path, fs::path>> copies;
    for (const auto& e : fs::directory_iterator(table.parent_path())) {
        const std::string name = e.path().filename().string();
        // For the stem ruva_db this takes RUVA_DB.MDX but not ruva_db2.dbf, which has no dot after
        // the stem.
        if (name.size() <= stem.size() || name[stem.size()] != '.' ||
            !std::equal(stem.begin(), stem.end(), name.begin(),
                        [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
            continue;
        // The copy stays in the same directory, so the rename does not cross file systems.
        fs::path tmp = e.path().parent_path() / ("." + name + ".sync");
        fs::copy_file(e.path(), tmp, fs::copy_options::overwrite_existing);
        copies.emplace_back(tmp, e.path());
    }
    // Runs after all copies are made and before any rename, so the originals are still untouched
    // if change throws.
    for (const auto& [tmp, to] : copies)
        if (to == table)
            change(tmp.string());
    for (const auto& [tmp, to] : copies) fs::rename(tmp, to);
}

}  // namespace testing_support
