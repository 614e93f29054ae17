// An open index file: parsing its header and tags, reading nodes through the cache, the writes
// every change is made of, and noticing another program's writes.
//
// Nodes are cached write-through; the cache and the parsed headers are dropped whenever the
// file's size or modification time, or the start of a tag's header (root, size, change counter),
// shows that someone else wrote.
#include "MdxStore.h"

#include <algorithm>
#include <cstring>

#include "platform/core/AsciiCase.h"
#include "platform/core/Error.h"

namespace db::mdx {
namespace {

// Formats the low byte of v for a message, one digit from each half: 75 is 4 * 16 + 11, so it
// gives 0x4B. Higher bits are ignored.
std::string hex2(unsigned v) {
    static const char* d = "0123456789ABCDEF";
    std::string s = "0x";
    s += d[(v >> 4) & 15];
    s += d[v & 15];
    return s;
}

}  // namespace

// The path is taken from m_file, not from the moved-from parameter, which works because m_file is
// declared before m_path. Nothing is read here: m_header stays empty until parse(), so
// languageDriver() and allocationMark() must not be called earlier. Keys are compared in the order
// of the table's language driver, not the one named in the index header.
Store::Store(std::unique_ptr<File> file, bool readOnly, std::uint8_t tableLdid)
    : m_file(std::move(file)),
      m_path(m_file->path()),
      m_readOnly(readOnly),
      m_tableLdid(tableLdid),
      m_coll(&Collation::forLanguageDriver(tableLdid)) {}

void Store::damaged(const std::string& what) const {
    throw plat::DatabaseError("Index file " + m_path + " is damaged: " + what);
}

void Store::refuse(const std::string& what) const {
    throw plat::DatabaseError("Index file " + m_path + ": " + what);
}

// ---- parsing

void Store::parse() {
    namespace fh = fileheader;
    // The header, tag table and tags are built in locals and replace the members only after all of
    // them have parsed. The file size, block size and cache must change earlier, because
    // parseTag() checks pages against them and reads the root through the cache.
    m_fileSize = m_file->size();
    m_cache.reset(m_blockBytes);
    if (m_fileSize < fh::kBytes)
        damaged("the file is only " + std::to_string(m_fileSize) + " bytes long");
    std::vector<std::uint8_t> h(fh::kBytes);
    if (m_file->readAt(0, h.data(), h.size()) != h.size())
        damaged("the header is cut off");
    const std::uint8_t version = fh::kVersion.get(h.data());
    if (version != fh::kVersionIV && version != fh::kVersion7)
        damaged("unknown version byte " + hex2(version));
    std::uint32_t ppb = fh::kPagesPerBlock.get(h.data());
    std::uint32_t bb = fh::kBlockBytes.get(h.data());
    // Every page offset and buffer size depends on these two fields, so they must agree with each
    // other and stay within the limit before anything is sized by them.
    if (ppb == 0 || ppb > kMaxPagesPerBlock || bb != ppb * kPageBytes)
        damaged("block size " + std::to_string(bb) + " with " + std::to_string(ppb) +
                " pages per block");
    int count = fh::kTagsInUse.get(h.data());
    if (count > tagentry::kMaxTags)
        damaged("it lists " + std::to_string(count) + " tags (at most " +
                std::to_string(tagentry::kMaxTags) + " fit)");
    // The entry length matters only when there are entries to read, so a file without tags passes
    // with any value here.
    const std::uint8_t entryLength = fh::kTagEntryLength.get(h.data());
    if (count > 0 && entryLength != tagentry::kBytes)
        damaged("tag table entries of " + std::to_string(entryLength) + " bytes");
    std::vector<std::uint8_t> table(count * tagentry::kBytes);
    if (count > 0 &&
        m_file->readAt(tagentry::kTableOffset, table.data(), table.size()) != table.size())
        damaged("the tag table is cut off");

    m_pagesPerBlock = ppb;
    m_blockBytes = bb;
    m_cache.reset(m_blockBytes);
    // New blocks go after the last byte of the file, whatever the header's mark says: below
    // the end they could overwrite live nodes of a writer that died before updating the
    // mark, and far beyond it a damaged mark would make a huge sparse file.
    std::uint64_t pagesInFile = (m_fileSize + kPageBytes - 1) / kPageBytes;
    // The division rounds up, so a partly filled last page counts as used. If pages were 512
    // bytes, a file of 4097 bytes would give (4097 + 511) / 512 = 9, and as pages count from 0,
    // page 9 is the first one wholly past the end. The clamp comes before the narrowing cast.
    m_nextPage = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(std::max<std::uint64_t>(pagesInFile, kFirstBlockPage), kLastPage));

