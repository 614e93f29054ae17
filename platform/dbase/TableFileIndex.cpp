// The production index at open: checked against the records, tags added, rebuilt beside the old
// file, or built in memory when the disk cannot take it.
#include "TableFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>

#include <QScopeGuard>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "MemoryFileSystem.h"
#include "Progress.h"
#include "TableLocks.h"
#include "TagKeysFeed.h"
#include "platform/core/Error.h"
#include "platform/core/ParallelSort.h"

namespace db {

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
    std::optional<LockedByte> writeLock;
    if (m_writable) {
        writeLock.emplace(*m_dbf, kHeaderLockOffset);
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
    bool checkAtOpen = false;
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
        if (!noteCurrent()) {
            if (m_writable && !m_options.readOnly) {
                checkAtOpen = true;  // checked below, and rebuilt there when out of step
            } else if (indexMatchesTable()) {
                markCheckedClean();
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
        if (checkAtOpen) {
            if (checkIndexOrRebuild())
                markCheckedClean();
            else if (!m_options.tagsIfMissing.empty())
                markFieldsIndexed();
        } else if (!m_mdx) {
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

void TableFile::markCheckedClean() {
    if (!m_writable)
        return;
    try {
        // What the check read may not have reached the disk yet (a process killed before it
        // synced a rebuild): the note calls the index clean only once it has.
        m_mdx->file().sync();
        markIndexClean();
    } catch (const plat::IoError&) {
        // The index is sound; the note is only a short cut for the next open.
    }
}

void TableFile::markFieldsIndexed() {
    // Each flag byte is written only when it is not set already.
    bool wrote = false;
    auto setFlag = [&](const HeaderBytes& flag) {
        std::string now(flag.bytes.size(), '\0');
        if (m_dbf->readAt(flag.offset, now.data(), now.size()) == now.size() && now == flag.bytes)
            return;
        m_dbf->writeAt(flag.offset, flag.bytes.data(), flag.bytes.size());
        wrote = true;
    };
    for (int t = 0; t < m_mdx->tagCount(); ++t) {
        const int f = m_header.fieldIndex(m_mdx->tag(t).expression);
        if (f < 0)
            continue;
        m_header.fields[static_cast<std::size_t>(f)].mdxFlag = true;
        setFlag(serializeDbfFieldMdxFlag(static_cast<std::size_t>(f)));
    }
    // The table names its production index only once the index holds the tags.
    m_header.mdxFlag |= dbf::kHasProductionIndex;
    setFlag(serializeDbfMdxFlag());
    if (wrote) {
        m_dbf->sync();
        m_known = m_dbf->stamp();
        m_indexedStamp = m_known;
    }
    // The note stays "not clean" until the close has synced the index, and then names the table
    // file as these flags left it.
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

TagKeys TableFile::tagKeysOf(const FieldDef& fd, std::uint16_t keyLength) {
    TagKeys k;
    k.keyLength = keyLength;
    const std::uint32_t count = m_header.recordCount;
    const std::size_t recordLength = m_header.recordLength;
    k.keys.assign(std::size_t(count) * keyLength, ' ');
    // Straight from the file in big runs of records, past the record cache: sequential reads, a
    // part of the table on each of several threads.
    const std::size_t per = std::max<std::size_t>(1, (1u << 20) / recordLength);
    const std::size_t take = std::min<std::size_t>(fd.length, keyLength);
    std::atomic<std::size_t> readable{
        count};  // the records before the first that could not be read
    plat::inParts(count, [&](std::size_t lo, std::size_t hi) {
        std::string buf(per * recordLength, '\0');
        for (std::size_t done = lo; done < hi;) {
            const std::size_t want = std::min(per, hi - done);
            const std::size_t got =
                m_dbf->readAt(recordOffset(m_header, static_cast<std::uint32_t>(done + 1)),
                              buf.data(), want * recordLength) /
                recordLength;
            for (std::size_t i = 0; i < got; ++i)
                std::memcpy(&k.keys[(done + i) * keyLength],
                            buf.data() + i * recordLength + fd.offset, take);
            done += got;
            if (got < want) {
                std::size_t seen = readable.load();
                while (done < seen && !readable.compare_exchange_weak(seen, done)) {
                }
                break;
            }
        }
    });
    k.keys.resize(readable.load() * keyLength);
    return k;
}

namespace {

// The buffers of the threads that sort keys live in malloc arenas of their own, which the list
// refill that follows an open cannot reuse: they go back to the system once the keys are gone.
void giveBackSortMemory() {
#ifdef __GLIBC__
    ::malloc_trim(0);
#endif
}

}  // namespace

std::function<TagKeys(int)> TableFile::sortedKeysOf(const std::vector<TagSpec>& tags) {
    return [this, tags](int i) {
        const FieldDef& fd =
            m_header.fields[static_cast<std::size_t>(m_header.fieldIndex(tags[i].expression))];
        TagKeys keys = tagKeysOf(fd, tags[i].keyLength);
        sortTagKeys(keys, *m_collation);
        return keys;
    };
}

std::vector<TagSpec> TableFile::usableTags(const std::vector<TagSpec>& tags) const {
    std::vector<TagSpec> usable;
    for (const auto& t : tags) {
        int f = m_header.fieldIndex(t.expression);
        if (f >= 0 && m_header.fields[f].type == 'C')
            usable.push_back(TagSpec{t.name, upperAscii(m_header.fields[f].name), 'C',
                                     m_header.fields[f].length});
    }
    return usable;
}

struct TableFile::NewIndex {
    FileSystem& fs;
    std::string tmp;
    std::unique_ptr<MdxFile> file;
    ProgressReporter progress;
    std::uint32_t perTag;
    bool swappedIn = false;

    NewIndex(FileSystem& f, std::string path, std::uint32_t records, int tags)
        : fs(f),
          tmp(std::move(path)),
          progress(Work::RebuildIndex, std::uint64_t(records) * tags),
          perTag(records) {}
    ~NewIndex() {
        if (swappedIn)
            return;
        // Half a rebuild is of no use to anyone.
        file.reset();
        try {
            fs.remove(tmp);
        } catch (const plat::Error&) {
            // The failure that ended the rebuild is on its way; the next open removes it.
        }
    }
    void load(int tag, const TagKeys& keys) {
        file->loadSorted(tag, keys);
        progress.advance(perTag);
    }
};

std::unique_ptr<TableFile::NewIndex> TableFile::beginNewIndex(FileSystem& fs,
                                                              const std::vector<TagSpec>& usable) {
    std::string tmp = m_mdxPath + ".tmp";
    fs.remove(tmp);
    auto fresh =
        std::make_unique<NewIndex>(fs, tmp, m_header.recordCount, static_cast<int>(usable.size()));
    fresh->file = MdxFile::create(fs, tmp, upperAscii(tableStem(m_path)).substr(0, 8),
                                  m_header.languageDriver, usable);
    return fresh;
}

// The new index takes the old one's name unsynced, its note saying "not clean": whatever of it
// a power cut leaves, the next open checks it, or finds it damaged, and rebuilds it (as it
// would the old one, which never matched the records). The close syncs it and marks it clean.
void TableFile::finishNewIndex(std::unique_ptr<NewIndex> fresh) {
    fresh->file->writeNote(makeNote(false));
    fresh->file.reset();
    // The index replaced is held open over the rename, so that its blocks are given back when
    // the table closes rather than inside the rename (where freeing a big file's blocks took a
    // quarter of a second of the open on a disk that discards them).
    try {
        if (fresh->fs.exists(m_mdxPath))
            m_replacedIndex = fresh->fs.open(m_mdxPath, OpenMode::ReadOnly);
    } catch (const plat::Error&) {
        // Then the rename gives them back.
    }
    fresh->fs.rename(fresh->tmp, m_mdxPath);
    fresh->swappedIn = true;
    m_mdx = MdxFile::open(fresh->fs, m_mdxPath, false, m_header.languageDriver);
    m_noteDirty = true;
    m_rebuiltAtOpen = true;
    ++m_generation;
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
    const auto giveBack = qScopeGuard(giveBackSortMemory);
    TagKeysFeed feed(sortedKeysOf(computed));
    for (int i = 0; i < static_cast<int>(computed.size()); ++i) feed.add(i);
    int i = 0;
    TagKeys keys;
    while (feed.next(i, keys)) {
        if (keys.count() != count || !m_mdx->verify(computedTag[i], keys).empty())
            return false;
        progress.advance(count);
    }
    return true;
}

bool TableFile::checkIndexOrRebuild() {
    const std::uint32_t count = m_header.recordCount;
    const std::vector<TagSpec> tags = currentTagSpecs();  // each one this engine computes
    const int n = static_cast<int>(tags.size());
    std::optional<ProgressReporter> checking(std::in_place, Work::CheckIndex,
                                             std::uint64_t(count) * n);
    std::unique_ptr<NewIndex> fresh;
    {
        const auto giveBack = qScopeGuard(giveBackSortMemory);
        TagKeysFeed feed(sortedKeysOf(tags));
        for (int i = 0; i < n; ++i) feed.add(i);
        int i = 0;
        TagKeys keys;
        while (feed.next(i, keys)) {
            if (!fresh) {
                // A tag's check stops at its first fault: the tag is written anew either way.
                if (keys.count() == count && m_mdx->verify(i, keys).empty()) {
                    checking->advance(count);
                    continue;
                }
                checking.reset();
                m_mdx.reset();
                fresh = beginNewIndex(m_fs, usableTags(tags));
                // The tags found in step are read again after those not checked yet.
                for (int done = 0; done < i; ++done) feed.add(done);
            }
            fresh->load(i, keys);
        }
    }
    if (!fresh)
        return true;
    finishNewIndex(std::move(fresh));
    return false;
}

void TableFile::rebuildIndex(const std::vector<TagSpec>& tags, FileSystem* into) {
    FileSystem& fs = into ? *into : m_fs;
    m_mdx.reset();
    const std::vector<TagSpec> usable = usableTags(tags);
    if (usable.empty())
        return;
    std::unique_ptr<NewIndex> fresh = beginNewIndex(fs, usable);
    {
        const auto giveBack = qScopeGuard(giveBackSortMemory);
        TagKeysFeed feed(sortedKeysOf(usable));
        for (int i = 0; i < static_cast<int>(usable.size()); ++i) feed.add(i);
        int i = 0;
        TagKeys keys;
        while (feed.next(i, keys)) fresh->load(i, keys);
    }
    finishNewIndex(std::move(fresh));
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

void TableFile::ensureIndexSound() {
    if (!m_indexSuspect)
        return;
    rebuildIndex(currentTagSpecs());
    m_indexSuspect = false;
}

}  // namespace db
