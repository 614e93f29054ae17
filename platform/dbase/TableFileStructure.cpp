// Structure changes: creating a table, adding fields and adding an index tag.
#include "TableFile.h"

#include <ctime>

#include "IndexNote.h"
#include "Progress.h"
#include "TableLocks.h"
#include "TableRewrite.h"
#include "platform/core/Error.h"

namespace db {
namespace {

// A new, empty memo file beside the table at path: written whole, made durable, then named.
void createMemoFor(FileSystem& fs, const std::string& tablePath) {
    const std::string memo = companionName(tablePath, ".DBT");
    const std::string tmp = memo + ".new";
    fs.remove(tmp);
    MemoFile::create(fs, tmp, upperAscii(tableStem(tablePath)).substr(0, 8))->file().sync();
    if (!fs.renameNoReplace(tmp, memo)) {
        fs.remove(tmp);
        throw plat::DatabaseError("Cannot create memo file " + memo + ": the file exists");
    }
}

// "RUVA_DB-orphaned-20261222-081502.DBT" beside from; a number is added until the name is free.
std::string setAside(FileSystem& fs, const std::string& from) {
    const std::string base = baseName(from);
    const auto dot = base.find_last_of('.');
    const std::string stem = dot == std::string::npos ? base : base.substr(0, dot);
    const std::string ext = dot == std::string::npos ? std::string() : base.substr(dot);
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char when[32];
    std::strftime(when, sizeof when, "%Y%m%d-%H%M%S", &local);
    for (int n = 1;; ++n) {
        std::string to =
            joinPath(dirName(from), stem + "-orphaned-" + when +
                                        (n == 1 ? std::string() : "-" + std::to_string(n)) + ext);
        if (fs.renameNoReplace(from, to))
            return to;
    }
}

}  // namespace

void TableFile::create(FileSystem& fs, const std::string& path, std::vector<FieldDef> fields,
                       std::vector<SetAsideFile>* setAsideFiles) {
    DbfHeader h;
    h.fields = std::move(fields);
    for (auto& f : h.fields) {
        f.name = upperAscii(f.name);
        if (f.isBlob())
            f.length = dbf::kBlockPointerBytes;
    }
    h.version = h.hasBlobs() ? dbf::kVersionMemo : dbf::kVersionNoMemo;
    h.languageDriver = 0x57;
    layoutFields(h);
    stampToday(h);
    if (fs.exists(path))
        throw plat::DatabaseError("Cannot create table " + path + ": the file exists");
    if (leadsNowhere(fs, path))
        throw plat::DatabaseError("Cannot create table " + path +
                                  ": the name is a link to a file that does not exist; the link "
                                  "and the files beside it were left as they are");
    // A memo or index without its table holds what another copy of the table stored: it is
    // kept under a name of its own, and the new table starts without it. Each one is listed as
    // soon as it has its new name, so that a create failing later still says where it went.
    std::vector<SetAsideFile> ignored;
    std::vector<SetAsideFile>& kept = setAsideFiles ? *setAsideFiles : ignored;
    kept.clear();
    for (const char* ext : {".DBT", ".MDX"}) {
        const std::string found = findCaseInsensitive(fs, dirName(path), tableStem(path) + ext);
        if (!found.empty()) {
            std::string to = setAside(fs, found);
            kept.push_back(SetAsideFile{found, std::move(to)});
        }
    }
    if (!kept.empty())
        fs.syncDir(dirName(path));
    std::string tmp = path + ".new";
    fs.remove(tmp);
    {
        auto f = fs.open(tmp, OpenMode::CreateNew);
        std::string bytes = serializeDbfHeader(h);
        bytes.push_back(static_cast<char>(kEndOfFile));
        f->writeAt(0, bytes.data(), bytes.size());
        f->sync();
    }
    if (h.hasBlobs())
        createMemoFor(fs, path);
    if (!fs.renameNoReplace(tmp, path)) {
        fs.remove(tmp);
        throw plat::DatabaseError("Cannot create table " + path + ": the file exists");
    }
    fs.syncDir(dirName(path));
}

void TableFile::addFields(FileSystem& fs, const std::string& path, std::vector<FieldDef> fields) {
    TableRewrite rewrite(fs, path, "restructure");
    const DbfHeader& oldHeader = rewrite.oldHeader();
    DbfHeader h = oldHeader;
    bool binary = false;
    for (auto& f : fields) {
        f.name = upperAscii(f.name);
        if (h.fieldIndex(f.name) >= 0)
            throw plat::DatabaseError("Cannot add field " + f.name + " to table " + path +
                                      ": the field exists");
        if (f.isBlob())
            f.length = dbf::kBlockPointerBytes;
        binary = binary || f.type == 'B' || f.type == 'G';
        h.fields.push_back(f);
    }
    if (h.fields.size() > 255)
        throw plat::DatabaseError("Cannot add fields to table " + path + ": too many fields");
    // Binary blobs need the dBASE IV memo layout, which stores their length (a dBASE III memo
    // ends at an 0x1A mark): dBASE III memos are copied into a new memo file in that layout. A
    // table gaining its first blob gets a new memo file, unless one of its name is there already
    // (another program's file is never replaced).
    const std::string memoPath = companionOf(fs, path, ".DBT");
    TableRewrite::Memo memo = TableRewrite::Memo::Keep;
    if (oldHeader.hasBlobs() ? oldHeader.dbase3Memo() && binary : !fs.exists(memoPath))
        memo = TableRewrite::Memo::Fresh;
    if (h.hasBlobs() && !oldHeader.hasBlobs())
        h.version = dbf::kVersionMemo;
    if (oldHeader.hasBlobs() && memo == TableRewrite::Memo::Fresh && !fs.exists(memoPath))
        throw plat::DatabaseError("Cannot restructure table " + path +
                                  ": its memo file is missing");
    rewrite.start(h, memo, {});

    std::string raw;
    std::vector<BlobWrite> blobs;
    ProgressReporter progress(Work::RewriteTable, oldHeader.recordCount);
    for (std::uint32_t r = 1; rewrite.readOld(r, raw); ++r, progress.advance()) {
        blobs.clear();
        if (memo == TableRewrite::Memo::Fresh)
            for (std::size_t f = 0; f < oldHeader.fields.size(); ++f)
                if (oldHeader.fields[f].isBlob())
                    blobs.push_back(BlobWrite{int(f), rewrite.readOldBlob(int(f), raw)});
        rewrite.add(raw, blobs);
    }
    // Record numbers and keys are unchanged, so the index stays valid. When its note says it
    // was in step with the old table, it is told about the new one after the swap; killed in
    // between, the next open checks the index against the records instead.
    std::unique_ptr<MdxFile> index;
    const std::string mdxPath = findCaseInsensitive(fs, dirName(path), tableStem(path) + ".MDX");
    if (!mdxPath.empty()) {
        try {
            index = MdxFile::open(fs, mdxPath, false, oldHeader.languageDriver);
            if (index->readNote() != indexNote(rewrite.oldStamp(), oldHeader.recordCount,
                                               oldHeader.languageDriver, true))
                index.reset();
        } catch (const plat::Error&) {
            index.reset();
        }
    }
    rewrite.commit();
    if (index) {
        try {
            index->writeNote(
                indexNote(fs.stampOf(path), rewrite.newCount(), h.languageDriver, true));
        } catch (const plat::Error&) {
            // Only a short cut: the next open checks the index against the records.
        }
    }
}

void TableFile::createIndex(FileSystem& fs, const std::string& path, const std::string& tagName,
                            const std::string& fieldName) {
    auto t = open(fs, path);
    t->requireWritable();
    int f = t->m_header.fieldIndex(fieldName);
    if (f < 0)
        throw plat::DatabaseError("Cannot create index " + tagName + ": field " + fieldName +
                                  " not found");
    if (t->m_header.fields[static_cast<std::size_t>(f)].type != 'C')
        throw plat::DatabaseError("Cannot create index " + tagName + ": field " + fieldName +
                                  " is not a character field");
    if (t->findTag(upperAscii(tagName)) >= 0)
        throw plat::DatabaseError("Cannot create index " + upperAscii(tagName) + ": it exists");
    LockedByte writeLock(*t->m_dbf, kHeaderLockOffset);
    t->addTag(tagName, fieldName);
    t->m_rebuiltAtOpen = false;
}

void TableFile::addTag(const std::string& tagName, const std::string& fieldName) {
    const int f = m_header.fieldIndex(fieldName);
    FieldDef& fd = m_header.fields[static_cast<std::size_t>(f)];
    const TagSpec spec{upperAscii(tagName), upperAscii(fd.name), 'C', fd.length};
    if (!m_mdx) {
        if (m_mdxPath.empty())
            m_mdxPath = companionName(m_path, ".MDX");
        rebuildIndex({spec});
    } else {
        noteIndexChanging();
        const int tag = m_mdx->addTag(spec);
        ProgressReporter progress(Work::RebuildIndex, m_header.recordCount);
        TagKeys keys = tagKeysOf(fd, fd.length);
        sortTagKeys(keys, *m_collation);
        m_mdx->loadSorted(tag, keys);
        progress.advance(m_header.recordCount);
    }
    markFieldsIndexed();
    ++m_generation;
}

}  // namespace db