    std::vector<std::unique_ptr<Tag>> parsed;
    // A damaged tag throws here, while m_tags still holds the earlier set.
    for (int i = 0; i < count; ++i) parsed.push_back(parseTag(&table[i * tagentry::kBytes]));

    m_header = std::move(h);
    m_tagTable = std::move(table);
    // Keep the objects that callers may hold references to (through tag()) where possible.
    for (std::size_t i = 0; i < parsed.size(); ++i) {
        if (i < m_tags.size())
            *m_tags[i] = std::move(*parsed[i]);
        else
            m_tags.push_back(std::move(parsed[i]));
    }
    // Tags beyond the new count are destroyed, so a reference to one of them ends here. The
    // surviving objects keep their position, not their name: the object at index 2 now describes
    // whichever tag is third in the table.
    m_tags.resize(parsed.size());
    noteSeen();
}

std::unique_ptr<Tag> Store::parseTag(const std::uint8_t* e) {
    namespace th = tagheader;
    auto t = std::make_unique<Tag>();
    t->info.name = decodeCString(e + tagentry::kName.at, tagentry::kName.size);
    while (!t->info.name.empty() && t->info.name.back() == ' ') t->info.name.pop_back();
    const std::string label = "tag " + (t->info.name.empty() ? "(unnamed)" : t->info.name);
    t->headerPage = tagentry::kHeaderPage.get(e);
    // The product is taken in 64 bits so that a huge page number cannot wrap around and pass as a
    // position inside the file. The whole block has to fit, not just its first byte.
    if (t->headerPage < kFirstBlockPage ||
        std::uint64_t(t->headerPage) * kPageBytes + m_blockBytes > m_fileSize)
        damaged(label + " has its header at page " + std::to_string(t->headerPage) +
                ", outside the file");
    t->header.resize(m_blockBytes);
    if (m_file->readAt(std::uint64_t(t->headerPage) * kPageBytes, t->header.data(), m_blockBytes) !=
        m_blockBytes)
        damaged(label + " header is cut off");
    const std::uint8_t* h = t->header.data();
    t->root = th::kRoot.get(h);
    t->keyLen = th::kKeyLength.get(h);
    t->maxKeys = th::kMaxKeys.get(h);
    t->itemLen = th::kItemLength.get(h);
    const std::uint8_t typeByte = th::kKeyType.get(h);
    const char type = static_cast<char>(typeByte);
    if (type != 'C' && type != 'N' && type != 'D')
        damaged(label + " has key type " + hex2(typeByte));
    // An item is a pointer word followed by the key, and a node must have room for at least one
    // item and the trailing word. Later code indexes nodes by these lengths without checking them
    // again.
    if (t->keyLen == 0 || t->itemLen < t->keyLen + node::kWordBytes ||
        node::kItems + t->itemLen + node::kWordBytes > m_blockBytes)
        damaged(label + " has key length " + std::to_string(t->keyLen) + " in items of " +
                std::to_string(t->itemLen) + " bytes");
    // The trailing word is left out of this sum on purpose of reading: a node filled to maxKeys
    // without room for it is still accepted, while writeKeys below may be smaller.
    if (t->maxKeys == 0 || node::kItems + std::uint32_t(t->maxKeys) * t->itemLen > m_blockBytes)
        damaged(label + " allows " + std::to_string(t->maxKeys) + " keys per node");
    t->writeKeys = std::min(t->maxKeys, th::maxKeysFor(m_blockBytes, t->itemLen));

    t->info.expression = decodeCString(h + th::kExpression.at, th::kExpression.size);
    t->info.keyType = type;
    t->info.keyLength = t->keyLen;
    const std::uint8_t format = th::kKeyFormat.get(h);
    t->info.keyFormat = format;
    t->info.descending = (format & th::kFormatDescending) != 0;
    // Uniqueness can be recorded in the format bits or in a byte of its own, and either one is
    // enough.
    t->info.unique = (format & th::kFormatUnique) != 0 || th::kUnique.get(h) != 0;
    // A non-empty FOR expression counts even when the flag is clear. The size test keeps the look
    // at its first byte inside the header block, whose length varies with the file.
    t->info.hasFor = th::kHasFor.get(h) != 0 ||
                     (m_blockBytes > th::kForExpression && h[th::kForExpression] != 0);

    // The first reason that applies is the one reported, so a descending numeric tag is described
    // as numeric. Such tags still parse and can be reached through tagAt(); only maintainableTag()
    // turns them away.
    if (type != 'C')
        t->why = "tag " + t->info.name + " has " + (type == 'N' ? "numeric" : "date") +
                 " keys, which this program does not maintain";
    else if (t->info.descending)
        t->why = "tag " + t->info.name + " is descending, which this program does not maintain";
    else if (t->writeKeys < 2)
        t->why = "tag " + t->info.name + " has keys too long to maintain";
    t->maintainable = t->why.empty();

    // Checked separately so that the message names the root. The node() call after it relies on
    // maxKeys and itemLen, so both must have been validated by now.
    checkNodePage(*t, t->root, "root");
    node(*t, t->root);  // the root must at least be readable
    return t;
}

