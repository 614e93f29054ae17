// One open table: records, blobs and the production index kept in step on every write.
#include "TableFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "MemoryFileSystem.h"
#include "Progress.h"
#include "TableRewrite.h"
#include "platform/core/Error.h"

namespace db {
namespace {

constexpr std::size_t kChunkBytes = 64 * 1024;
constexpr std::size_t kChunkCount = 8;
constexpr std::uint64_t kPageBytes = 4096;
constexpr char kStampMagic[4] = {'D', 'X', 'S', '1'};

std::map<std::string, std::weak_ptr<TableFile>>& registry() {
    static std::map<std::string, std::weak_ptr<TableFile>> r;
    return r;
}

// A name the directory lists although nothing can be opened through it: a dangling link.
bool leadsNowhere(FileSystem& fs, const std::string& path) {
    if (fs.exists(path))
        return false;
    const std::string name = baseName(path);
    for (const std::string& n : fs.list(dirName(path)))
        if (n == name)
            return true;
    return false;
}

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

void put64(std::string& b, std::size_t off, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) b[off + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Holds the table's write lock for one write; other programs taking the same byte wait.
class WriteLock {
  public:
    explicit WriteLock(File& f) : m_f(f) {
        m_f.lock(kHeaderLockOffset, 1, LockKind::Exclusive, true);
    }
    ~WriteLock() { m_f.unlock(kHeaderLockOffset, 1); }

  private:
    File& m_f;
};

}  // namespace

TableFile::TableFile(FileSystem& fs, std::string path, const OpenOptions& options)
    : m_fs(fs), m_path(std::move(path)), m_options(options) {
    load();
}

TableFile::~TableFile() {
    markCleanAtClose();
}

std::shared_ptr<TableFile> TableFile::open(FileSystem& fs, const std::string& path,
                                           const OpenOptions& options) {
    std::string key = fs.canonical(path) + (options.readOnly ? "#ro" : "#rw");
    auto& reg = registry();
    if (auto it = reg.find(key); it != reg.end()) {
        if (auto live = it->second.lock()) {
            live->refresh();
            return live;
        }
    }
    auto t = std::make_shared<TableFile>(fs, path, options);
    reg[key] = t;
    return t;
}

void TableFile::load() {
    try {
        m_dbf = openTableFile(m_fs, m_path,
                              m_options.readOnly ? OpenMode::ReadOnly : OpenMode::ReadWrite,
                              !m_options.readOnly);
    } catch (const plat::IoError&) {
        if (leadsNowhere(m_fs, m_path))
            throw plat::DatabaseError("Cannot open table " + m_path +
                                      ": the name is a link to a file that does not exist");
        if (m_options.readOnly)
            throw;
        m_dbf = openTableFile(m_fs, m_path, OpenMode::ReadOnly, true);
        m_writable = false;
        m_readOnlyReason = "The table " + m_path + " is read-only";
    }
    if (m_options.readOnly) {
        m_writable = false;
        m_readOnlyReason = "The table " + m_path + " was opened read-only";
    }
    m_known = m_dbf->stamp();
    m_header = readDbfHeader(*m_dbf, m_path, m_known.size);
    m_codePage = &CodePage::forLanguageDriver(m_header.languageDriver);
    m_collation = &Collation::forLanguageDriver(m_header.languageDriver);

    if (m_header.hasBlobs()) {
        std::string memoPath =
            findCaseInsensitive(m_fs, dirName(m_path), tableStem(m_path) + ".DBT");
        if (memoPath.empty())
            throw plat::DatabaseError("Cannot open table " + m_path + ": its memo file " +
                                      companionName(m_path, ".DBT") + " is missing");
        try {
            m_memo = MemoFile::open(m_fs, memoPath, !m_writable, m_header.dbase3Memo());
        } catch (const plat::IoError& e) {
            if (!m_writable)
                throw;
            // A memo the user may only read: every entry can still be read, none written.
            m_memo = MemoFile::open(m_fs, memoPath, true, m_header.dbase3Memo());
            mayOnlyRead("memo file " + memoPath, e);
        }
    }
    openIndex();
}

void TableFile::mayOnlyRead(const std::string& companion, const plat::IoError& why) {
    m_writable = false;
    m_readOnlyReason =
        "The table " + m_path + " is read-only: its " + companion + " may only be read" +
        (why.systemError() ? " (" + std::string(std::strerror(why.systemError())) + ")"
                           : std::string());
}

// ---- the production index at open -------------------------------------------------------

bool TableFile::tagSupported(int tag) const {
    const TagInfo& t = m_mdx->tag(tag);
    if (t.keyType != 'C' || t.hasFor || t.descending)
        return false;
    int f = m_header.fieldIndex(t.expression);
    return f >= 0 && m_header.fields[f].type == 'C' && m_header.fields[f].length == t.keyLength;
}

std::vector<TagSpec> TableFile::currentTagSpecs() const {
    std::vector<TagSpec> specs;
    if (!m_mdx)
        return specs;
    for (int i = 0; i < m_mdx->tagCount(); ++i) {
        const TagInfo& t = m_mdx->tag(i);
        specs.push_back(TagSpec{t.name, t.expression, t.keyType, t.keyLength});
    }
    return specs;
}

void TableFile::openIndex() {
    // Checked and rebuilt under the write lock, so no other program writes meanwhile.
    std::optional<WriteLock> lock;
    if (m_writable) {
        lock.emplace(*m_dbf);
        refreshFromDisk(true);
        m_indexedStamp = m_dbf->stamp();
        // A crash or a full disk may have left memo blocks past the header's next-free block.
        if (m_memo)
            m_memo->repairHeader();
    }
    m_mdxPath = findCaseInsensitive(m_fs, dirName(m_path), tableStem(m_path) + ".MDX");
    if (m_writable) {
        // What a rebuild killed half way left behind: only a rebuild under this lock writes it.
        m_fs.remove(companionName(m_path, ".MDX") + ".tmp");
        if (!m_mdxPath.empty())
            m_fs.remove(m_mdxPath + ".tmp");
    }
    const bool flagged = (m_header.mdxFlag & 1) != 0;
    if (m_mdxPath.empty() && !flagged && m_options.tagsIfMissing.empty())
        return;

    std::vector<TagSpec> wanted;
    if (m_mdxPath.empty()) {
        wanted = m_options.tagsIfMissing;
        if (wanted.empty())
            for (const auto& f : m_header.fields)
                if (f.mdxFlag && f.type == 'C')
                    wanted.push_back(
                        TagSpec{upperAscii(f.name), upperAscii(f.name), 'C', f.length});
        m_mdxPath = companionName(m_path, ".MDX");
    } else {
        try {
            try {
                m_mdx = MdxFile::open(m_fs, m_mdxPath, !m_writable, m_header.languageDriver);
            } catch (const plat::IoError& e) {
                if (!m_writable)
                    throw;
                // An index the user may only read: used as it is, or built in memory below.
                m_mdx = MdxFile::open(m_fs, m_mdxPath, true, m_header.languageDriver);
                mayOnlyRead("index " + m_mdxPath, e);
            }
            const std::uint8_t ldid = m_mdx->languageDriver();
            if (ldid != 0 && !Collation::forLanguageDriver(ldid).sameOrder(*m_collation)) {
                // Keys in another order than this table's driver gives: rebuild in ours. Drivers
                // that order alike (plain byte order, say) keep the index as it is.
                char why[160];
                std::snprintf(why, sizeof why,
                              " was built for language driver 0x%02X, whose key order differs "
                              "from the table's (language driver 0x%02X)",
                              ldid, m_header.languageDriver);
                m_indexProblem = "the index " + m_mdxPath + why;
                wanted = currentTagSpecs();
                m_mdx.reset();
            }
        } catch (const plat::DatabaseError& e) {
            m_indexProblem = e.what();
            wanted = m_options.tagsIfMissing;
            m_mdx.reset();
        }
    }
    if (m_mdx) {
        for (int i = 0; i < m_mdx->tagCount(); ++i) {
            if (!tagSupported(i)) {
                // A tag this engine cannot compute keys for: keep the file as it is and refuse
                // writes, so that the tag never falls out of step with the table.
                m_writable = false;
                m_readOnlyReason = "The table " + m_path + " has the index tag " +
                                   m_mdx->tag(i).name + " on \"" + m_mdx->tag(i).expression +
                                   "\", which this program cannot keep up to date";
                return;
            }
        }
        if (!stampCurrent()) {
            if (indexMatchesTable()) {
                try {
                    if (m_writable)
                        markIndexClean();
                } catch (const plat::IoError&) {
                    // The index is sound; the note is only a short cut for the next open.
                }
            } else {
                wanted = currentTagSpecs();
                if (m_options.readOnly) {
                    // Nothing may be written: keep the index for checking, and say what is wrong.
                    m_indexProblem = "the index " + m_mdxPath + " does not match the records";
                    return;
                }
                m_mdx.reset();
            }
        }
    }
    if (m_options.readOnly) {
        // A checking tool: natural order only where there is no usable index.
        if (!m_mdx && m_indexProblem.empty())
            m_indexProblem = "the index " + m_mdxPath + " is missing";
        return;
    }
    if (!m_writable) {
        // A table the user may only read: the index it needs is kept in memory, so that every
        // order and lookup still works.
        if (!m_mdx || !missingTags().empty())
            indexInMemory(m_mdx ? currentTagSpecs() : wanted, m_readOnlyReason);
        return;
    }
    std::vector<TagSpec> tags = m_mdx ? currentTagSpecs() : wanted;
    try {
        if (!m_mdx) {
            rebuildIndex(wanted);
            m_indexProblem.clear();
            if (m_mdx && !m_options.tagsIfMissing.empty())
                markFieldsIndexed();  // a whole new index, as the statements would have made it
        }
        addMissingTags();
    } catch (const plat::IoError& e) {
        // The disk refused the index (full, say): every entry can still be read, through an
        // index built in memory; the next open with space rebuilds it on the disk.
        indexInMemory(tags, "");
        m_readOnlyReason = cannotWriteIndex(e);
    }
}

void TableFile::markFieldsIndexed() {
    auto setFlag = [&](std::uint64_t off) {
        char now = 0;
        if (m_dbf->readAt(off, &now, 1) == 1 && now == 1)
            return;
        const char one = 1;
        m_dbf->writeAt(off, &one, 1);
    };
    for (int t = 0; t < m_mdx->tagCount(); ++t) {
        const int f = m_header.fieldIndex(m_mdx->tag(t).expression);
        if (f < 0)
            continue;
        m_header.fields[static_cast<std::size_t>(f)].mdxFlag = true;
        setFlag(32 + 32 * std::uint64_t(f) + 31);
    }
    // The table names its production index only once the index holds the tags.
    m_header.mdxFlag |= 1;
    setFlag(28);
    m_dbf->sync();
    m_known = m_dbf->stamp();
    m_indexedStamp = m_known;
    markIndexClean();
}

std::vector<TagSpec> TableFile::missingTags() const {
    std::vector<TagSpec> missing;
    for (const TagSpec& t : m_options.tagsIfMissing) {
        const int f = m_header.fieldIndex(t.expression);
        if (f < 0 || m_header.fields[static_cast<std::size_t>(f)].type != 'C')
            continue;  // not this table's field: nothing to index
        if (findTag(t.name) < 0)
            missing.push_back(t);
    }
    return missing;
}

void TableFile::addMissingTags() {
    const std::vector<TagSpec> missing = missingTags();
    if (missing.empty() || !m_writable)
        return;
    // A new index beside the old, with the tags it had and those it lacks: killed or refused by
    // a full disk half way, the old index is still there as it was.
    std::vector<TagSpec> tags = currentTagSpecs();
    tags.insert(tags.end(), missing.begin(), missing.end());
    rebuildIndex(tags);
    markFieldsIndexed();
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
        markIndexDirty();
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

std::string TableFile::indexNote(const FileStamp& table, std::uint32_t recordCount,
                                 std::uint8_t ldid, bool clean) {
    std::string s(kMdxStampSize, '\0');
    std::memcpy(&s[0], kStampMagic, 4);
    s[4] = clean ? 1 : 0;
    s[5] = static_cast<char>(ldid);
    put64(s, 8, table.size);
    put64(s, 16, static_cast<std::uint64_t>(table.mtimeNs));
    put64(s, 24, recordCount);
    return s;
}

std::string TableFile::makeStamp(bool clean) {
    return indexNote(m_dbf->stamp(), m_header.recordCount, m_header.languageDriver, clean);
}

bool TableFile::stampCurrent() {
    std::string s = m_mdx->readStamp();
    return s.size() == kMdxStampSize && s == makeStamp(true);
}

void TableFile::markIndexDirty() {
    if (m_mdx)
        m_mdx->writeStamp(makeStamp(false));
}

void TableFile::markIndexClean() {
    if (m_mdx)
        m_mdx->writeStamp(makeStamp(true));
}

TagKeys TableFile::tagKeysOf(const FieldDef& fd, std::uint16_t keyLength) {
    TagKeys k;
    k.keyLength = keyLength;
    const std::uint32_t count = m_header.recordCount;
    k.keys.assign(std::size_t(count) * keyLength, ' ');
    // Straight from the file in big runs of records, past the record cache: one sequential read.
    const std::size_t per = std::max<std::size_t>(1, (1u << 20) / m_header.recordLength);
    std::string buf(per * m_header.recordLength, '\0');
    const std::size_t take = std::min<std::size_t>(fd.length, keyLength);
    std::uint32_t done = 0;
    while (done < count) {
        const std::uint32_t want =
            static_cast<std::uint32_t>(std::min<std::size_t>(per, count - done));
        const std::size_t got =
            m_dbf->readAt(m_header.headerLength + std::uint64_t(done) * m_header.recordLength,
                          buf.data(), std::size_t(want) * m_header.recordLength) /
            m_header.recordLength;
        for (std::size_t i = 0; i < got; ++i)
            std::memcpy(&k.keys[(done + i) * keyLength],
                        buf.data() + i * m_header.recordLength + fd.offset, take);
        done += static_cast<std::uint32_t>(got);
        if (got < want)
            break;
    }
    k.keys.resize(std::size_t(done) * keyLength);
    return k;
}

bool TableFile::forEachSortedTag(const std::vector<TagSpec>& tags,
                                 const std::function<bool(int, const TagKeys&)>& fn) {
    struct Sorting {
        TagKeys keys;
        std::thread worker;
    };
    // Each tag's keys are read and sorted on a thread of their own while the tag before is used
    // here: at most two tags' keys are held at a time.
    auto start = [&](int i) {
        auto s = std::make_unique<Sorting>();
        const FieldDef* fd =
            &m_header.fields[static_cast<std::size_t>(m_header.fieldIndex(tags[i].expression))];
        s->worker = std::thread([this, s = s.get(), fd, len = tags[i].keyLength] {
            s->keys = tagKeysOf(*fd, len);
            sortTagKeys(s->keys, *m_collation);
        });
        return s;
    };
    std::unique_ptr<Sorting> current, next;
    struct Join {
        std::unique_ptr<Sorting>* a;
        std::unique_ptr<Sorting>* b;
        ~Join() {
            for (auto* p : {a, b})
                if (*p && (*p)->worker.joinable())
                    (*p)->worker.join();
        }
    } join{&current, &next};
    // The buffers of the worker threads live in malloc arenas of their own, which the list
    // refill that follows an open cannot reuse: they go back to the system when this is done.
    struct GiveBack {
        ~GiveBack() {
#ifdef __GLIBC__
            ::malloc_trim(0);
#endif
        }
    } giveBack;
    const int n = static_cast<int>(tags.size());
    if (n > 0)
        next = start(0);
    for (int i = 0; i < n; ++i) {
        current = std::move(next);
        current->worker.join();
        if (i + 1 < n)
            next = start(i + 1);
        if (!fn(i, current->keys))
            return false;
        current.reset();
    }
    return true;
}

bool TableFile::indexMatchesTable() {
    const std::uint32_t count = m_header.recordCount;
    ProgressReporter progress(Work::CheckIndex, std::uint64_t(count) * m_mdx->tagCount());
    std::vector<TagSpec> computed;
    std::vector<int> computedTag;
    for (int t = 0; t < m_mdx->tagCount(); ++t) {
        if (tagSupported(t)) {
            const TagInfo& info = m_mdx->tag(t);
            computed.push_back(TagSpec{info.name, info.expression, info.keyType, info.keyLength});
            computedTag.push_back(t);
            continue;
        }
        // Keys this engine cannot compute: the tree is sound; each record is there once.
        if (!m_mdx->verify(t).empty())
            return false;
        std::vector<IndexEntry> actual = m_mdx->entries(t);
        std::vector<bool> seen(count + 1, false);
        for (const IndexEntry& e : actual) {
            if (e.recno == 0 || e.recno > count || seen[e.recno])
                return false;
            seen[e.recno] = true;
        }
        if (actual.size() != count)
            return false;
    }
    // The tree's soundness and its entries against the records', in one walk over each tag.
    progress.advance(std::uint64_t(count) * (m_mdx->tagCount() - computed.size()));
    return forEachSortedTag(computed, [&](int i, const TagKeys& keys) {
        const bool same = keys.count() == count && m_mdx->verify(computedTag[i], keys).empty();
        progress.advance(count);
        return same;
    });
}

void TableFile::rebuildIndex(const std::vector<TagSpec>& tags, FileSystem* into) {
    FileSystem& fs = into ? *into : m_fs;
    m_mdx.reset();
    std::vector<TagSpec> usable;
    for (const auto& t : tags) {
        int f = m_header.fieldIndex(t.expression);
        if (f >= 0 && m_header.fields[f].type == 'C')
            usable.push_back(TagSpec{t.name, upperAscii(m_header.fields[f].name), 'C',
                                     m_header.fields[f].length});
    }
    if (usable.empty())
        return;
    std::string tmp = m_mdxPath + ".tmp";
    fs.remove(tmp);
    // Half a rebuild is of no use to anyone: it goes when the rebuild fails.
    struct RemoveUnlessDone {
        FileSystem& fs;
        const std::string& path;
        bool done = false;
        ~RemoveUnlessDone() {
            if (done)
                return;
            try {
                fs.remove(path);
            } catch (const plat::Error&) {
                // The failure that ended the rebuild is on its way; the next open removes it.
            }
        }
    } cleanup{fs, tmp};
    {
        auto fresh = MdxFile::create(fs, tmp, upperAscii(tableStem(m_path)).substr(0, 8),
                                     m_header.languageDriver, usable);
        ProgressReporter progress(Work::RebuildIndex,
                                  std::uint64_t(m_header.recordCount) * fresh->tagCount());
        forEachSortedTag(usable, [&](int i, const TagKeys& keys) {
            fresh->loadSorted(i, keys);
            progress.advance(m_header.recordCount);
            return true;
        });
        fresh->writeStamp(makeStamp(true));
        fresh->file().sync();
    }
    fs.rename(tmp, m_mdxPath);
    cleanup.done = true;
    fs.syncDir(dirName(m_path));
    m_mdx = MdxFile::open(fs, m_mdxPath, false, m_header.languageDriver);
    m_rebuiltAtOpen = true;
    ++m_generation;
}

void TableFile::indexInMemory(std::vector<TagSpec> tags, const std::string& why) {
    m_mdx.reset();
    for (const TagSpec& t : missingTags()) {
        bool listed = false;
        for (const TagSpec& have : tags)
            listed = listed || upperAscii(have.name) == upperAscii(t.name);
        if (!listed)
            tags.push_back(t);
    }
    m_memoryFs = std::make_unique<MemoryFileSystem>();
    rebuildIndex(tags, m_memoryFs.get());
    m_rebuiltAtOpen = false;  // nothing on the disk changed
    m_writable = false;
    m_readOnlyReason = why;
}

std::string TableFile::cannotWriteIndex(const plat::IoError& e) const {
    if (e.systemError() != ENOSPC && e.systemError() != EDQUOT)
        return "The table " + m_path + " is open read-only: its index " + m_mdxPath +
               " could not be written (" + e.what() + ")";
    const std::uint64_t bytes = m_memoryFs ? m_memoryFs->sizeOf(m_mdxPath) : 0;
    const std::uint64_t mb = std::max<std::uint64_t>(1, (bytes + (1 << 20) - 1) >> 20);
    return "The table " + m_path +
           " is open read-only: changes cannot be stored until space is freed. Its disk needs "
           "about " +
           std::to_string(mb) + " MB free to rebuild its index";
}

// ---- reading ------------------------------------------------------------------------------

void TableFile::dropCaches() {
    if (m_memo)
        m_memo->dropCache();
    m_chunks.clear();
    m_chunkUse.clear();
    m_live.reset();
    ++m_generation;
}

void TableFile::refresh() {
    refreshFromDisk(false);
}

void TableFile::refreshFromDisk(bool force) {
    if (force && m_mdx && !m_memoryFs) {
        // Another program may have rebuilt the index into a new file: follow it.
        if (m_fs.stampOf(m_mdxPath).fileId != m_mdx->file().stamp().fileId)
            m_mdx = MdxFile::open(m_fs, m_mdxPath, !m_writable, m_header.languageDriver);
        else
            m_mdx->reload();
    }
    FileStamp now = m_dbf->stamp();
    const bool changed = !(now == m_known);
    if (!changed && !force)
        return;
    std::string first(32, '\0');
    if (m_dbf->readAt(0, first.data(), 32) == 32) {
        const std::uint32_t count = dbfRecordCount(first);
        std::uint64_t fits = now.size > m_header.headerLength
                                 ? (now.size - m_header.headerLength) / m_header.recordLength
                                 : 0;
        m_header.recordCount = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, fits));
    }
    m_known = now;
    if (changed) {
        dropCaches();
    } else {
        // Another program may have written within the file time's resolution: read records
        // afresh, but keep what this object counted itself.
        m_chunks.clear();
        m_chunkUse.clear();
        ++m_generation;
    }
}

const char* TableFile::cachedRecord(std::uint32_t recno) {
    const std::uint64_t off =
        m_header.headerLength + std::uint64_t(recno - 1) * m_header.recordLength;
    const std::uint64_t end = off + m_header.recordLength;
    for (std::size_t i = 0; i < m_chunks.size(); ++i) {
        Chunk& c = m_chunks[i];
        if (off >= c.first && end <= c.first + c.used) {
            m_chunkUse[i] = ++m_chunkClock;
            return c.bytes.data() + (off - c.first);
        }
    }
    std::size_t slot;
    if (m_chunks.size() < kChunkCount) {
        m_chunks.emplace_back();
        m_chunkUse.push_back(0);
        slot = m_chunks.size() - 1;
    } else {
        slot = static_cast<std::size_t>(std::min_element(m_chunkUse.begin(), m_chunkUse.end()) -
                                        m_chunkUse.begin());
    }
    // A read that continues the last one is a scan: read a whole chunk ahead. Anything else
    // (index order, FindKey) reads only the 4 KB pages that hold the record.
    const bool sequential = off <= m_lastMissEnd && end > m_lastMissEnd;
    const std::uint64_t first = sequential ? off : off / kPageBytes * kPageBytes;
    const std::uint64_t last =
        sequential ? off + std::max<std::uint64_t>(kChunkBytes, m_header.recordLength)
                   : (end + kPageBytes - 1) / kPageBytes * kPageBytes;
    Chunk& c = m_chunks[slot];
    c.first = first;
    const std::size_t want = static_cast<std::size_t>(last - first);
    c.bytes.resize(want);
    c.used = m_dbf->readAt(first, c.bytes.data(), want);
    m_chunkUse[slot] = ++m_chunkClock;
    m_lastMissEnd = first + c.used;
    if (c.used < off - first + m_header.recordLength)
        return nullptr;
    return c.bytes.data() + (off - first);
}

bool TableFile::readRecord(std::uint32_t recno, std::string& raw) {
    if (recno == 0 || recno > m_header.recordCount)
        return false;
    const char* p = cachedRecord(recno);
    if (!p)
        return false;
    raw.assign(p, m_header.recordLength);
    return true;
}

std::uint32_t TableFile::liveCount() {
    if (!m_live) {
        std::uint32_t n = 0;
        for (std::uint32_t r = 1; r <= m_header.recordCount; ++r) {
            const char* p = cachedRecord(r);
            if (!p)
                break;
            if (*p != '*')
                ++n;
        }
        m_live = n;
    }
    return *m_live;
}

std::uint32_t TableFile::blobBlock(int field, const std::string& raw) const {
    return blockPointerOf(m_header.fields.at(static_cast<std::size_t>(field)), raw);
}

bool TableFile::blobIsNull(int field, const std::string& raw) const {
    return blobBlock(field, raw) == 0;
}

std::string TableFile::readBlob(int field, const std::string& raw) {
    std::uint32_t block = blobBlock(field, raw);
    if (block == 0 || !m_memo)
        return {};
    return m_memo->read(block);
}

// ---- writing ------------------------------------------------------------------------------

void TableFile::requireWritable() {
    if (!m_writable)
        throw plat::DatabaseError(m_readOnlyReason);
}

void TableFile::writeFixedHeader() {
    stampToday(m_header);
    std::string fixed = serializeDbfFixedHeader(m_header);
    // Only the date and the count change; the other bytes are kept as the file has them.
    m_dbf->writeAt(1, fixed.data() + 1, 7);
}

void TableFile::writeRecordBytes(std::uint32_t recno, const std::string& raw, bool withEof) {
    const std::uint64_t off =
        m_header.headerLength + std::uint64_t(recno - 1) * m_header.recordLength;
    if (withEof) {
        std::string b = raw;
        b.push_back(static_cast<char>(kEndOfFile));
        m_dbf->writeAt(off, b.data(), b.size());
    } else {
        m_dbf->writeAt(off, raw.data(), raw.size());
    }
    for (Chunk& c : m_chunks) {
        if (off >= c.first && off + raw.size() <= c.first + c.used) {
            std::memcpy(c.bytes.data() + (off - c.first), raw.data(), raw.size());
        } else if (off < c.first + c.used && off + raw.size() > c.first) {
            c.used = 0;  // partly covered: simpler to forget it
        }
    }
}

void TableFile::storeBlobs(std::string& raw, const std::vector<BlobWrite>& blobs) {
    bool wrote = false;
    for (const BlobWrite& b : blobs) {
        const FieldDef& f = m_header.fields.at(static_cast<std::size_t>(b.field));
        std::uint32_t block = 0;
        if (!b.empty()) {
            if (!m_memo)
                throw plat::DatabaseError("The table " + m_path + " has no memo file");
            block = b.source ? m_memo->append(*b.source) : m_memo->append(*b.data);
        }
        std::string ptr = blockPointerText(block);
        raw.replace(f.offset, f.length, ptr);
        wrote = wrote || block != 0;
    }
    // The blocks are on the disk before any record that points to them (a bulk load syncs once
    // for each run of records instead).
    if (wrote && !m_memo->inBulk())
        m_memo->sync();
}

void TableFile::afterFailedWrite() {
    // What is on disk is the truth: forget what this object believed, and keep the index
    // suspect until it is rebuilt (its note on disk says so too, for the next program).
    m_known = FileStamp{};
    m_indexSuspect = m_mdx != nullptr;
    try {
        refresh();
    } catch (...) {
    }
}

void TableFile::ensureIndexSound() {
    if (!m_indexSuspect)
        return;
    rebuildIndex(currentTagSpecs());
    m_indexSuspect = false;
}

// Every write: a refusal because another program changed things wrote nothing; after any other
// failure, what is on disk is read afresh. A replaced table is opened again at its path.
template <class Write>
auto TableFile::guarded(Write&& write) {
    try {
        return write();
    } catch (const ChangedElsewhere& e) {
        if (e.kind() == ChangedElsewhere::Kind::TableReplaced)
            reopen();
        throw;
    } catch (...) {
        afterFailedWrite();
        throw;
    }
}

std::uint32_t TableFile::append(std::string raw, const std::vector<BlobWrite>& blobs) {
    return guarded([&] { return appendRecord(std::move(raw), blobs); });
}

void TableFile::update(std::uint32_t recno, std::string raw, const std::vector<BlobWrite>& blobs,
                       const std::string& basis) {
    guarded([&] { updateRecord(recno, std::move(raw), blobs, basis); });
}

void TableFile::erase(std::uint32_t recno, const std::string& basis) {
    guarded([&] { eraseRecord(recno, basis); });
}

void TableFile::checkNotReplaced() {
    // A sync or backup tool swaps in a copy by rename: this object's files are then unlinked,
    // and whatever it wrote there would be lost.
    auto replaced = [&](File& f) { return m_fs.stampOf(f.path()).fileId != f.stamp().fileId; };
    if (replaced(*m_dbf) || (m_memo && replaced(m_memo->file())))
        throw ChangedElsewhere(ChangedElsewhere::Kind::TableReplaced,
                               "Another program replaced the table " + m_path +
                                   " while it was open: nothing was stored. The table has been "
                                   "opened again from the files now under its name.");
}

// Another program may have appended or changed records since this process last looked, without
// touching the index: the index is checked against the records, and rebuilt if it differs,
// before this write builds on it.
void TableFile::catchUpWithOtherPrograms() {
    if (m_dbf->stamp() == m_indexedStamp)
        return;
    // What the other program wrote reaches the disk before anything of ours that builds on it
    // (the header's count, an index of its records).
    m_dbf->sync();
    if (m_memo)
        m_memo->sync();
    dropCaches();
    if (m_mdx && !m_indexSuspect && !indexMatchesTable())
        m_indexSuspect = true;
    ensureIndexSound();
    m_indexedStamp = m_dbf->stamp();
}

// Under the write lock, before the change itself writes anything.
void TableFile::beginWrite() {
    checkNotReplaced();
    refreshFromDisk(true);
    catchUpWithOtherPrograms();
    ensureIndexSound();
    if (m_memo)
        m_memo->repairHeader();
}

void TableFile::checkBasis(std::uint32_t recno, const std::string& now, const std::string& basis,
                           bool deleting) {
    if (!isDeleted(now) && now.size() == basis.size() &&
        (now == basis || (m_ownWrites.count(recno) && m_ownWrites[recno] == now)))
        return;
    const bool deleted = isDeleted(now) || now.size() != basis.size();
    const std::string what = "Another program " + std::string(deleted ? "deleted" : "changed") +
                             " record " + std::to_string(recno) + " of " + m_path;
    if (deleting)
        throw ChangedElsewhere(ChangedElsewhere::Kind::RecordChanged,
                               what + " after it was shown: nothing was deleted.");
    throw ChangedElsewhere(
        deleted ? ChangedElsewhere::Kind::RecordDeleted : ChangedElsewhere::Kind::RecordChanged,
        what + " after you began to edit it: nothing was stored. What you " +
            "typed is kept; store it again to " +
            (deleted ? "add it as a new record." : "write it over the record as it now stands."));
}

void TableFile::checkMemoRoom(const std::vector<BlobWrite>& blobs) {
    std::vector<std::size_t> sizes;
    for (const BlobWrite& b : blobs)
        if (!b.empty())
            sizes.push_back(static_cast<std::size_t>(b.size()));
    if (sizes.empty())
        return;
    if (!m_memo)
        throw plat::DatabaseError("The table " + m_path + " has no memo file");
    m_memo->checkRoom(sizes);
}

// The note on disk says "not clean" before the first change of this process reaches the table,
// so that a power cut at any later point leaves an index that the next open checks.
void TableFile::noteIndexChanging() {
    if (!m_mdx)
        return;
    const std::string note = m_mdx->readStamp();
    if (m_noteDirty && note.compare(0, 4, kStampMagic, 4) == 0 && note[4] == 0)
        return;
    m_mdx->writeStamp(makeStamp(false));
    m_mdx->file().sync();
    m_noteDirty = true;
}

void TableFile::finishWrite(std::uint32_t recno, const std::string& raw) {
    m_ownWrites[recno] = raw;
    m_known = m_dbf->stamp();
    m_indexedStamp = m_known;
    ++m_generation;
}

// The order of the writes, and the syncs between them, is what keeps a power cut at any point
// from losing anything stored before: doc/table-files.md.
std::uint32_t TableFile::appendRecord(std::string raw, const std::vector<BlobWrite>& blobs) {
    requireWritable();
    raw.resize(m_header.recordLength, ' ');
    raw[0] = static_cast<char>(kLiveFlag);
    WriteLock lock(*m_dbf);
    m_dbf->lock(kAppendLockOffset, 1, LockKind::Exclusive, true);
    struct AppendUnlock {
        File& f;
        ~AppendUnlock() { f.unlock(kAppendLockOffset, 1); }
    } appendUnlock{*m_dbf};
    beginWrite();
    checkMemoRoom(blobs);
    noteIndexChanging();
    storeBlobs(raw, blobs);
    const std::uint32_t recno = m_header.recordCount + 1;
    // The record (with the end mark after it) is on disk before the count that makes it part of
    // the table; the index follows, and is rebuilt should a crash leave it behind.
    writeRecordBytes(recno, raw, true);
    m_dbf->sync();
    m_header.recordCount = recno;
    writeFixedHeader();
    m_dbf->sync();
    if (m_mdx)
        for (int t = 0; t < m_mdx->tagCount(); ++t) m_mdx->insert(t, keyOf(t, raw), recno);
    if (m_live)
        ++*m_live;
    finishWrite(recno, raw);
    return recno;
}

std::uint32_t TableFile::appendBulk(const RecordSource& next) {
    return guarded([&] { return appendBulkRecords(next); });
}

std::uint32_t TableFile::appendBulkRecords(const RecordSource& next) {
    requireWritable();
    WriteLock lock(*m_dbf);
    m_dbf->lock(kAppendLockOffset, 1, LockKind::Exclusive, true);
    struct AppendUnlock {
        File& f;
        ~AppendUnlock() { f.unlock(kAppendLockOffset, 1); }
    } appendUnlock{*m_dbf};
    beginWrite();
    noteIndexChanging();
    struct BulkMemo {
        MemoFile* memo;
        ~BulkMemo() {
            try {
                if (memo)
                    memo->endBulk();
            } catch (...) {
                // The write that failed is already on its way to the caller.
            }
        }
    } bulkMemo{m_memo.get()};
    if (m_memo)
        m_memo->beginBulk();

    constexpr std::size_t kRunBytes = 8u << 20;
    const std::uint32_t before = m_header.recordCount;
    std::uint32_t recno = before;
    std::string raw, run;
    std::vector<BlobWrite> blobs;
    // As for one append (doc/table-files.md), a run of records at a time: the blobs are on the
    // disk before the records that point to them, the records (with the end mark after them)
    // before the count that makes them part of the table.
    auto flush = [&] {
        if (run.empty())
            return;
        if (m_memo) {
            m_memo->flushBulk();
            m_memo->sync();
        }
        const std::uint32_t first = m_header.recordCount + 1;
        run.push_back(static_cast<char>(kEndOfFile));
        m_dbf->writeAt(m_header.headerLength + std::uint64_t(first - 1) * m_header.recordLength,
                       run.data(), run.size());
        run.clear();
        m_dbf->sync();
        m_header.recordCount = recno;
        writeFixedHeader();
        m_dbf->sync();
    };
    for (;;) {
        raw.clear();
        blobs.clear();
        if (!next(raw, blobs))
            break;
        raw.resize(m_header.recordLength, ' ');
        raw[0] = static_cast<char>(kLiveFlag);
        storeBlobs(raw, blobs);
        run += raw;
        ++recno;
        if (run.size() >= kRunBytes)
            flush();
    }
    flush();
    if (m_memo) {
        bulkMemo.memo = nullptr;
        m_memo->endBulk();
        m_memo->dropCache();
    }
    m_chunks.clear();
    m_chunkUse.clear();
    const std::uint32_t added = recno - before;
    if (m_live)
        *m_live += added;
    m_known = m_dbf->stamp();
    m_indexedStamp = m_known;
    if (m_mdx && added > 0) {
        const bool rebuiltAtOpen = m_rebuiltAtOpen;
        rebuildIndex(currentTagSpecs());
        m_rebuiltAtOpen = rebuiltAtOpen;
    }
    ++m_generation;
    return added;
}

void TableFile::updateRecord(std::uint32_t recno, std::string raw,
                             const std::vector<BlobWrite>& blobs, const std::string& basis) {
    requireWritable();
    WriteLock lock(*m_dbf);
    beginWrite();
    std::string old;
    if (!readRecord(recno, old))
        old.clear();
    checkBasis(recno, old, basis, false);
    raw.resize(m_header.recordLength, ' ');
    raw[0] = old[0];
    checkMemoRoom(blobs);
    noteIndexChanging();
    storeBlobs(raw, blobs);
    writeRecordBytes(recno, raw, false);
    writeFixedHeader();
    m_dbf->sync();
    if (m_mdx) {
        for (int t = 0; t < m_mdx->tagCount(); ++t) {
            std::string before = keyOf(t, old), after = keyOf(t, raw);
            if (before == after)
                continue;
            m_mdx->remove(t, before, recno);
            m_mdx->insert(t, after, recno);
        }
    }
    finishWrite(recno, raw);
}

void TableFile::eraseRecord(std::uint32_t recno, const std::string& basis) {
    requireWritable();
    WriteLock lock(*m_dbf);
    beginWrite();
    std::string raw;
    if (!readRecord(recno, raw) || isDeleted(raw))
        return;  // gone already
    checkBasis(recno, raw, basis, true);
    raw[0] = static_cast<char>(kDeletedFlag);
    // A deleted record keeps its keys in the tags, as dBASE does; only the flag changes.
    noteIndexChanging();
    writeRecordBytes(recno, raw, false);
    writeFixedHeader();
    m_dbf->sync();
    if (m_live)
        --*m_live;
    finishWrite(recno, raw);
}

// At close the index is brought to the disk and its note says "clean" for the table as this
// process left it; when another program wrote since, the note stays "not clean" and the next
// open checks the index.
void TableFile::markCleanAtClose() {
    if (!m_noteDirty || !m_mdx || !m_dbf || !m_writable)
        return;
    try {
        WriteLock lock(*m_dbf);
        if (m_indexSuspect || !(m_dbf->stamp() == m_indexedStamp) ||
            m_fs.stampOf(m_mdxPath).fileId != m_mdx->file().stamp().fileId)
            return;
        m_mdx->file().sync();
        markIndexClean();
        m_noteDirty = false;
    } catch (const plat::Error&) {
        // The note stays "not clean": the next open checks the index.
    }
}

void TableFile::reopen() {
    m_mdx.reset();
    m_memo.reset();
    m_dbf.reset();
    m_recordLocks.clear();
    m_ownWrites.clear();
    m_noteDirty = false;
    m_indexSuspect = false;
    m_indexProblem.clear();
    m_writable = true;
    m_readOnlyReason.clear();
    m_rebuiltAtOpen = false;
    m_mdxPath.clear();
    m_header = DbfHeader{};
    dropCaches();
    load();
}

bool TableFile::lockRecord(std::uint32_t recno, bool wait) {
    if (!m_writable)
        return true;
    int& n = m_recordLocks[recno];
    if (n == 0 && !m_dbf->lock(recordLockOffset(recno), 1, LockKind::Exclusive, wait)) {
        m_recordLocks.erase(recno);
        return false;
    }
    ++n;
    return true;
}

void TableFile::unlockRecord(std::uint32_t recno) {
    auto it = m_recordLocks.find(recno);
    if (it == m_recordLocks.end())
        return;
    if (--it->second == 0) {
        m_dbf->unlock(recordLockOffset(recno), 1);
        m_recordLocks.erase(it);
    }
}

// ---- index lookups -----------------------------------------------------------------------

int TableFile::findTag(const std::string& name) const {
    return m_mdx ? m_mdx->findTag(name) : -1;
}

const TagInfo& TableFile::tagInfo(int tag) const {
    return m_mdx->tag(tag);
}

std::string TableFile::keyOf(int tag, const std::string& raw) const {
    const TagInfo& t = m_mdx->tag(tag);
    int f = m_header.fieldIndex(t.expression);
    if (f < 0)
        return std::string(t.keyLength, ' ');
    const FieldDef& fd = m_header.fields[static_cast<std::size_t>(f)];
    std::string key = raw.substr(fd.offset, fd.length);
    key.resize(t.keyLength, ' ');
    return key;
}

std::optional<std::string> TableFile::searchKey(int tag, const QString& value) const {
    auto bytes = m_codePage->encode(value);
    const TagInfo& t = m_mdx->tag(tag);
    if (!bytes || bytes->size() > t.keyLength)
        return std::nullopt;
    bytes->resize(t.keyLength, ' ');
    return bytes;
}

int TableFile::compareKeys(const std::string& a, const std::string& b) const {
    std::size_t n = std::min(a.size(), b.size());
    int c = m_collation->compare(reinterpret_cast<const std::uint8_t*>(a.data()),
                                 reinterpret_cast<const std::uint8_t*>(b.data()), n);
    if (c != 0)
        return c;
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

std::optional<IndexEntry> TableFile::firstEntry(int tag) {
    ensureIndexSound();
    return m_mdx->first(tag);
}
std::optional<IndexEntry> TableFile::lastEntry(int tag) {
    ensureIndexSound();
    return m_mdx->last(tag);
}
std::optional<IndexEntry> TableFile::seek(int tag, const std::string& key, std::uint32_t recno) {
    ensureIndexSound();
    return m_mdx->seek(tag, key, recno);
}
std::vector<IndexEntry> TableFile::run(int tag, const std::string& key, std::uint32_t recno,
                                       std::size_t max) {
    ensureIndexSound();
    return m_mdx->run(tag, key, recno, max);
}

std::optional<IndexEntry> TableFile::seekBefore(int tag, const std::string& key,
                                                std::uint32_t recno) {
    ensureIndexSound();
    return m_mdx->seekBefore(tag, key, recno);
}

// ---- checks -------------------------------------------------------------------------------

std::vector<std::string> TableFile::check() {
    std::vector<std::string> faults;
    std::string raw;
    std::uint64_t inUseEnd = 0;  // one past the last memo block a record uses
    std::optional<ProgressReporter> progress(std::in_place, Work::CheckTable, m_header.recordCount);
    for (std::uint32_t r = 1; r <= m_header.recordCount; ++r, progress->advance()) {
        if (!readRecord(r, raw)) {
            faults.push_back("record " + std::to_string(r) + " cannot be read");
            break;
        }
        if (raw[0] != ' ' && raw[0] != '*')
            faults.push_back("record " + std::to_string(r) +
                             " has a deletion flag that is neither blank nor '*'");
        for (std::size_t f = 0; f < m_header.fields.size(); ++f) {
            if (!m_header.fields[f].isBlob())
                continue;
            std::uint32_t block = blobBlock(static_cast<int>(f), raw);
            if (block == 0)
                continue;
            if (!m_memo) {
                faults.push_back("record " + std::to_string(r) +
                                 " points into a memo file that is missing");
                continue;
            }
            std::uint64_t end = 0;
            std::string why = m_memo->check(block, &end);
            if (!why.empty())
                faults.push_back("record " + std::to_string(r) + " field " +
                                 m_header.fields[f].name + ": " + why);
            inUseEnd = std::max(inUseEnd, end);
        }
    }
    progress.reset();
    if (m_memo) {
        std::string why = memoHeaderFault(inUseEnd);
        if (!why.empty())
            faults.push_back(why);
    }
    if (!m_mdx && !m_indexProblem.empty() && (m_header.mdxFlag & 1 || m_mdxPath.size()))
        faults.push_back("the production index cannot be used: " + m_indexProblem);
    else if ((m_header.mdxFlag & 1) && !m_mdx)
        faults.push_back("the table says it has a production index, but there is none");
    for (const TagSpec& t : missingTags())
        faults.push_back("the production index lacks the tag " + t.name + " on " +
                         upperAscii(t.expression));
    if (m_mdx) {
        bool treesSound = true;
        for (int t = 0; t < m_mdx->tagCount(); ++t) {
            std::string why = m_mdx->verify(t);
            if (!why.empty())
                faults.push_back("tag " + m_mdx->tag(t).name + ": " + why);
            treesSound = treesSound && why.empty();
        }
        for (const auto& f : m_header.fields) {
            bool tagged = false;
            for (int t = 0; t < m_mdx->tagCount(); ++t)
                tagged = tagged || upperAscii(m_mdx->tag(t).expression) == upperAscii(f.name);
            if (f.mdxFlag && !tagged)
                faults.push_back("the field " + f.name +
                                 " is marked as indexed, but no tag of the index is on it");
        }
        // Checked whatever else is wrong: each fault is a line of its own.
        if (treesSound && !indexMatchesTable())
            faults.push_back("the index does not match the records");
    }
    return faults;
}

// A next-free block behind the blocks in use or the end of the file: another tool that trusts it
// writes its next blob over stored ones.
std::string TableFile::memoHeaderFault(std::uint64_t inUseEnd) {
    try {
        if (!m_memo->headerLags(inUseEnd))
            return {};
        const std::uint64_t end = m_memo->endBlock();
        return "the memo file's next free block is " + std::to_string(m_memo->nextFree()) +
               (inUseEnd > m_memo->nextFree()
                    ? ", but blocks up to " + std::to_string(inUseEnd - 1) + " are in use"
                    : ", but the file runs to block " + std::to_string(end - 1));
    } catch (const plat::Error& e) {
        return e.what();
    }
}

// ---- creating and restructuring -----------------------------------------------------------

bool TableFile::isOpenInThisProcess(FileSystem& fs, const std::string& path, bool readOnly) {
    auto it = registry().find(fs.canonical(path) + (readOnly ? "#ro" : "#rw"));
    return it != registry().end() && !it->second.expired();
}

// "RUVA_DB-orphaned-20261222-081502.DBT" beside from; a number is added until the name is free.
static std::string setAside(FileSystem& fs, const std::string& from) {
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

void TableFile::create(FileSystem& fs, const std::string& path, std::vector<FieldDef> fields,
                       std::vector<SetAsideFile>* setAsideFiles) {
    DbfHeader h;
    h.fields = std::move(fields);
    for (auto& f : h.fields) {
        f.name = upperAscii(f.name);
        if (f.isBlob())
            f.length = 10;
    }
    h.version = h.hasBlobs() ? 0x8B : 0x03;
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
            f.length = 10;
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
        h.version = 0x8B;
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
            if (index->readStamp() != indexNote(rewrite.oldStamp(), oldHeader.recordCount,
                                                oldHeader.languageDriver, true))
                index.reset();
        } catch (const plat::Error&) {
            index.reset();
        }
    }
    rewrite.commit();
    if (index) {
        try {
            index->writeStamp(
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
    WriteLock lock(*t->m_dbf);
    t->addTag(tagName, fieldName);
    t->m_rebuiltAtOpen = false;
}

}  // namespace db
