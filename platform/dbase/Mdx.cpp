// The production index (.MDX): file header and tag table, per-tag B-trees updated in place.
//
// Layout (all integers little-endian; "page" = 512 bytes, a node or tag header is one block of
// pagesPerBlock pages, 2 in every file we write):
//   pages 0-3    file header (0..543) and the tag table (32 bytes per tag from 544)
//   per tag      a header block (root page, pages used, key geometry, expression, counters)
//   nodes        uint32 n, uint32 0, then n items of itemLen bytes (uint32 ptr, key bytes);
//                in a branch the uint32 after the last item is the rightmost child, in a leaf
//                it is 0. A branch's key i is the highest key under child i; a leaf's ptr is the
//                record number.
//
// How this file keeps the trees:
//   * Entries are ordered by key (through the table's collation), then by record number, so
//     one (key, recno) is found by descending to the first child whose highest entry is >= it.
//     Children that share a separator key are told apart by the record number of their highest
//     entry, read off their rightmost path; a binary search over them keeps long runs of equal
//     keys cheap.
//   * Separators are kept exact: after every change a branch key equals the highest key below.
//   * Splits append blocks at the end of the file; blocks are never reused. A leaf that becomes
//     empty is unhooked from its branch; a branch left with one child is merged into or refilled
//     from a sibling, and a root with one child gives way to that child. Unhooked blocks stay in
//     the file as garbage until the index is rebuilt.
//   * load() writes a fresh packed tree after the end of the file and switches the tag's root to
//     it; the tag's old blocks are left behind unreferenced.
//   * Every mutating call has written all it changed (nodes, tag header with its change counter
//     and date, file header) before it returns. Nodes are cached write-through; the cache and
//     the parsed headers are dropped whenever the file's size or modification time, or the
//     start of the tag's header (root, size, change counter), shows that someone else wrote.
#include "Mdx.h"

#include <time.h>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <unordered_map>
#include <unordered_set>

#include "platform/core/AsciiCase.h"
#include "platform/core/Error.h"
#include "platform/core/LittleEndian.h"

namespace le = plat::le;
using plat::upperAscii;