// ---- staying current

void Store::noteSeen() {
    // Clearing the settled flag makes the next refresh() compare tag headers again, since another
    // write could still fall within the same time step as this stamp.
    m_seen = m_file->stamp();
    m_seenSettled = false;
}

// Compares the start of the header on disk with the copy in memory. A short read counts as a
// change, which leads to a new parse. Our own changes to these bytes must reach the disk before
// the next refresh(), or they look like someone else's.
bool Store::headChanged(const Tag& t) {
    std::uint8_t head[tagheader::kHeadBytes];
    return m_file->readAt(std::uint64_t(t.headerPage) * kPageBytes, head, sizeof head) !=
               sizeof head ||
           std::memcmp(head, t.header.data(), sizeof head) != 0;
}

// Another writer shows in the file's size or time, and - as the time is coarse - in the root,
// size and change counter at the start of the tag's header, which every dBASE-style engine
// updates with each change.
void Store::refresh(int tag) {
    FileStamp now = m_file->stamp();
    bool changed = !(now == m_seen);
    if (!changed && !m_seenSettled) {
        // Once the file's time is older than the coarsest time step of any file system, a
        // write by anyone changes it: after one look at every tag's header, the time and
        // size alone tell.
        const bool settle = timeSettled(m_seen);
        // Until the time has settled, only the header of the tag in use is compared, and none at
        // all when tag is -1. The one pass made after settling covers every tag, because later
        // calls will skip this block.
        for (int i = 0; i < static_cast<int>(m_tags.size()) && !changed; ++i)
            if (settle || i == tag)
                changed = headChanged(*m_tags[i]);
        m_seenSettled = settle && !changed;
    }
    if (changed) {
        // The generation rises only after a successful parse; if parse() throws, it stays as it
        // was.
        parse();
        ++m_gen;
    } else if (m_cache.size() > NodeCache::kLimit) {
        // Trimming happens here, before the call has fetched any node, because pointers returned
        // by node() must last until the call ends.
        m_cache.trim();
    }
}

void Store::noteOwnWrites() {
    // Without a new stamp the next refresh() would take our own write for a foreign one and parse
    // the whole file again.
    noteSeen();
    ++m_gen;
}

void Store::reload() {
    parse();
    m_seen = m_file->stamp();
    // Raised even if the file turns out to be the same, so anything built on the earlier
    // generation is treated as stale.
    ++m_gen;
}

// ---- tags and keys

Tag& Store::tagAt(int i) {
    if (i < 0 || i >= static_cast<int>(m_tags.size()))
        refuse("there is no tag number " + std::to_string(i));
    return *m_tags[i];
}

const Tag& Store::tagAt(int i) const {
    if (i < 0 || i >= static_cast<int>(m_tags.size()))
        refuse("there is no tag number " + std::to_string(i));
    return *m_tags[i];
}

Tag& Store::maintainableTag(int i) {
    Tag& t = tagAt(i);
    // The reason was worked out by parseTag() and is empty exactly when the tag is maintainable.
    if (!t.maintainable)
        refuse(t.why);
    return t;
}

