// Memo blocks: reading both layouts, appending in the dBASE IV layout.
#include "Memo.h"

#include <QScopeGuard>

#include <algorithm>
#include <cstring>

#include "platform/core/Error.h"
#include "platform/core/LittleEndian.h"

namespace le = plat::le;

namespace db {
namespace {

// The memo file's layout, as doc/table-files.md gives it ("Memo header", "Memo block").
constexpr std::size_t kNextFreeAt = 0;  // u32
constexpr std::size_t kTableNameAt = 8;
constexpr std::size_t kTableNameBytes = 8;
constexpr std::size_t kMarkAt = 18;          // 02 01, as dBASE and the BDE write it
constexpr std::size_t kBlockSizeAt = 20;     // u16
constexpr std::size_t kShortestHeader = 24;  // a memo file shorter than this has no header
constexpr unsigned char kBlockSignature[4] = {0xFF, 0xFF, 0x08, 0x00};
constexpr std::size_t kBlockLengthAt = 4;  // u32: the data's length + kBlockHeaderBytes
constexpr std::size_t kBlockHeaderBytes = 8;

constexpr std::uint32_t kNewBlockSize = 512;
constexpr std::uint64_t kMaxBlob = 1ull << 31;  // the length word is 32 bits
// The header's next-free block, and every block pointer, is 32 bits.
constexpr std::uint64_t kMaxBlock = 0xFFFFFFFFull;

// One writer at a time changes the file's end: the header block is the lock that dBASE-era tools
// take. It is held until the returned guard goes.
auto lockHeaderBlock(File& file, std::uint32_t blockSize) {
    file.lock(0, blockSize, LockKind::Exclusive, true);
    return qScopeGuard([&file, blockSize] { file.unlock(0, blockSize); });
}

// The first bytes of a blob's first block (dBASE IV layout).
std::string blockHeader(std::uint64_t dataLength) {
    std::string b(kBlockHeaderBytes, '\0');
    std::memcpy(b.data(), kBlockSignature, sizeof kBlockSignature);
    le::put32(b, kBlockLengthAt, static_cast<std::uint32_t>(dataLength + kBlockHeaderBytes));
    return b;
}

bool startsWithBlockSignature(const unsigned char* at) {
    return std::memcmp(at, kBlockSignature, sizeof kBlockSignature) == 0;
}

}  // namespace

MemoFile::MemoFile(std::unique_ptr<File> f, std::uint32_t blockSize, bool dbase3, bool readOnly)
    : m_file(std::move(f)), m_blockSize(blockSize), m_dbase3(dbase3), m_readOnly(readOnly) {}

std::unique_ptr<MemoFile> MemoFile::create(FileSystem& fs, const std::string& path,
                                           const std::string& tableName) {
    auto f = fs.open(path, OpenMode::CreateNew);
    std::string h(kNewBlockSize, '\0');
    le::put32(h, kNextFreeAt, 1);
    std::memcpy(&h[kTableNameAt], tableName.data(), std::min(tableName.size(), kTableNameBytes));
    h[kMarkAt] = 0x02;
    h[kMarkAt + 1] = 0x01;
    le::put16(h, kBlockSizeAt, kNewBlockSize);
    f->writeAt(0, h.data(), h.size());
    return std::unique_ptr<MemoFile>(new MemoFile(std::move(f), kNewBlockSize, false, false));
}

std::unique_ptr<MemoFile> MemoFile::open(FileSystem& fs, const std::string& path, bool readOnly,
                                         bool dbase3) {
    auto f = fs.open(path, readOnly ? OpenMode::ReadOnly : OpenMode::ReadWrite);
    unsigned char h[kShortestHeader] = {};
    std::size_t n = f->readAt(0, h, sizeof h);
    if (n < sizeof h)
        throw plat::DatabaseError("Memo file " + path + " is damaged: it has no header");
    std::uint32_t bs = kNewBlockSize;  // dBASE III memo files have no other
    if (!dbase3) {
        bs = le::get16(h + kBlockSizeAt);
        if (bs == 0)
            bs = kNewBlockSize;  // some writers leave it empty
        if (bs < 32)
            throw plat::DatabaseError("Memo file " + path + " is damaged: block size " +
                                      std::to_string(bs));
    }
    return std::unique_ptr<MemoFile>(new MemoFile(std::move(f), bs, dbase3, readOnly));
}

std::string MemoFile::check(std::uint32_t block, std::uint64_t* end) {
    try {
        const std::size_t n = read(block).size();
        if (end)
            *end = block + blocksFor(n);
        return {};
    } catch (const plat::Error& e) {
        return e.what();
    }
}

bool MemoFile::holds(std::uint32_t block, const std::string& bytes) {
    const std::uint64_t start = std::uint64_t(block) * m_blockSize;
    unsigned char head[kBlockHeaderBytes] = {};
    if (m_dbase3 || block == 0 || m_file->readAt(start, head, sizeof head) != sizeof head ||
        !startsWithBlockSignature(head))
        try {
            return read(block) == bytes;  // an old layout's text, ended by its mark
        } catch (const plat::Error&) {
            return false;
        }
    if (le::get32(head + kBlockLengthAt) != bytes.size() + kBlockHeaderBytes)
        return false;
    constexpr std::size_t kPiece = 1 << 20;
    std::string piece(std::min(kPiece, bytes.size()), '\0');
    for (std::size_t done = 0; done < bytes.size();) {
        const std::size_t n = std::min(piece.size(), bytes.size() - done);
        if (m_file->readAt(start + kBlockHeaderBytes + done, piece.data(), n) != n ||
            std::memcmp(piece.data(), bytes.data() + done, n) != 0)
            return false;
        done += n;
    }
    return true;
}

void MemoFile::dropCache() {
    m_ahead.clear();
    m_aheadStart = 0;
    m_lastBlobEnd = 0;
    m_knownSize = 0;
}

// Reads through a window of the file kept from the last read. A scan over many records reads
// their blobs in file order: its window runs far ahead, and then most reads cost no system call
// at all. A lookup (the entry a keystroke shows) reads only the pages that hold its bytes, as
// a long window would be read, and waited for when the disk is busy, for one small text. Blocks
// that records point to are never written again, so the window only goes stale when another
// program rewrites the file, which the owning table notices and tells dropCache.
std::size_t MemoFile::readCached(std::uint64_t off, char* out, std::size_t n, bool scan) {
    if (off >= m_aheadStart && off + n <= m_aheadStart + m_ahead.size()) {
        std::memcpy(out, m_ahead.data() + (off - m_aheadStart), n);
        return n;
    }
    if (n >= kReadAhead / 2)
        return m_file->readAt(off, out, n);
    const std::uint64_t first = scan ? off : off / kPageBytes * kPageBytes;
    const std::uint64_t last =
        scan ? off + kReadAhead : (off + n + kPageBytes - 1) / kPageBytes * kPageBytes;
    m_ahead.resize(static_cast<std::size_t>(last - first));
    m_aheadStart = first;
    m_ahead.resize(m_file->readAt(first, m_ahead.data(), m_ahead.size()));
    const std::size_t skip = static_cast<std::size_t>(off - first);
    const std::size_t got = m_ahead.size() > skip ? std::min(n, m_ahead.size() - skip) : 0;
    std::memcpy(out, m_ahead.data() + skip, got);
    return got;
}

std::string MemoFile::read(std::uint32_t block) {
    const std::uint64_t start = std::uint64_t(block) * m_blockSize;
    if (start + kBlockHeaderBytes > m_knownSize)
        m_knownSize = m_file->size();
    const std::uint64_t size = m_knownSize;
    auto damaged = [&](const std::string& why) {
        return plat::DatabaseError("Memo file " + m_file->path() + " is damaged: block " +
                                   std::to_string(block) + " " + why);
    };
    if (block == 0 || start >= size)
        throw damaged("lies past the end of the file");
    // Blobs read in file order, each in the block after the one where the last ended, are a
    // scan.
    const bool scan =
        m_lastBlobEnd != 0 && start >= m_lastBlobEnd && start - m_lastBlobEnd < m_blockSize;
    unsigned char head[kBlockHeaderBytes] = {};
    std::size_t got = readCached(start, reinterpret_cast<char*>(head), sizeof head, scan);
    if (!m_dbase3 && got == sizeof head && startsWithBlockSignature(head)) {
        std::uint32_t len = le::get32(head + kBlockLengthAt);
        if (len < kBlockHeaderBytes)
            throw damaged("has a length below its own header");
        std::uint64_t dataLen = len - kBlockHeaderBytes;
        if (start + kBlockHeaderBytes + dataLen > size || dataLen > kMaxBlob)
            throw damaged("runs past the end of the file");
        std::string out(static_cast<std::size_t>(dataLen), '\0');
        if (readCached(start + kBlockHeaderBytes, out.data(), out.size(), scan) != out.size())
            throw damaged("runs past the end of the file");
        m_lastBlobEnd = start + kBlockHeaderBytes + dataLen;
        return out;
    }
    // dBASE III layout (or a IV file holding an old block): text up to the 0x1A 0x1A mark, or a
    // single 0x1A, or the end of the file.
    std::string out;
    std::uint64_t pos = start;
    std::string buf(64 * 1024, '\0');
    while (pos < size) {
        std::size_t r = m_file->readAt(pos, buf.data(), buf.size());
        if (r == 0)
            break;
        for (std::size_t i = 0; i < r; ++i) {
            if (buf[i] == 0x1A) {
                out.append(buf, 0, i);
                return out;
            }
        }
        out.append(buf, 0, r);
        pos += r;
        if (out.size() > kMaxBlob)
            throw damaged("has no end mark");
    }
    return out;
}

void Dbase3Starts::add(std::uint32_t block) {
    if (block != 0)
        m_blocks.push_back(block);
}

void Dbase3Starts::sort() {
    std::sort(m_blocks.begin(), m_blocks.end());
}

std::uint64_t Dbase3Starts::limitAfter(std::uint32_t block, std::uint32_t blockSize) const {
    auto it = std::upper_bound(m_blocks.begin(), m_blocks.end(), block);
    return it == m_blocks.end() ? 0 : std::uint64_t(*it) * blockSize;
}

std::string MemoFile::readDbase3(std::uint32_t block, std::uint64_t limit) {
    const std::uint64_t start = std::uint64_t(block) * m_blockSize;
    const std::uint64_t size = m_file->size();
    const std::uint64_t end = limit == 0 || limit > size ? size : limit;
    if (block != 0 && start < end && end - start <= kMaxBlob) {
        std::string span(static_cast<std::size_t>(end - start), '\0');
        span.resize(m_file->readAt(start, span.data(), span.size()));
        const std::size_t mark = span.find("\x1A\x1A");
        if (mark != std::string::npos) {
            span.resize(mark);
            return span;
        }
    }
    return read(block);
}

std::uint64_t MemoFile::endBlock() {
    const std::uint64_t size = m_file->size();
    return std::max<std::uint64_t>((size + m_blockSize - 1) / m_blockSize, 1);
}

std::uint64_t MemoFile::blocksFor(std::size_t bytes) const {
    const std::uint64_t used = m_dbase3 ? bytes + 2 : bytes + kBlockHeaderBytes;
    return (used + m_blockSize - 1) / m_blockSize;
}

std::uint32_t MemoFile::nextFree() {
    unsigned char hdr[4] = {};
    if (m_file->readAt(kNextFreeAt, hdr, sizeof hdr) < sizeof hdr)
        throw plat::DatabaseError("Memo file " + m_file->path() + " is damaged: it has no header");
    return le::get32(hdr);
}

void MemoFile::writeNextFree(std::uint64_t at, std::uint32_t block) {
    char buf[4];
    le::put32(buf, block);
    m_file->writeAt(at, buf, 4);
}

// Another tool's list of free blocks starts at the header's next-free block and runs, run by
// run, up to the end of the file. Returns the run that points at the end, or nothing when what
// start leads to is no such list (then the header merely lags behind the blocks in use).
std::optional<std::uint32_t> MemoFile::freeListTail(std::uint32_t start, std::uint64_t end) {
    if (m_dbase3 || start == 0)
        return std::nullopt;
    std::uint32_t run = start;
    for (int guard = 0; guard < 1000000 && run < end; ++guard) {
        unsigned char r[4];
        if (m_file->readAt(std::uint64_t(run) * m_blockSize, r, 4) < 4)
            return std::nullopt;
        if (startsWithBlockSignature(r))
            return std::nullopt;  // a stored blob, not a free run
        const std::uint32_t next = le::get32(r);
        if (next >= end)
            return run;
        if (next <= run)
            return std::nullopt;
        run = next;
    }
    return std::nullopt;
}

bool MemoFile::headerLags(std::uint64_t inUseEnd) {
    const std::uint64_t end = std::max(endBlock(), inUseEnd);
    const std::uint32_t next = nextFree();
    return next < end && !freeListTail(next, end);
}

void MemoFile::repairHeader() {
    if (m_readOnly)
        return;
    const auto unlock = lockHeaderBlock(*m_file, m_blockSize);
    const std::uint64_t end = endBlock();
    if (end <= kMaxBlock && headerLags(end))
        writeNextFree(kNextFreeAt, static_cast<std::uint32_t>(end));
}

void MemoFile::checkRoom(const std::vector<std::size_t>& sizes) {
    std::uint64_t last = endBlock();
    for (std::size_t n : sizes) {
        if (n + kBlockHeaderBytes > kMaxBlob)
            throw plat::DatabaseError("A blob of that size cannot be stored");
        last += blocksFor(n);
    }
    if (last > kMaxBlock)
        throw plat::DatabaseError(
            "Cannot store in memo file " + m_file->path() + ": it has reached the largest size " +
            "its header can describe (" + std::to_string(kMaxBlock) + " blocks of " +
            std::to_string(m_blockSize) + " bytes). Nothing was stored.");
}

void MemoFile::sync() {
    m_file->sync();
}

std::string MemoFile::encodeBlocks(const std::string& data) const {
    std::string blob;
    blob.reserve(static_cast<std::size_t>(blocksFor(data.size()) * m_blockSize));
    if (m_dbase3) {
        blob = data;
        blob.push_back(0x1A);
        blob.push_back(0x1A);
    } else {
        blob = blockHeader(data.size());
        blob += data;
    }
    blob.resize(static_cast<std::size_t>(blocksFor(data.size()) * m_blockSize), '\0');
    return blob;
}

std::uint32_t MemoFile::append(const std::string& data) {
    if (m_readOnly)
        throw plat::DatabaseError("Cannot write memo file " + m_file->path());
    if (m_bulk)
        return appendToBulk(data);
    const auto unlock = lockHeaderBlock(*m_file, m_blockSize);
    checkRoom({data.size()});

    const std::uint64_t first = endBlock();
    writeBlocks(first, encodeBlocks(data));
    return static_cast<std::uint32_t>(first);
}

// Writes whole blocks from first on, at the end of the file. The next-free pointer moves past
// them before they are written: should the write fail half way (a full disk) or be cut short, the
// pointer is already past every block in use, and no other tool takes these blocks. When another
// tool left a list of free runs, the run that pointed at the old end now points at the new one.
void MemoFile::writeBlocks(std::uint64_t first, const std::string& blocks) {
    reserveBlocks(first, blocks.size() / m_blockSize);
    m_file->writeAt(first * m_blockSize, blocks.data(), blocks.size());
    m_knownSize = 0;  // the file grew
}

void MemoFile::reserveBlocks(std::uint64_t first, std::uint64_t count) {
    const auto newEnd = static_cast<std::uint32_t>(first + count);
    const std::uint32_t next = nextFree();
    if (auto tail = next < first ? freeListTail(next, first) : std::nullopt)
        writeNextFree(std::uint64_t(*tail) * m_blockSize, newEnd);
    else
        writeNextFree(kNextFreeAt, newEnd);
}

namespace {
constexpr std::size_t kWritePiece = 1 << 20;
}  // namespace

// As append(data), the blocks written a piece at a time as they are read from source: the block
// header (dBASE IV) or the end mark (dBASE III) around the bytes, zeros to the end of the last
// block. The next-free pointer moves past them first, as writeBlocks says.
std::uint32_t MemoFile::append(BlobSource& source) {
    if (m_readOnly)
        throw plat::DatabaseError("Cannot write memo file " + m_file->path());
    const std::uint64_t length = source.size();
    if (length + kBlockHeaderBytes > kMaxBlob)
        throw plat::DatabaseError("A blob of that size cannot be stored");
    if (m_bulk) {
        std::string data(static_cast<std::size_t>(length), '\0');
        source.read(data.data(), data.size());
        return appendToBulk(data);
    }
    const auto unlock = lockHeaderBlock(*m_file, m_blockSize);
    checkRoom({static_cast<std::size_t>(length)});

    const std::uint64_t first = endBlock();
    const std::uint64_t blocks = blocksFor(static_cast<std::size_t>(length));
    reserveBlocks(first, blocks);
    std::string piece;
    piece.reserve(
        static_cast<std::size_t>(std::min<std::uint64_t>(blocks * m_blockSize, kWritePiece)));
    if (!m_dbase3) {
        piece = blockHeader(length);
    }
    std::uint64_t at = first * m_blockSize;
    const std::uint64_t end = at + blocks * m_blockSize;
    auto flush = [&] {
        m_file->writeAt(at, piece.data(), piece.size());
        at += piece.size();
        piece.clear();
    };
    for (std::uint64_t left = length; left > 0;) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(left, kWritePiece - piece.size()));
        const std::size_t from = piece.size();
        piece.resize(from + n);
        source.read(piece.data() + from, n);
        left -= n;
        if (piece.size() == kWritePiece)
            flush();
    }
    if (m_dbase3)
        piece += std::string("\x1A\x1A", 2);
    piece.resize(static_cast<std::size_t>(end - at), '\0');
    flush();
    m_knownSize = 0;  // the file grew
    return static_cast<std::uint32_t>(first);
}