namespace db {
namespace {

constexpr std::uint64_t kPage = 512;
constexpr std::size_t kHeaderBytes = 544;
constexpr std::size_t kTagTableOffset = 544;
constexpr std::size_t kTagEntryBytes = 32;
constexpr int kMaxTags = 47;
constexpr std::size_t kStampOffset = 64;
constexpr std::uint32_t kFirstNodePage = 4;
constexpr int kMaxDepth = 32;
constexpr std::size_t kCacheLimit = 4096;          // nodes; trimmed between calls beyond it
constexpr std::size_t kTagHeaderWriteBytes = 260;  // the fields we change, expression included
constexpr std::size_t kMaxExpression = 220;
constexpr std::uint16_t kMaxKeyLength = 100;
// Longer than the coarsest step of any file system's times (FAT keeps them in 2-second steps),
// with a second to spare for a time rounded up or a file server's clock running ahead of ours:
// a file time older than this changes with the next write, whoever makes it.
constexpr std::int64_t kTimeStepNs = 3'000'000'000;

std::string hex2(unsigned v) {
    static const char* d = "0123456789ABCDEF";
    std::string s = "0x";
    s += d[(v >> 4) & 15];
    s += d[v & 15];
    return s;
}

// Today as dBASE stores it: year - 1900, month, day.
void today(std::uint8_t out[3]) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    out[0] = static_cast<std::uint8_t>(std::clamp(tm.tm_year, 0, 255));
    out[1] = static_cast<std::uint8_t>(tm.tm_mon + 1);
    out[2] = static_cast<std::uint8_t>(tm.tm_mday);
}

// Text stored NUL-terminated in a fixed field, up to max bytes.
std::string cString(const std::uint8_t* p, std::size_t max) {
    std::size_t n = 0;
    while (n < max && p[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(p), n);
}

bool isBareFieldName(const std::string& e) {
    if (e.empty())
        return false;
    for (char c : e) {
        bool ok =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

std::uint16_t itemLengthFor(std::uint16_t keyLength) {
    return static_cast<std::uint16_t>(4 + (keyLength + 3) / 4 * 4);
}

}  // namespace

struct MdxFile::Impl {
    struct Tag {
        TagInfo info;
        std::uint32_t headerPage = 0;
        std::vector<std::uint8_t> header;  // the tag header block as on disk
        std::uint32_t root = 0;
        std::uint16_t keyLen = 0;
        std::uint16_t itemLen = 0;
        std::uint16_t maxKeys = 0;    // what a node may hold when read
        std::uint16_t writeKeys = 0;  // what we put in a node (leaves room for the trailing word)
        bool maintainable = false;
        std::string why;  // why not maintainable
    };

    // One node taken apart for editing: `count` slots of itemLen bytes (ptr, key). A branch's
    // last slot is its rightmost child; its key bytes mean nothing.
    struct Work {
        std::uint32_t page = 0;
        bool leaf = true;
        int count = 0;
        int idx = 0;  // child taken on the way down (branches)
        std::vector<std::uint8_t> s;
    };

    struct Step {
        std::uint32_t page;
        int idx;
        int n;
    };

    FileSystem& fs;
    std::unique_ptr<File> file;
    std::string path;
    bool readOnly = false;
    std::uint8_t tableLdid = 0;
    const Collation* coll = nullptr;

    std::vector<std::uint8_t> header;    // bytes 0..543
    std::vector<std::uint8_t> tagTable;  // 32 bytes per tag in use
    std::uint32_t pagesPerBlock = 2;
    std::uint32_t blockBytes = 1024;
    std::uint32_t nextPage = 0;  // where the next block goes
    std::uint64_t fileSize = 0;
    std::vector<std::unique_ptr<Tag>> tags;

    // Nodes as on disk. `used` is set when a cached node is read again; trimming keeps those
    // (the upper levels, read by nearly every call) and drops the ones read once.
    struct Cached {
        std::unique_ptr<std::uint8_t[]> buf;
        bool used = false;
    };
    std::unordered_map<std::uint32_t, Cached> cache;
    std::vector<Work> work;  // reused between calls
    std::vector<std::uint8_t> scratch;
    FileStamp stamp;
    bool stampSettled = false;
    std::uint64_t gen = 0;

    Impl(FileSystem& f, std::unique_ptr<File> fl, bool ro, std::uint8_t ldid)
        : fs(f),
          file(std::move(fl)),
          path(file->path()),
          readOnly(ro),
          tableLdid(ldid),
          coll(&Collation::forLanguageDriver(ldid)) {}

    // ---------------------------------------------------------------- errors

    [[noreturn]] void damaged(const std::string& what) const {
        throw plat::DatabaseError("Index file " + path + " is damaged: " + what);
    }
    [[noreturn]] void refuse(const std::string& what) const {
        throw plat::DatabaseError("Index file " + path + ": " + what);
    }

    // ---------------------------------------------------------------- parsing

    void parse() {
        fileSize = file->size();
        cache.clear();
        if (fileSize < kHeaderBytes)
            damaged("the file is only " + std::to_string(fileSize) + " bytes long");
        std::vector<std::uint8_t> h(kHeaderBytes);
        if (file->readAt(0, h.data(), h.size()) != h.size())
            damaged("the header is cut off");
        if (h[0] != 2 && h[0] != 3)
            damaged("unknown version byte " + hex2(h[0]));
        std::uint32_t ppb = le::get16(&h[20]);
        std::uint32_t bb = le::get16(&h[22]);
        if (ppb == 0 || ppb > 64 || bb != ppb * kPage)
            damaged("block size " + std::to_string(bb) + " with " + std::to_string(ppb) +
                    " pages per block");
        int count = le::get16(&h[28]);
        if (count > kMaxTags)
            damaged("it lists " + std::to_string(count) + " tags (at most " +
                    std::to_string(kMaxTags) + " fit)");
        if (count > 0 && h[26] != kTagEntryBytes)
            damaged("tag table entries of " + std::to_string(h[26]) + " bytes");
        std::vector<std::uint8_t> table(count * kTagEntryBytes);
        if (count > 0 && file->readAt(kTagTableOffset, table.data(), table.size()) != table.size())
            damaged("the tag table is cut off");

        pagesPerBlock = ppb;
        blockBytes = bb;
        // New blocks go after the last byte of the file, whatever the header's mark says: below
        // the end they could overwrite live nodes of a writer that died before updating the
        // mark, and far beyond it a damaged mark would make a huge sparse file.
        std::uint64_t pagesInFile = (fileSize + kPage - 1) / kPage;
        nextPage = static_cast<std::uint32_t>(std::min<std::uint64_t>(
            std::max<std::uint64_t>(pagesInFile, kFirstNodePage), 0xFFFFFFF0u));

        std::vector<std::unique_ptr<Tag>> parsed;
        for (int i = 0; i < count; ++i) parsed.push_back(parseTag(&table[i * kTagEntryBytes]));

        header = std::move(h);
        tagTable = std::move(table);
        // Keep the objects that callers may hold references to (through tag()) where possible.
        for (std::size_t i = 0; i < parsed.size(); ++i) {
            if (i < tags.size())
                *tags[i] = std::move(*parsed[i]);
            else
                tags.push_back(std::move(parsed[i]));
        }
        tags.resize(parsed.size());
        noteStamp();
    }

    void noteStamp() {
        stamp = file->stamp();
        stampSettled = false;
    }

    static std::int64_t wallClockNs() {
        timespec ts{};
        ::clock_gettime(CLOCK_REALTIME, &ts);
        return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    }

    bool headChanged(const Tag& t) {
        std::uint8_t head[24];
        return file->readAt(std::uint64_t(t.headerPage) * kPage, head, sizeof head) !=
                   sizeof head ||
               std::memcmp(head, t.header.data(), sizeof head) != 0;
    }

    std::unique_ptr<Tag> parseTag(const std::uint8_t* e) {
        auto t = std::make_unique<Tag>();
        t->info.name = cString(e + 4, 11);
        while (!t->info.name.empty() && t->info.name.back() == ' ') t->info.name.pop_back();
        const std::string label = "tag " + (t->info.name.empty() ? "(unnamed)" : t->info.name);
        t->headerPage = le::get32(e);
        if (t->headerPage < kFirstNodePage ||
            std::uint64_t(t->headerPage) * kPage + blockBytes > fileSize)
            damaged(label + " has its header at page " + std::to_string(t->headerPage) +
                    ", outside the file");
        t->header.resize(blockBytes);
        if (file->readAt(std::uint64_t(t->headerPage) * kPage, t->header.data(), blockBytes) !=
            blockBytes)
            damaged(label + " header is cut off");
        const std::uint8_t* th = t->header.data();
        t->root = le::get32(th);
        t->keyLen = le::get16(th + 12);
        t->maxKeys = le::get16(th + 14);
        t->itemLen = le::get16(th + 18);
        char type = static_cast<char>(th[9]);
        if (type != 'C' && type != 'N' && type != 'D')
            damaged(label + " has key type " + hex2(th[9]));
        if (t->keyLen == 0 || t->itemLen < t->keyLen + 4u || 8u + t->itemLen + 4u > blockBytes)
            damaged(label + " has key length " + std::to_string(t->keyLen) + " in items of " +
                    std::to_string(t->itemLen) + " bytes");
        if (t->maxKeys == 0 || 8u + std::uint32_t(t->maxKeys) * t->itemLen > blockBytes)
            damaged(label + " allows " + std::to_string(t->maxKeys) + " keys per node");
        t->writeKeys = static_cast<std::uint16_t>(
            std::min<std::uint32_t>(t->maxKeys, (blockBytes - 12) / t->itemLen));

        t->info.expression = cString(th + 24, kMaxExpression);
        t->info.keyType = type;
        t->info.keyLength = t->keyLen;
        t->info.keyFormat = th[8];
        t->info.descending = (th[8] & 0x08) != 0;
        t->info.unique = (th[8] & 0x40) != 0 || th[23] != 0;
        t->info.hasFor = th[245] != 0 || (blockBytes > 762 && th[762] != 0);

        if (type != 'C')
            t->why = "tag " + t->info.name + " has " + (type == 'N' ? "numeric" : "date") +
                     " keys, which this program does not maintain";
        else if (t->info.descending)
            t->why = "tag " + t->info.name + " is descending, which this program does not maintain";
        else if (t->writeKeys < 2)
            t->why = "tag " + t->info.name + " has keys too long to maintain";
        t->maintainable = t->why.empty();

        checkNodePage(*t, t->root, "root");
        node(*t, t->root);  // the root must at least be readable
        return t;
    }

    // ---------------------------------------------------------------- staying current

    // Called at the start of every public call: notices writes by others and trims the cache.
    // Another writer shows in the file's size or time, and - as the time is coarse - in the
    // root, size and change counter at the start of the tag's header, which every dBASE-style
    // engine updates with each change.
    void refresh(int tag = -1) {
        FileStamp now = file->stamp();
        bool changed = !(now == stamp);
        if (!changed && !stampSettled) {
            // Once the file's time is older than the coarsest time step of any file system, a
            // write by anyone changes it: after one look at every tag's header, the time and
            // size alone tell.
            const bool settle = wallClockNs() - stamp.mtimeNs > kTimeStepNs;
            for (int i = 0; i < static_cast<int>(tags.size()) && !changed; ++i)
                if (settle || i == tag)
                    changed = headChanged(*tags[i]);
            stampSettled = settle && !changed;
        }
        if (changed) {
            parse();
            ++gen;
        } else if (cache.size() > kCacheLimit) {
            trimCache();
        }
    }

    void trimCache() {
        for (auto it = cache.begin(); it != cache.end();) {
            if (!it->second.used) {
                it = cache.erase(it);
            } else {
                it->second.used = false;
                ++it;
            }
        }
        if (cache.size() > kCacheLimit * 3 / 4)
            cache.clear();
    }

    void noteOwnWrites() {
        noteStamp();
        ++gen;
    }

    void checkWritable() const {
        if (readOnly)
            refuse("it is open read-only, so it cannot be changed");
    }

    Tag& tagAt(int i) {
        if (i < 0 || i >= static_cast<int>(tags.size()))
            refuse("there is no tag number " + std::to_string(i));
        return *tags[i];
    }

    Tag& maintainableTag(int i) {
        Tag& t = tagAt(i);
        if (!t.maintainable)
            refuse(t.why);
        return t;
    }

    void checkKey(const Tag& t, const std::string& key) const {
        if (key.size() != t.keyLen)
            refuse("a key of " + std::to_string(key.size()) + " bytes was given for tag " +
                   t.info.name + ", whose keys are " + std::to_string(t.keyLen) + " bytes");
    }

    // Keys for lookups: shorter ones are padded with NUL, the lowest byte in every key order, so
    // that seeking a prefix finds the first key that starts with it.
    std::string lookupKey(const Tag& t, const std::string& key) const {
        if (key.size() > t.keyLen)
            refuse("a key of " + std::to_string(key.size()) + " bytes was given for tag " +
                   t.info.name + ", whose keys are " + std::to_string(t.keyLen) + " bytes");
        std::string k = key;
        k.resize(t.keyLen, '\0');
        return k;
    }

    // ---------------------------------------------------------------- node access

    void checkNodePage(const Tag& t, std::uint32_t page, const char* what) const {
        if (page < kFirstNodePage || std::uint64_t(page) * kPage + blockBytes > fileSize)
            damaged("tag " + t.info.name + " " + what + " points to page " + std::to_string(page) +
                    ", outside the file");
    }

    // The node at page, read through the cache and checked. The pointer stays valid for the
    // rest of the call (the cache is only emptied between calls).
    const std::uint8_t* node(const Tag& t, std::uint32_t page) {
        checkNodePage(t, page, "node pointer");
        const std::uint8_t* b;
        auto it = cache.find(page);
        if (it != cache.end()) {
            it->second.used = true;
            b = it->second.buf.get();
        } else {
            auto buf = std::make_unique<std::uint8_t[]>(blockBytes);
            if (file->readAt(std::uint64_t(page) * kPage, buf.get(), blockBytes) != blockBytes)
                damaged("tag " + t.info.name + " node at page " + std::to_string(page) +
                        " is cut off");
            b = buf.get();
            cache.emplace(page, Cached{std::move(buf), false});
        }
        std::uint32_t n = le::get32(b);
        if (n > t.maxKeys || 8u + std::uint64_t(n) * t.itemLen > blockBytes)
            damaged("tag " + t.info.name + " node at page " + std::to_string(page) + " has " +
                    std::to_string(n) + " keys");
        return b;
    }

    bool isLeaf(const Tag& t, const std::uint8_t* b) const {
        std::uint64_t off = 8 + std::uint64_t(le::get32(b)) * t.itemLen;
        return off + 4 > blockBytes || le::get32(b + off) == 0;
    }
    static std::uint32_t ptrAt(const Tag& t, const std::uint8_t* b, std::uint32_t i) {
        return le::get32(b + 8 + std::size_t(i) * t.itemLen);
    }
    static const std::uint8_t* keyAt(const Tag& t, const std::uint8_t* b, std::uint32_t i) {
        return b + 12 + std::size_t(i) * t.itemLen;
    }

    void writeBlock(std::uint32_t page, const std::uint8_t* data) {
        file->writeAt(std::uint64_t(page) * kPage, data, blockBytes);
        fileSize = std::max(fileSize, std::uint64_t(page) * kPage + blockBytes);
        auto it = cache.find(page);
        if (it != cache.end()) {
            std::memcpy(it->second.buf.get(), data, blockBytes);
        } else {
            auto buf = std::make_unique<std::uint8_t[]>(blockBytes);
            std::memcpy(buf.get(), data, blockBytes);
            cache.emplace(page, Cached{std::move(buf), false});
        }
    }

    // Reserves a block at the end of the file for tag t.
    std::uint32_t allocate(Tag& t) {
        if (nextPage > 0xFFFFFFFFu - 2 * pagesPerBlock)
            refuse("the file is full");
        std::uint32_t page = nextPage;
        nextPage += pagesPerBlock;
        le::put32(t.header.data() + 4, le::get32(t.header.data() + 4) + pagesPerBlock);
        return page;
    }

    void writeAllocationMark() {
        le::put32(&header[32], nextPage);
        file->writeAt(32, &header[32], 4);
    }

    // ---------------------------------------------------------------- comparisons

    int cmpKey(const Tag& t, const std::uint8_t* a, const std::uint8_t* b) const {
        return coll->compare(a, b, t.keyLen);
    }
    int cmpEntry(const Tag& t, const std::uint8_t* ka, std::uint32_t ra, const std::uint8_t* kb,
                 std::uint32_t rb) const {
        int c = coll->compare(ka, kb, t.keyLen);
        if (c != 0)
            return c;
        return ra < rb ? -1 : (ra > rb ? 1 : 0);
    }

    // First of `count` slots (ptr, key) that is >= (key, rec).
    int lowerBound(const Tag& t, const std::uint8_t* items, int count, const std::uint8_t* key,
                   std::uint32_t rec) const {
        int lo = 0, hi = count;
        while (lo < hi) {
            int mid = (lo + hi) / 2;
            const std::uint8_t* s = items + std::size_t(mid) * t.itemLen;
            if (cmpEntry(t, s + 4, le::get32(s), key, rec) < 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    }

    // The highest entry under page, by its rightmost path. False for an empty subtree.
    bool subtreeMax(const Tag& t, std::uint32_t page, int depth, const std::uint8_t*& key,
                    std::uint32_t& rec) {
        for (;; ++depth) {
            if (depth > kMaxDepth)
                tooDeep(t);
            const std::uint8_t* b = node(t, page);
            std::uint32_t n = le::get32(b);
            if (isLeaf(t, b)) {
                if (n == 0)
                    return false;
                key = keyAt(t, b, n - 1);
                rec = ptrAt(t, b, n - 1);
                return true;
            }
            page = ptrAt(t, b, n);
        }
    }

    [[noreturn]] void tooDeep(const Tag& t) const {
        damaged("tag " + t.info.name + " is more than " + std::to_string(kMaxDepth) +
                " levels deep (its nodes form a loop)");
    }

    // In branch b, the child to descend into for (key, rec): the first child whose highest
    // entry is >= (key, rec), or the rightmost child.
    int chooseChild(const Tag& t, const std::uint8_t* b, int depth, const std::uint8_t* key,
                    std::uint32_t rec) {
        int n = static_cast<int>(le::get32(b));
        int lo = 0, hi = n;
        while (lo < hi) {
            int mid = (lo + hi) / 2;
            if (cmpKey(t, keyAt(t, b, mid), key) < 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        if (lo == n || cmpKey(t, keyAt(t, b, lo), key) > 0)
            return lo;
        // Separators lo.. equal key: find where they stop, then pick by the record numbers.
        int end = lo + 1;
        {
            int a = lo + 1, z = n;
            while (a < z) {
                int mid = (a + z) / 2;
                if (cmpKey(t, keyAt(t, b, mid), key) <= 0)
                    a = mid + 1;
                else
                    z = mid;
            }
            end = a;
        }
        int a = lo, z = end;
        while (a < z) {
            int mid = (a + z) / 2;
            const std::uint8_t* mk = nullptr;
            std::uint32_t mr = 0;
            bool reaches = subtreeMax(t, ptrAt(t, b, mid), depth + 1, mk, mr) &&
                           cmpEntry(t, mk, mr, key, rec) >= 0;
            if (reaches)
                z = mid;
            else
                a = mid + 1;
        }
        return a;
    }

    // ---------------------------------------------------------------- read-only walks

    // Descends to the leaf where (key, rec) belongs. Fills path (branches and the leaf, the
    // leaf's idx = the position of the first entry >= (key, rec)).
    void descend(const Tag& t, const std::uint8_t* key, std::uint32_t rec,
                 std::vector<Step>& path) {
        path.clear();
        std::uint32_t page = t.root;
        for (int depth = 0;; ++depth) {
            if (depth > kMaxDepth)
                tooDeep(t);
            const std::uint8_t* b = node(t, page);
            int n = static_cast<int>(le::get32(b));
            if (isLeaf(t, b)) {
                path.push_back({page, lowerBound(t, b + 8, n, key, rec), n});
                return;
            }
            int c = chooseChild(t, b, depth, key, rec);
            path.push_back({page, c, n});
            page = ptrAt(t, b, c);
        }
    }

    // Goes down from path.back() (a branch, at its idx) to the leftmost (or rightmost) leaf.
    void descendEdge(const Tag& t, std::vector<Step>& path, bool leftmost) {
        for (;;) {
            if (static_cast<int>(path.size()) > kMaxDepth)
                tooDeep(t);
            const Step& s = path.back();
            const std::uint8_t* b = node(t, s.page);
            std::uint32_t child = ptrAt(t, b, s.idx);
            const std::uint8_t* c = node(t, child);
            int n = static_cast<int>(le::get32(c));
            if (isLeaf(t, c)) {
                path.push_back({child, leftmost ? 0 : n, n});
                return;
            }
            path.push_back({child, leftmost ? 0 : n, n});
        }
    }

    // Moves path (ending in a leaf) to the next leaf that has entries; false at the end.
    bool nextLeaf(const Tag& t, std::vector<Step>& path) {
        for (std::uint64_t guard = 0; guard <= fileSize / kPage; ++guard) {
            path.pop_back();
            while (!path.empty() && path.back().idx >= path.back().n) path.pop_back();
            if (path.empty())
                return false;
            ++path.back().idx;
            descendEdge(t, path, true);
            if (path.back().n > 0)
                return true;
        }
        damaged("tag " + t.info.name + " has too many empty nodes");
    }

    bool prevLeaf(const Tag& t, std::vector<Step>& path) {
        for (std::uint64_t guard = 0; guard <= fileSize / kPage; ++guard) {
            path.pop_back();
            while (!path.empty() && path.back().idx == 0) path.pop_back();
            if (path.empty())
                return false;
            --path.back().idx;
            descendEdge(t, path, false);
            if (path.back().n > 0)
                return true;
        }
        damaged("tag " + t.info.name + " has too many empty nodes");
    }

    IndexEntry entryAt(const Tag& t, const Step& leaf) {
        const std::uint8_t* b = node(t, leaf.page);
        IndexEntry e;
        e.key.assign(reinterpret_cast<const char*>(keyAt(t, b, leaf.idx)), t.keyLen);
        e.recno = ptrAt(t, b, leaf.idx);
        return e;
    }

    std::optional<IndexEntry> seekImpl(const Tag& t, const std::string& key, std::uint32_t rec) {
        std::vector<Step> path;
        descend(t, reinterpret_cast<const std::uint8_t*>(key.data()), rec, path);
        if (path.back().idx >= path.back().n) {
            if (!nextLeaf(t, path))
                return std::nullopt;
        }
        return entryAt(t, path.back());
    }

    std::vector<IndexEntry> runImpl(const Tag& t, const std::string& key, std::uint32_t rec,
                                    std::size_t max) {
        std::vector<IndexEntry> out;
        std::vector<Step> path;
        descend(t, reinterpret_cast<const std::uint8_t*>(key.data()), rec, path);
        while (out.size() < max) {
            if (path.back().idx >= path.back().n && !nextLeaf(t, path))
                break;
            out.push_back(entryAt(t, path.back()));
            ++path.back().idx;
        }
        return out;
    }

    std::optional<IndexEntry> seekBeforeImpl(const Tag& t, const std::string& key,
                                             std::uint32_t rec) {
        std::vector<Step> path;
        descend(t, reinterpret_cast<const std::uint8_t*>(key.data()), rec, path);
        if (path.back().idx == 0) {
            if (!prevLeaf(t, path))
                return std::nullopt;
            path.back().idx = path.back().n;
        }
        --path.back().idx;
        return entryAt(t, path.back());
    }

    std::optional<IndexEntry> edge(const Tag& t, bool leftmost) {
        std::vector<Step> path;
        const std::uint8_t* b = node(t, t.root);
        int n = static_cast<int>(le::get32(b));
        path.push_back({t.root, leftmost ? 0 : n, n});
        if (!isLeaf(t, b))
            descendEdge(t, path, leftmost);
        if (path.back().n == 0) {
            if (!(leftmost ? nextLeaf(t, path) : prevLeaf(t, path)))
                return std::nullopt;
        }
        Step s = path.back();
        s.idx = leftmost ? 0 : s.n - 1;
        return entryAt(t, s);
    }

    std::uint32_t edgeLeafPage(const Tag& t, bool leftmost) {
        std::uint32_t page = t.root;
        for (int depth = 0;; ++depth) {
            if (depth > kMaxDepth)
                tooDeep(t);
            const std::uint8_t* b = node(t, page);
            if (isLeaf(t, b))
                return page;
            page = ptrAt(t, b, leftmost ? 0 : le::get32(b));
        }
    }

    // Calls fn(key, recno) for every entry of the tag in index order, until fn says false.
    // Returns false when fn stopped the walk.
    template <class Fn>
    bool walk(const Tag& t, const Fn& fn) {
        struct Frame {
            std::uint32_t page;
            std::uint32_t next;
        };
        std::vector<Frame> stack{{t.root, 0}};
        // A sound tree visits each node once, so more visits than blocks in the file mean a loop.
        std::uint64_t budget = fileSize / kPage + 1;
        while (!stack.empty()) {
            Frame& f = stack.back();
            const std::uint8_t* b = node(t, f.page);
            std::uint32_t n = le::get32(b);
            if (isLeaf(t, b)) {
                for (std::uint32_t i = 0; i < n; ++i)
                    if (!fn(keyAt(t, b, i), ptrAt(t, b, i)))
                        return false;
                stack.pop_back();
                trimWalkCache(f.page);
                continue;
            }
            if (f.next > n) {
                stack.pop_back();
                continue;
            }
            std::uint32_t child = ptrAt(t, b, f.next++);
            if (stack.size() >= static_cast<std::size_t>(kMaxDepth))
                tooDeep(t);
            if (budget == 0)
                damaged("tag " + t.info.name + " reaches more nodes than the file holds");
            --budget;
            stack.push_back({child, 0});
        }
        return true;
    }

    // A leaf read once by a walk over the whole tag is not kept: a million entries would
    // otherwise fill the cache with nodes nobody asks for again.
    void trimWalkCache(std::uint32_t leafPage) {
        if (cache.size() <= kCacheLimit)
            return;
        auto it = cache.find(leafPage);
        if (it != cache.end() && !it->second.used)
            cache.erase(it);
    }

    std::vector<IndexEntry> all(const Tag& t) {
        std::vector<IndexEntry> out;
        walk(t, [&](const std::uint8_t* key, std::uint32_t rec) {
            out.push_back({std::string(reinterpret_cast<const char*>(key), t.keyLen), rec});
            return true;
        });
        return out;
    }

    // ---------------------------------------------------------------- editing nodes

    void decode(const Tag& t, std::uint32_t page, Work& w) {
        const std::uint8_t* b = node(t, page);
        std::uint32_t n = le::get32(b);
        w.page = page;
        w.leaf = isLeaf(t, b);
        w.idx = 0;
        w.count = static_cast<int>(w.leaf ? n : n + 1);
        w.s.assign(b + 8, b + 8 + std::size_t(n) * t.itemLen);
        if (!w.leaf) {
            w.s.resize(std::size_t(w.count) * t.itemLen, 0);
            le::put32(&w.s[std::size_t(n) * t.itemLen], ptrAt(t, b, n));
        }
    }

    static std::uint32_t slotPtr(const Tag& t, const Work& w, int i) {
        return le::get32(&w.s[std::size_t(i) * t.itemLen]);
    }
    static std::uint8_t* slotKey(const Tag& t, Work& w, int i) {
        return &w.s[std::size_t(i) * t.itemLen + 4];
    }
    static void eraseSlot(const Tag& t, Work& w, int i) {
        auto at = w.s.begin() + std::ptrdiff_t(i) * t.itemLen;
        w.s.erase(at, at + t.itemLen);
        --w.count;
    }
    static void insertSlot(const Tag& t, Work& w, int i, std::uint32_t ptr,
                           const std::uint8_t* key) {
        std::vector<std::uint8_t> slot(t.itemLen, 0);
        le::put32(slot.data(), ptr);
        if (key)
            std::memcpy(slot.data() + 4, key, t.itemLen - 4u);
        w.s.insert(w.s.begin() + std::ptrdiff_t(i) * t.itemLen, slot.begin(), slot.end());
        ++w.count;
    }

    // Writes slots [from, to) of w as a node at page.
    void writeSlots(const Tag& t, const Work& w, int from, int to, bool leaf, std::uint32_t page) {
        scratch.assign(blockBytes, 0);
        int count = to - from;
        const std::uint8_t* src = w.s.data() + std::size_t(from) * t.itemLen;
        if (leaf) {
            le::put32(scratch.data(), static_cast<std::uint32_t>(count));
            std::memcpy(scratch.data() + 8, src, std::size_t(count) * t.itemLen);
        } else {
            le::put32(scratch.data(), static_cast<std::uint32_t>(count - 1));
            std::memcpy(scratch.data() + 8, src, std::size_t(count - 1) * t.itemLen);
            le::put32(scratch.data() + 8 + std::size_t(count - 1) * t.itemLen,
                      le::get32(src + std::size_t(count - 1) * t.itemLen));
        }
        writeBlock(page, scratch.data());
    }
    void store(const Tag& t, const Work& w) { writeSlots(t, w, 0, w.count, w.leaf, w.page); }

    // Descends for a change, decoding every node on the way into work[0..depth].
    int descendForUpdate(const Tag& t, const std::uint8_t* key, std::uint32_t rec) {
        std::uint32_t page = t.root;
        for (int depth = 0;; ++depth) {
            if (depth > kMaxDepth)
                tooDeep(t);
            if (static_cast<int>(work.size()) <= depth)
                work.emplace_back();
            Work& w = work[depth];
            decode(t, page, w);
            if (w.leaf)
                return depth;
            w.idx = chooseChild(t, node(t, page), depth, key, rec);
            page = slotPtr(t, w, w.idx);
        }
    }

    // The highest key under work[level]'s child idx changed to key: fix the separator above.
    void propagateMax(const Tag& t, int level, const std::uint8_t* key) {
        for (; level >= 0; --level) {
            Work& p = work[level];
            if (p.idx < p.count - 1) {
                if (std::memcmp(slotKey(t, p, p.idx), key, t.itemLen - 4u) != 0) {
                    std::memcpy(slotKey(t, p, p.idx), key, t.itemLen - 4u);
                    store(t, p);
                }
                return;
            }
        }
    }

    // work[level]'s child idx was split: the old page now holds the lower part, whose highest
    // key is leftMax, and newPage the upper part.
    void insertChild(Tag& t, int level, const std::vector<std::uint8_t>& leftMax,
                     std::uint32_t newPage, std::uint32_t oldPage) {
        if (level < 0) {
            Work r;
            r.leaf = false;
            r.page = allocate(t);
            insertSlot(t, r, 0, oldPage, leftMax.data());
            insertSlot(t, r, 1, newPage, nullptr);
            store(t, r);
            writeAllocationMark();
            t.root = r.page;
            return;
        }
        Work& p = work[level];
        int c = p.idx;
        std::vector<std::uint8_t> oldSep(slotKey(t, p, c), slotKey(t, p, c) + t.itemLen - 4);
        insertSlot(t, p, c + 1, newPage, oldSep.data());
        std::memcpy(slotKey(t, p, c), leftMax.data(), t.itemLen - 4u);
        if (p.count - 1 <= t.writeKeys) {
            store(t, p);
            return;
        }
        int a = p.count / 2;
        std::vector<std::uint8_t> max(slotKey(t, p, a - 1), slotKey(t, p, a - 1) + t.itemLen - 4);
        std::uint32_t right = allocate(t);
        writeSlots(t, p, a, p.count, false, right);
        writeAllocationMark();
        writeSlots(t, p, 0, a, false, p.page);
        insertChild(t, level - 1, max, right, p.page);
    }

    // 0: nothing to do, 1: changed, 2: changed and a node was split.
    int insertImpl(Tag& t, const std::string& key, std::uint32_t rec) {
        const auto* k = reinterpret_cast<const std::uint8_t*>(key.data());
        if (t.info.unique) {
            auto hit = seekImpl(t, key, 0);
            if (hit && hit->key == key)
                return 0;
        }
        int depth = descendForUpdate(t, k, rec);
        Work& leaf = work[depth];
        int pos = lowerBound(t, leaf.s.data(), leaf.count, k, rec);
        if (pos < leaf.count) {
            const std::uint8_t* s = leaf.s.data() + std::size_t(pos) * t.itemLen;
            if (le::get32(s) == rec && cmpKey(t, s + 4, k) == 0)
                return 0;  // already there
        }
        std::vector<std::uint8_t> padded(t.itemLen - 4u, 0);
        std::memcpy(padded.data(), k, t.keyLen);
        insertSlot(t, leaf, pos, rec, padded.data());
        if (leaf.count <= t.writeKeys) {
            store(t, leaf);
            if (pos == leaf.count - 1)
                propagateMax(t, depth - 1, slotKey(t, leaf, pos));
            return 1;
        }
        // Split. An entry going to the end (or the start) of a full leaf usually means entries
        // arrive in order: leave the old leaf full and start the new one with just that entry.
        int n = leaf.count;
        int a = pos == n - 1 ? n - 1 : (pos == 0 ? 1 : n / 2);
        a = std::clamp(a, n - t.writeKeys, static_cast<int>(t.writeKeys));  // both halves fit
        std::vector<std::uint8_t> max(slotKey(t, leaf, a - 1),
                                      slotKey(t, leaf, a - 1) + t.itemLen - 4);
        std::uint32_t right = allocate(t);
        writeSlots(t, leaf, a, n, true, right);
        writeAllocationMark();
        writeSlots(t, leaf, 0, a, true, leaf.page);
        insertChild(t, depth - 1, max, right, leaf.page);
        return 2;
    }

    bool removeImpl(Tag& t, const std::string& key, std::uint32_t rec, bool& structural) {
        const auto* k = reinterpret_cast<const std::uint8_t*>(key.data());
        int depth = descendForUpdate(t, k, rec);
        Work& leaf = work[depth];
        int pos = lowerBound(t, leaf.s.data(), leaf.count, k, rec);
        if (pos >= leaf.count)
            return false;
        const std::uint8_t* s = leaf.s.data() + std::size_t(pos) * t.itemLen;
        if (le::get32(s) != rec || cmpKey(t, s + 4, k) != 0)
            return false;
        eraseSlot(t, leaf, pos);
        if (leaf.count == 0 && depth > 0) {
            structural = true;
            removeChild(t, depth - 1);
            return true;
        }
        store(t, leaf);
        if (pos == leaf.count && leaf.count > 0)
            propagateMax(t, depth - 1, slotKey(t, leaf, leaf.count - 1));
        return true;
    }

    // Unhooks work[level]'s child idx, whose subtree became empty.
    void removeChild(Tag& t, int level) {
        Work& p = work[level];
        int c = p.idx;
        bool wasLast = c == p.count - 1;
        std::vector<std::uint8_t> newMax;
        if (wasLast && c > 0)
            newMax.assign(slotKey(t, p, c - 1), slotKey(t, p, c - 1) + t.itemLen - 4);
        eraseSlot(t, p, c);
        if (p.count == 0) {  // only in trees written with one-child branches
            if (level == 0) {
                Work empty;
                empty.page = p.page;
                writeSlots(t, empty, 0, 0, true, p.page);
                return;
            }
            removeChild(t, level - 1);
            return;
        }
        for (std::size_t i = std::size_t(p.count - 1) * t.itemLen + 4; i < p.s.size(); ++i)
            p.s[i] = 0;  // the rightmost child's key bytes are not kept
        store(t, p);
        if (wasLast)
            propagateMax(t, level - 1, newMax.data());
        if (p.count == 1)
            mendSingleChild(t, level);
    }

    // work[level] is a branch with a single child: give that child to a sibling or take one
    // from it, so that no branch is left without a key. A root with one child gives way to it.
    void mendSingleChild(Tag& t, int level) {
        Work& p = work[level];
        if (level == 0) {
            t.root = slotPtr(t, p, 0);
            return;
        }
        Work& g = work[level - 1];
        int gi = g.idx;
        if (g.count < 2)
            return;  // a foreign tree with one-child branches: leave it be
        Work sib;
        bool left = gi > 0;
        decode(t, slotPtr(t, g, left ? gi - 1 : gi + 1), sib);
        if (sib.leaf)
            return;
        const std::size_t kb = t.itemLen - 4u;
        std::uint32_t only = slotPtr(t, p, 0);
        if (sib.count - 1 < t.writeKeys) {
            // Merge the only child into the sibling and drop this branch.
            if (left) {
                std::memcpy(slotKey(t, sib, sib.count - 1), slotKey(t, g, gi - 1), kb);
                insertSlot(t, sib, sib.count, only, nullptr);
                store(t, sib);
                std::memcpy(slotKey(t, g, gi - 1), slotKey(t, g, gi), kb);
                eraseSlot(t, g, gi);
                g.idx = gi - 1;
            } else {
                insertSlot(t, sib, 0, only, slotKey(t, g, gi));
                store(t, sib);
                eraseSlot(t, g, gi);
            }
            if (g.count - 1 >= 0)
                for (std::size_t i = std::size_t(g.count - 1) * t.itemLen + 4; i < g.s.size(); ++i)
                    g.s[i] = 0;
            store(t, g);
            if (g.count == 1)
                mendSingleChild(t, level - 1);
            return;
        }
        // The sibling is full: take its nearest child.
        if (left) {
            std::uint32_t moved = slotPtr(t, sib, sib.count - 1);
            std::vector<std::uint8_t> movedMax(slotKey(t, g, gi - 1), slotKey(t, g, gi - 1) + kb);
            std::vector<std::uint8_t> sibMax(slotKey(t, sib, sib.count - 2),
                                             slotKey(t, sib, sib.count - 2) + kb);
            eraseSlot(t, sib, sib.count - 1);
            insertSlot(t, p, 0, moved, movedMax.data());
            store(t, sib);
            store(t, p);
            std::memcpy(slotKey(t, g, gi - 1), sibMax.data(), kb);
            store(t, g);
        } else {
            std::uint32_t moved = slotPtr(t, sib, 0);
            std::vector<std::uint8_t> onlyMax(slotKey(t, g, gi), slotKey(t, g, gi) + kb);
            std::vector<std::uint8_t> movedMax(slotKey(t, sib, 0), slotKey(t, sib, 0) + kb);
            std::memcpy(slotKey(t, p, 0), onlyMax.data(), kb);
            insertSlot(t, p, 1, moved, nullptr);
            eraseSlot(t, sib, 0);
            store(t, p);
            store(t, sib);
            std::memcpy(slotKey(t, g, gi), movedMax.data(), kb);
            store(t, g);
        }
    }

    // After a change to tag t: counter, date, first/last leaf, root and size on disk.
    void finishTagChange(Tag& t, bool structural) {
        std::uint8_t* th = t.header.data();
        le::put32(th, t.root);
        th[20] = static_cast<std::uint8_t>(th[20] + 1);
        today(th + 257);
        const std::uint8_t* rootNode = node(t, t.root);
        th[246] = (isLeaf(t, rootNode) && le::get32(rootNode) == 0) ? 0 : 1;
        if (structural || le::get32(th + 248) == 0 || le::get32(th + 252) == 0) {
            le::put32(th + 248, edgeLeafPage(t, true));
            le::put32(th + 252, edgeLeafPage(t, false));
        }
        file->writeAt(std::uint64_t(t.headerPage) * kPage, th, kTagHeaderWriteBytes);
        touchFileDate();
    }

    void touchFileDate() {
        std::uint8_t d[3];
        today(d);
        if (std::memcmp(&header[44], d, 3) != 0) {
            std::memcpy(&header[44], d, 3);
            file->writeAt(44, &header[44], 3);
        }
    }

    // ---------------------------------------------------------------- bulk build

    void loadImpl(Tag& t, std::vector<IndexEntry>& entries) {
        for (const auto& e : entries) {
            checkKey(t, e.key);
            if (e.recno == 0)
                refuse("record number 0 cannot be indexed");
        }
        auto less = [&](const IndexEntry& a, const IndexEntry& b) {
            int c = coll->compare(reinterpret_cast<const std::uint8_t*>(a.key.data()),
                                  reinterpret_cast<const std::uint8_t*>(b.key.data()), t.keyLen);
            return c != 0 ? c < 0 : a.recno < b.recno;
        };
        std::sort(entries.begin(), entries.end(), less);
        auto same = [&](const IndexEntry& a, const IndexEntry& b) {
            return a.key == b.key && (t.info.unique || a.recno == b.recno);
        };
        entries.erase(std::unique(entries.begin(), entries.end(), same), entries.end());
        build(t, entries.size(), [&](std::size_t i) {
            return std::make_pair(reinterpret_cast<const std::uint8_t*>(entries[i].key.data()),
                                  entries[i].recno);
        });
    }

    void loadSortedImpl(Tag& t, const TagKeys& k) {
        if (k.keyLength != t.keyLen)
            refuse("keys of " + std::to_string(k.keyLength) + " bytes were given for tag " +
                   t.info.name + ", whose keys are " + std::to_string(t.keyLen) + " bytes");
        if (t.info.unique)
            refuse("tag " + t.info.name + " is unique; it is loaded entry by entry");
        for (std::uint32_t r : k.order)
            if (r == 0 || r > k.count())
                refuse("record number " + std::to_string(r) + " has no key");
        build(t, k.order.size(),
              [&](std::size_t i) { return std::make_pair(k.key(i), k.order[i]); });
    }

    // Writes the tag bottom-up from n entries in index order (at(i) gives the i-th key and
    // record number): the leaves in one sequential run, then each level of branches above them.
    template <class At>
    void build(Tag& t, std::size_t n, const At& at) {
        const std::uint32_t per = t.writeKeys;
        const std::uint32_t start = nextPage;
        std::vector<std::uint8_t> batch;
        std::uint32_t batchPage = start;
        std::uint32_t page = start;
        auto putBlock = [&](const std::vector<std::uint8_t>& block) {
            if (nextPage > 0xFFFFFFFFu - 2 * pagesPerBlock)
                refuse("the file is full");
            batch.insert(batch.end(), block.begin(), block.end());
            page += pagesPerBlock;
            nextPage = page;
            le::put32(t.header.data() + 4, le::get32(t.header.data() + 4) + pagesPerBlock);
            if (batch.size() >= 256u * blockBytes) {
                file->writeAt(std::uint64_t(batchPage) * kPage, batch.data(), batch.size());
                fileSize = std::max(fileSize, std::uint64_t(batchPage) * kPage + batch.size());
                batchPage = page;
                batch.clear();
            }
        };

        struct Child {
            std::uint32_t page;
            std::size_t maxEntry;  // index of the subtree's highest entry
        };
        std::vector<Child> level;
        std::vector<std::uint8_t> block(blockBytes);
        std::size_t leaves = n == 0 ? 1 : (n + per - 1) / per;
        for (std::size_t l = 0; l < leaves; ++l) {
            std::fill(block.begin(), block.end(), 0);
            std::size_t from = l * per, to = std::min(n, from + per);
            le::put32(block.data(), static_cast<std::uint32_t>(to - from));
            for (std::size_t i = from; i < to; ++i) {
                std::uint8_t* s = block.data() + 8 + (i - from) * t.itemLen;
                const auto [key, rec] = at(i);
                le::put32(s, rec);
                std::memcpy(s + 4, key, t.keyLen);
            }
            level.push_back({page, to > 0 ? to - 1 : 0});
            putBlock(block);
        }
        std::uint32_t firstLeaf = level.front().page, lastLeaf = level.back().page;
        while (level.size() > 1) {
            std::vector<Child> up;
            std::size_t c = level.size();
            std::size_t nodes = (c + per) / (per + 1);
            std::size_t base = c / nodes, extra = c % nodes, from = 0;
            for (std::size_t k = 0; k < nodes; ++k) {
                std::size_t take = base + (k < extra ? 1 : 0);
                std::fill(block.begin(), block.end(), 0);
                le::put32(block.data(), static_cast<std::uint32_t>(take - 1));
                for (std::size_t i = 0; i < take; ++i) {
                    std::uint8_t* s = block.data() + 8 + i * t.itemLen;
                    le::put32(s, level[from + i].page);
                    if (i + 1 < take)
                        std::memcpy(s + 4, at(level[from + i].maxEntry).first, t.keyLen);
                }
                up.push_back({page, level[from + take - 1].maxEntry});
                putBlock(block);
                from += take;
            }
            level = std::move(up);
        }
        if (!batch.empty()) {
            file->writeAt(std::uint64_t(batchPage) * kPage, batch.data(), batch.size());
            fileSize = std::max(fileSize, std::uint64_t(batchPage) * kPage + batch.size());
        }
        writeAllocationMark();
        t.root = level.front().page;
        std::uint8_t* th = t.header.data();
        le::put32(th + 248, firstLeaf);
        le::put32(th + 252, lastLeaf);
        finishTagChange(t, false);
    }

    // ---------------------------------------------------------------- verification

    struct VerifyState {
        bool ordered = true;  // keys in ascending collation order (character tags)
        std::unordered_set<std::uint32_t> seen;
        int leafDepth = -1;
        bool havePrev = false;
        std::string prevKey;
        std::uint32_t prevRec = 0;
        const TagKeys* expected = nullptr;  // the entries the tag must hold, when given
        std::size_t at = 0;                 // the next of them
    };

    std::string entryText(const Tag& t, const std::uint8_t* key, std::uint32_t rec) const {
        std::string k(reinterpret_cast<const char*>(key), t.keyLen);
        while (!k.empty() && (k.back() == ' ' || k.back() == '\0')) k.pop_back();
        for (char& ch : k)
            if (static_cast<unsigned char>(ch) < 0x20)
                ch = '?';
        return "(\"" + k + "\", record " + std::to_string(rec) + ")";
    }

    // Checks the subtree at page; on success sets maxKey/maxRec (hasMax false if empty).
    std::string verifyNode(const Tag& t, std::uint32_t page, int depth, VerifyState& st,
                           std::string& maxKey, std::uint32_t& maxRec, bool& hasMax) {
        const std::string at = "tag " + t.info.name + " node at page " + std::to_string(page);
        if (depth > kMaxDepth)
            return "tag " + t.info.name + " is more than 32 levels deep";
        if (!st.seen.insert(page).second)
            return at + " is reached twice";
        if (page + std::uint64_t(pagesPerBlock) > le::get32(&header[32]))
            return at + " lies beyond the file's allocation mark";
        const std::uint8_t* b = node(t, page);
        std::uint32_t n = le::get32(b);
        if (isLeaf(t, b)) {
            if (st.leafDepth < 0)
                st.leafDepth = depth;
            if (st.leafDepth != depth)
                return at + " is a leaf at another depth than the others";
            if (n == 0 && depth > 0)
                return at + " is an empty leaf";
            for (std::uint32_t i = 0; i < n; ++i) {
                const std::uint8_t* k = keyAt(t, b, i);
                std::uint32_t r = ptrAt(t, b, i);
                if (r == 0)
                    return at + " holds record number 0";
                if (st.expected) {
                    const TagKeys& e = *st.expected;
                    if (st.at >= e.order.size())
                        return at + ": entry " + entryText(t, k, r) +
                               " is one more than the records give";
                    const std::uint8_t* wantKey = e.key(st.at);
                    const std::uint32_t want = e.order[st.at++];
                    if (r != want || std::memcmp(k, wantKey, t.keyLen) != 0)
                        return at + ": entry " + entryText(t, k, r) + " is not the records' " +
                               entryText(t, wantKey, want);
                }
                if (st.ordered && st.havePrev &&
                    cmpEntry(t, reinterpret_cast<const std::uint8_t*>(st.prevKey.data()),
                             st.prevRec, k, r) >= 0)
                    return at + ": entry " + entryText(t, k, r) + " is out of order";
                st.prevKey.assign(reinterpret_cast<const char*>(k), t.keyLen);
                st.prevRec = r;
                st.havePrev = true;
            }
            hasMax = n > 0;
            if (hasMax) {
                maxKey = st.prevKey;
                maxRec = st.prevRec;
            }
            return {};
        }
        if (n == 0)
            return at + " is a branch with a single child";
        std::vector<std::uint8_t> copy(b, b + blockBytes);
        for (std::uint32_t i = 0; i <= n; ++i) {
            std::string ck;
            std::uint32_t cr = 0;
            bool ch = false;
            std::string f = verifyNode(t, ptrAt(t, copy.data(), i), depth + 1, st, ck, cr, ch);
            if (!f.empty())
                return f;
            if (!ch)
                return at + ": child " + std::to_string(i) + " is empty";
            if (i < n) {
                const std::uint8_t* sep = keyAt(t, copy.data(), i);
                if (cmpKey(t, sep, reinterpret_cast<const std::uint8_t*>(ck.data())) != 0)
                    return at + ": key " + std::to_string(i) +
                           " is not the highest key of its child " +
                           entryText(t, reinterpret_cast<const std::uint8_t*>(ck.data()), cr);
            }
            maxKey = ck;
            maxRec = cr;
            hasMax = true;
        }
        return {};
    }

    std::string verifyImpl(const Tag& t, const TagKeys* expected = nullptr) {
        try {
            if (expected && expected->keyLength != t.keyLen)
                return "tag " + t.info.name + " has keys of " + std::to_string(t.keyLen) +
                       " bytes, not " + std::to_string(expected->keyLength);
            VerifyState st;
            st.expected = expected;
            st.ordered = t.info.keyType == 'C' && !t.info.descending;
            std::string mk;
            std::uint32_t mr = 0;
            bool hm = false;
            std::string f = verifyNode(t, t.root, 0, st, mk, mr, hm);
            if (!f.empty())
                return f;
            if (expected && st.at != expected->order.size())
                return "tag " + t.info.name + " holds " + std::to_string(st.at) +
                       " entries where the records give " + std::to_string(expected->order.size());
            const std::uint8_t* th = t.header.data();
            std::uint32_t first = le::get32(th + 248), last = le::get32(th + 252);
            if (first != 0 && first != edgeLeafPage(t, true))
                return "tag " + t.info.name + " header names page " + std::to_string(first) +
                       " as its first leaf, which it is not";
            if (last != 0 && last != edgeLeafPage(t, false))
                return "tag " + t.info.name + " header names page " + std::to_string(last) +
                       " as its last leaf, which it is not";
            return {};
        } catch (const plat::DatabaseError& e) {
            return e.what();
        }
    }

    // ---------------------------------------------------------------- tags

    static void validateSpec(const TagSpec& spec, const std::string& path) {
        auto bad = [&](const std::string& why) {
            throw plat::DatabaseError("Cannot make tag " + spec.name + " in index file " + path +
                                      ": " + why);
        };
        std::string name = upperAscii(spec.name);
        if (name.empty() || name.size() > 10)
            bad("a tag name has 1 to 10 characters");
        for (char c : name)
            if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
                bad("a tag name has only letters, digits and underscores");
        if (spec.keyType != 'C')
            bad("only character keys are supported");
        if (spec.keyLength == 0 || spec.keyLength > kMaxKeyLength)
            bad("a key has 1 to " + std::to_string(kMaxKeyLength) + " bytes");
        if (spec.expression.empty() || spec.expression.size() >= kMaxExpression)
            bad("the key expression is empty or too long");
    }

    // The tag header block and empty root of a new tag.
    static std::vector<std::uint8_t> newTagBlocks(const TagSpec& spec, std::uint8_t ldid,
                                                  std::uint32_t headerPage,
                                                  std::uint32_t blockBytes,
                                                  std::uint32_t pagesPerBlock) {
        std::vector<std::uint8_t> out(2 * std::size_t(blockBytes), 0);
        std::uint8_t* th = out.data();
        std::uint32_t root = headerPage + pagesPerBlock;
        std::uint16_t item = itemLengthFor(spec.keyLength);
        le::put32(th + 0, root);
        le::put32(th + 4, pagesPerBlock);
        th[8] = 0x10;
        th[9] = 'C';
        th[10] = 0;
        th[11] = ldid;
        le::put16(th + 12, spec.keyLength);
        le::put16(th + 14, (blockBytes - 12) / item);
        le::put16(th + 16, 0);
        le::put16(th + 18, item);
        th[20] = 1;
        th[23] = 0;
        std::memcpy(th + 24, spec.expression.data(), spec.expression.size());
        th[245] = 0;
        th[246] = 0;
        le::put32(th + 248, root);
        le::put32(th + 252, root);
        today(th + 257);
        th[480] = isBareFieldName(spec.expression) ? 1 : 0;
        return out;  // the root leaf (second block) is all zero
    }

    static void fillTagEntry(std::uint8_t* e, const std::string& name, std::uint32_t headerPage) {
        std::memset(e, 0, kTagEntryBytes);
        le::put32(e, headerPage);
        std::memcpy(e + 4, name.data(), std::min<std::size_t>(name.size(), 10));
        e[15] = 0x10;
        e[19] = 0x02;
        e[20] = 'C';
    }

    // Hooks entry k into the tree of tag names kept in bytes 16-18 (1-based left, right,
    // parent). Returns the index of the entry whose child byte changed, or -1.
    static int linkTagName(std::uint8_t* table, int k) {
        if (k == 0)
            return -1;
        std::string name = cString(table + k * kTagEntryBytes + 4, 11);
        int cur = 0;
        for (int guard = 0; guard <= kMaxTags; ++guard) {
            std::uint8_t* e = table + cur * kTagEntryBytes;
            bool goLeft = name < cString(e + 4, 11);
            int next = e[goLeft ? 16 : 17];
            if (next == 0) {
                e[goLeft ? 16 : 17] = static_cast<std::uint8_t>(k + 1);
                table[k * kTagEntryBytes + 18] = static_cast<std::uint8_t>(cur + 1);
                return cur;
            }
            if (next - 1 >= k || next - 1 == cur)
                return -1;  // a tree we cannot follow
            cur = next - 1;
        }
        return -1;
    }
};

// -------------------------------------------------------------------- public interface

MdxFile::MdxFile(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
MdxFile::~MdxFile() = default;

std::unique_ptr<MdxFile> MdxFile::create(FileSystem& fs, const std::string& path,
                                         const std::string& tableName, std::uint8_t ldid,
                                         const std::vector<TagSpec>& tags) {
    if (tags.size() > static_cast<std::size_t>(kMaxTags))
        throw plat::DatabaseError("Cannot create index file " + path + ": at most " +
                                  std::to_string(kMaxTags) + " tags fit");
    std::vector<std::string> names;
    for (const auto& s : tags) {
        Impl::validateSpec(s, path);
        std::string n = upperAscii(s.name);
        if (std::find(names.begin(), names.end(), n) != names.end())
            throw plat::DatabaseError("Cannot create index file " + path + ": tag " + n +
                                      " is given twice");
        names.push_back(n);
    }
    const std::uint32_t ppb = 2, bb = 1024;
    const std::uint32_t pages = kFirstNodePage + 2 * ppb * static_cast<std::uint32_t>(tags.size());
    std::vector<std::uint8_t> img(std::size_t(pages) * kPage, 0);
    std::uint8_t* h = img.data();
    h[0] = 2;
    today(h + 1);
    std::string base = tableName.substr(0, 8);
    std::memcpy(h + 4, base.data(), base.size());
    le::put16(h + 20, ppb);
    le::put16(h + 22, bb);
    h[24] = 1;
    h[25] = 0x30;
    h[26] = 0x20;
    le::put16(h + 28, static_cast<std::uint32_t>(tags.size()));
    h[30] = 0;
    h[31] = ldid;
    le::put32(h + 32, pages);
    today(h + 44);
    h[529] = 1;
    for (std::size_t i = 0; i < tags.size(); ++i) {
        std::uint32_t hp = kFirstNodePage + 2 * ppb * static_cast<std::uint32_t>(i);
        Impl::fillTagEntry(h + kTagTableOffset + i * kTagEntryBytes, names[i], hp);
        Impl::linkTagName(h + kTagTableOffset, static_cast<int>(i));
        auto blocks = Impl::newTagBlocks(tags[i], ldid, hp, bb, ppb);
        std::memcpy(h + std::size_t(hp) * kPage, blocks.data(), blocks.size());
    }
    auto f = fs.open(path, OpenMode::CreateNew);
    try {
        f->writeAt(0, img.data(), img.size());
    } catch (...) {
        f.reset();
        try {
            fs.remove(path);
        } catch (...) {
        }
        throw;
    }
    auto impl = std::make_unique<Impl>(fs, std::move(f), false, ldid);
    impl->parse();
    return std::unique_ptr<MdxFile>(new MdxFile(std::move(impl)));
}

std::unique_ptr<MdxFile> MdxFile::open(FileSystem& fs, const std::string& path, bool readOnly,
                                       std::uint8_t tableLdid) {
    auto f = fs.open(path, readOnly ? OpenMode::ReadOnly : OpenMode::ReadWrite);
    auto impl = std::make_unique<Impl>(fs, std::move(f), readOnly, tableLdid);
    impl->parse();
    return std::unique_ptr<MdxFile>(new MdxFile(std::move(impl)));
}

File& MdxFile::file() {
    return *m_impl->file;
}

std::uint8_t MdxFile::languageDriver() const {
    return m_impl->header[31];
}

int MdxFile::tagCount() const {
    return static_cast<int>(m_impl->tags.size());
}

const TagInfo& MdxFile::tag(int i) const {
    return m_impl->tagAt(i).info;
}

int MdxFile::findTag(const std::string& name) const {
    std::string want = upperAscii(name);
    for (std::size_t i = 0; i < m_impl->tags.size(); ++i)
        if (upperAscii(m_impl->tags[i]->info.name) == want)
            return static_cast<int>(i);
    return -1;
}

int MdxFile::addTag(const TagSpec& spec) {
    Impl& m = *m_impl;
    m.checkWritable();
    m.refresh();
    Impl::validateSpec(spec, m.path);
    std::string name = upperAscii(spec.name);
    if (findTag(name) >= 0)
        m.refuse("it already has a tag " + name);
    int k = tagCount();
    if (k >= kMaxTags)
        m.refuse("it already has " + std::to_string(kMaxTags) + " tags");

    std::uint32_t hp = m.nextPage;
    if (hp > 0xFFFFFFFFu - 4 * m.pagesPerBlock)
        m.refuse("the file is full");
    auto blocks = Impl::newTagBlocks(spec, m.tableLdid, hp, m.blockBytes, m.pagesPerBlock);
    m.file->writeAt(std::uint64_t(hp) * kPage, blocks.data(), blocks.size());
    m.fileSize = std::max(m.fileSize, std::uint64_t(hp) * kPage + blocks.size());
    m.nextPage = hp + 2 * m.pagesPerBlock;
    m.writeAllocationMark();

    m.tagTable.resize(std::size_t(k + 1) * kTagEntryBytes, 0);
    Impl::fillTagEntry(&m.tagTable[std::size_t(k) * kTagEntryBytes], name, hp);
    int parent = Impl::linkTagName(m.tagTable.data(), k);
    m.file->writeAt(kTagTableOffset + std::size_t(k) * kTagEntryBytes,
                    &m.tagTable[std::size_t(k) * kTagEntryBytes], kTagEntryBytes);
    if (parent >= 0)
        m.file->writeAt(kTagTableOffset + std::size_t(parent) * kTagEntryBytes,
                        &m.tagTable[std::size_t(parent) * kTagEntryBytes], kTagEntryBytes);
    le::put16(&m.header[28], static_cast<std::uint32_t>(k + 1));
    m.file->writeAt(28, &m.header[28], 2);
    m.touchFileDate();
    m.tags.push_back(m.parseTag(&m.tagTable[std::size_t(k) * kTagEntryBytes]));
    m.noteOwnWrites();
    return k;
}

void MdxFile::insert(int tag, const std::string& key, std::uint32_t recno) {
    Impl& m = *m_impl;
    m.checkWritable();
    m.refresh(tag);
    Impl::Tag& t = m.maintainableTag(tag);
    m.checkKey(t, key);
    if (recno == 0)
        m.refuse("record number 0 cannot be indexed");
    int done = m.insertImpl(t, key, recno);
    if (done == 0)
        return;
    m.finishTagChange(t, done == 2);
    m.noteOwnWrites();
}

bool MdxFile::remove(int tag, const std::string& key, std::uint32_t recno) {
    Impl& m = *m_impl;
    m.checkWritable();
    m.refresh(tag);
    Impl::Tag& t = m.maintainableTag(tag);
    m.checkKey(t, key);
    bool structural = false;
    if (!m.removeImpl(t, key, recno, structural))
        return false;
    m.finishTagChange(t, structural);
    m.noteOwnWrites();
    return true;
}

void MdxFile::load(int tag, std::vector<IndexEntry> entries) {
    Impl& m = *m_impl;
    m.checkWritable();
    m.refresh(tag);
    Impl::Tag& t = m.maintainableTag(tag);
    m.loadImpl(t, entries);
    m.noteOwnWrites();
}

void MdxFile::loadSorted(int tag, const TagKeys& keys) {
    Impl& m = *m_impl;
    m.checkWritable();
    m.refresh(tag);
    Impl::Tag& t = m.maintainableTag(tag);
    m.loadSortedImpl(t, keys);
    m.noteOwnWrites();
}

std::string MdxFile::verify(int tag, const TagKeys& expected) {
    Impl& m = *m_impl;
    try {
        m.refresh(tag);
    } catch (const plat::DatabaseError& e) {
        return e.what();
    }
    return m.verifyImpl(m.tagAt(tag), &expected);
}

std::optional<IndexEntry> MdxFile::first(int tag) {
    m_impl->refresh(tag);
    return m_impl->edge(m_impl->tagAt(tag), true);
}

std::optional<IndexEntry> MdxFile::last(int tag) {
    m_impl->refresh(tag);
    return m_impl->edge(m_impl->tagAt(tag), false);
}

std::optional<IndexEntry> MdxFile::seek(int tag, const std::string& key, std::uint32_t recno) {
    Impl& m = *m_impl;
    m.refresh(tag);
    const Impl::Tag& t = m.tagAt(tag);
    return m.seekImpl(t, m.lookupKey(t, key), recno);
}

std::vector<IndexEntry> MdxFile::run(int tag, const std::string& key, std::uint32_t recno,
                                     std::size_t max) {
    Impl& m = *m_impl;
    m.refresh(tag);
    const Impl::Tag& t = m.tagAt(tag);
    return m.runImpl(t, m.lookupKey(t, key), recno, max);
}

std::optional<IndexEntry> MdxFile::seekBefore(int tag, const std::string& key,
                                              std::uint32_t recno) {
    Impl& m = *m_impl;
    m.refresh(tag);
    const Impl::Tag& t = m.tagAt(tag);
    return m.seekBeforeImpl(t, m.lookupKey(t, key), recno);
}

std::vector<IndexEntry> MdxFile::entries(int tag) {
    m_impl->refresh(tag);
    return m_impl->all(m_impl->tagAt(tag));
}

std::string MdxFile::verify(int tag) {
    Impl& m = *m_impl;
    try {
        m.refresh(tag);
    } catch (const plat::DatabaseError& e) {
        return e.what();
    }
    return m.verifyImpl(m.tagAt(tag));
}

std::string MdxFile::readStamp() {
    Impl& m = *m_impl;
    m.refresh();
    // Read afresh: another program may have changed it without changing the file's size.
    std::string out(kMdxStampSize, '\0');
    if (m.file->readAt(kStampOffset, out.data(), out.size()) != out.size())
        m.damaged("the header is cut off");
    std::memcpy(&m.header[kStampOffset], out.data(), out.size());
    return out;
}

void MdxFile::writeStamp(const std::string& stamp) {
    Impl& m = *m_impl;
    m.checkWritable();
    m.refresh();
    if (stamp.size() > kMdxStampSize)
        m.refuse("a note of " + std::to_string(stamp.size()) + " bytes does not fit");
    std::memset(&m.header[kStampOffset], 0, kMdxStampSize);
    std::memcpy(&m.header[kStampOffset], stamp.data(), stamp.size());
    m.file->writeAt(kStampOffset, &m.header[kStampOffset], kMdxStampSize);
    m.noteOwnWrites();
}

void MdxFile::reload() {
    Impl& m = *m_impl;
    m.parse();
    m.stamp = m.file->stamp();
    ++m.gen;
}

std::uint64_t MdxFile::generation() const {
    return m_impl->gen;
}

}  // namespace db