int Store::findTag(const std::string& name) const {
    // If two names differ only in case, the one earlier in the table is found.
    for (std::size_t i = 0; i < m_tags.size(); ++i)
        if (plat::equalsIgnoringAsciiCase(m_tags[i]->info.name, name))
            return static_cast<int>(i);
    return -1;
}

int Store::addTag(const std::string& name, const TagSpec& spec) {
    const int k = tagCount();
    std::uint32_t hp = m_nextPage;
    // Two blocks are needed, one for the header and one for the root. With 2 pages per block and
    // hp = 40, pages 40 to 43 are taken and the next free page is 44. The room is checked before
    // anything is written.
    if (!pagesFit(hp, 2 * m_pagesPerBlock))
        refuse("the file is full");
    auto blocks = tagheader::encodeNew(spec.expression, spec.keyLength, m_tableLdid, hp,
                                       m_blockBytes, m_pagesPerBlock);
    m_file->writeAt(std::uint64_t(hp) * kPageBytes, blocks.data(), blocks.size());
    // The known size must grow before parseTag() runs below, as it rejects a header or root page
    // beyond m_fileSize.
    m_fileSize = std::max(m_fileSize, std::uint64_t(hp) * kPageBytes + blocks.size());
    m_nextPage = hp + 2 * m_pagesPerBlock;
    writeAllocationMark();

    const std::size_t entry = std::size_t(k) * tagentry::kBytes;
    m_tagTable.resize(entry + tagentry::kBytes, 0);
    tagentry::encode(&m_tagTable[entry], name, hp);
    // Linking the new name may alter one existing entry, whose index is returned so that it can be
    // written too. A negative result means there is none to write.
    int parent = tagentry::linkName(m_tagTable.data(), k);
    m_file->writeAt(tagentry::kTableOffset + entry, &m_tagTable[entry], tagentry::kBytes);
    if (parent >= 0) {
        const std::size_t p = std::size_t(parent) * tagentry::kBytes;
        m_file->writeAt(tagentry::kTableOffset + p, &m_tagTable[p], tagentry::kBytes);
    }
    // The count goes to disk after the blocks and the entries, so until this write the file still
    // lists only k tags.
    fileheader::kTagsInUse.put(m_header.data(), static_cast<std::uint16_t>(k + 1));
    writeHeaderBytes(fileheader::kTagsInUse.at, fileheader::kTagsInUse.size);
    touchFileDate();
    // The tag is read back from the file, so a new tag passes the same checks as one found on
    // opening.
    m_tags.push_back(parseTag(&m_tagTable[entry]));
    noteOwnWrites();
    return k;
}

void Store::checkWritable() const {
    if (m_readOnly)
        refuse("it is open read-only, so it cannot be changed");
}

void Store::checkKey(const Tag& t, const std::string& key) const {
    // Comparisons read keyLen bytes from both sides, so a shorter key would be read past its end.
    // Unlike lookupKey(), this neither pads nor accepts a prefix.
    if (key.size() != t.keyLen)
        refuse("a key of " + std::to_string(key.size()) + " bytes was given for tag " +
               t.info.name + ", whose keys are " + std::to_string(t.keyLen) + " bytes");
}

std::string Store::lookupKey(const Tag& t, const std::string& key) const {
    if (key.size() > t.keyLen)
        refuse("a key of " + std::to_string(key.size()) + " bytes was given for tag " +
               t.info.name + ", whose keys are " + std::to_string(t.keyLen) + " bytes");
    // With a key length of 5, the key AB becomes AB followed by three NUL bytes.
    std::string k = key;
    k.resize(t.keyLen, '\0');
    return k;
}

// ---- nodes

void Store::checkNodePage(const Tag& t, std::uint32_t page, const char* what) const {
    if (page < kFirstBlockPage || std::uint64_t(page) * kPageBytes + m_blockBytes > m_fileSize)
        pageOutside(t, page, what);
}

void Store::pageOutside(const Tag& t, std::uint32_t page, const char* what) const {
    damaged("tag " + t.info.name + " " + what + " points to page " + std::to_string(page) +
            ", outside the file");
}

void Store::tooManyKeys(const Tag& t, std::uint32_t page, std::uint32_t n) const {
    damaged("tag " + t.info.name + " node at page " + std::to_string(page) + " has " +
            std::to_string(n) + " keys");
}