void MemoFile::beginBulk() {
    if (m_bulk)
        return;
    if (m_readOnly)
        throw plat::DatabaseError("Cannot write memo file " + m_file->path());
    m_file->lock(0, m_blockSize, LockKind::Exclusive, true);
    m_bulk = true;
    m_bulkFirst = m_bulkNext = endBlock();
    m_bulkBuf.clear();
}

std::uint32_t MemoFile::appendToBulk(const std::string& data) {
    if (data.size() + kBlockHeaderBytes > kMaxBlob)
        throw plat::DatabaseError("A blob of that size cannot be stored");
    const std::uint64_t first = m_bulkNext;
    if (first + blocksFor(data.size()) > kMaxBlock)
        throw plat::DatabaseError("Cannot store in memo file " + m_file->path() +
                                  ": it has reached the largest size its header can describe");
    m_bulkBuf += encodeBlocks(data);
    m_bulkNext += blocksFor(data.size());
    if (m_bulkBuf.size() >= kBulkFlush)
        flushBulk();
    return static_cast<std::uint32_t>(first);
}

void MemoFile::flushBulk() {
    if (!m_bulk || m_bulkBuf.empty())
        return;
    writeBlocks(m_bulkFirst, m_bulkBuf);
    m_bulkBuf.clear();
    m_bulkFirst = m_bulkNext;
}

void MemoFile::endBulk() {
    if (!m_bulk)
        return;
    const auto unlock = qScopeGuard([this] {
        m_bulk = false;
        m_bulkBuf.clear();
        m_file->unlock(0, m_blockSize);
    });
    flushBulk();
}

}  // namespace db