const std::uint8_t* Store::readNode(const Tag& t, std::uint32_t page) {
    auto buf = m_cache.buffer();
    // A short read throws before the buffer is handed to the cache, so a partial node is never
    // kept.
    if (m_file->readAt(std::uint64_t(page) * kPageBytes, buf.get(), m_blockBytes) != m_blockBytes)
        damaged("tag " + t.info.name + " node at page " + std::to_string(page) + " is cut off");
    return m_cache.keep(page, std::move(buf));
}

// ---- writes

void Store::writeBlock(std::uint32_t page, const std::uint8_t* data) {
    // The file is written first, so if that throws the cache does not hold a node the disk lacks.
    // The size is raised as well, or node() would reject a block just added at the end.
    m_file->writeAt(std::uint64_t(page) * kPageBytes, data, m_blockBytes);
    m_fileSize = std::max(m_fileSize, std::uint64_t(page) * kPageBytes + m_blockBytes);
    m_cache.store(page, data);
}

// The cache is not updated, so these pages must not already be in it; node() would go on returning
// the older copy.
void Store::writeBlocks(std::uint32_t page, const std::uint8_t* data, std::size_t bytes) {
    m_file->writeAt(std::uint64_t(page) * kPageBytes, data, bytes);
    m_fileSize = std::max(m_fileSize, std::uint64_t(page) * kPageBytes + bytes);
}

// Changes memory only. The caller still has to write the block, the tag header and the allocation
// mark, and node() rejects the page until a write has extended m_fileSize over it.
std::uint32_t Store::allocate(Tag& t) {
    if (!pagesFit(m_nextPage, m_pagesPerBlock))
        refuse("the file is full");
    std::uint32_t page = m_nextPage;
    m_nextPage += m_pagesPerBlock;
    // The tag's size is counted in pages, not blocks: with 2 pages per block each allocation adds
    // 2.
    tagheader::kPagesUsed.put(t.header.data(),
                              tagheader::kPagesUsed.get(t.header.data()) + m_pagesPerBlock);
    return page;
}

void Store::writeHeaderBytes(std::size_t at, std::size_t size) {
    // The header starts at offset 0 of the file, so the same offset serves for the file and for
    // m_header.
    m_file->writeAt(at, &m_header[at], size);
}

void Store::writeAllocationMark() {
    // verify() measures pages against this mark, so it has to be brought up to date after
    // allocate() before a check is run.
    fileheader::kNextPage.put(m_header.data(), m_nextPage);
    writeHeaderBytes(fileheader::kNextPage.at, fileheader::kNextPage.size);
}

void Store::writeTagHeader(const Tag& t) {
    // Only the leading part of the block is written; the rest on disk is left as it is.
    m_file->writeAt(std::uint64_t(t.headerPage) * kPageBytes, t.header.data(),
                    tagheader::kWrittenBytes);
}

void Store::touchFileDate() {
    std::uint8_t d[kDateBytes];
    encodeToday(d);
    std::uint8_t* at = &m_header[fileheader::kUpdated.at];
    // Skipping an equal date means that further changes on the same day cost no extra write.
    if (std::memcmp(at, d, kDateBytes) != 0) {
        std::memcpy(at, d, kDateBytes);
        writeHeaderBytes(fileheader::kUpdated.at, kDateBytes);
    }
}

std::string Store::readNote() {
    // Read afresh: another program may have changed it without changing the file's size.
    std::string out(fileheader::kNote.size, '\0');
    if (m_file->readAt(fileheader::kNote.at, out.data(), out.size()) != out.size())
        damaged("the header is cut off");
    std::memcpy(&m_header[fileheader::kNote.at], out.data(), out.size());
    return out;
}

void Store::writeNote(const std::string& note) {
    // The size is checked before the copy, which would otherwise run over the header fields after
    // the note.
    if (note.size() > fileheader::kNote.size)
        refuse("a note of " + std::to_string(note.size()) + " bytes does not fit");
    std::uint8_t* at = &m_header[fileheader::kNote.at];
    // Clearing the whole field first leaves no tail of a longer earlier note behind a shorter one.
    std::memset(at, 0, fileheader::kNote.size);
    std::memcpy(at, note.data(), note.size());
    writeHeaderBytes(fileheader::kNote.at, fileheader::kNote.size);
    noteOwnWrites();
}

}  // namespace db::mdx
