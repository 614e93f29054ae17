// The production index's bytes on disk: the offsets of the file header, tag entry, tag header and
// node fields, and the coding of what a new file or tag holds. Byte tables: doc/mdx-format.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/LittleEndian.h"

namespace db::mdx {

// A field at a fixed offset of one of the structures below: `at` is its offset from the start of
// the structure, `size` its length in bytes.
struct U8 {
    std::size_t at;
    static constexpr std::size_t size = 1;
    std::uint8_t get(const std::uint8_t* base) const { return base[at]; }
    void put(std::uint8_t* base, std::uint8_t v) const { base[at] = v; }
};
struct U16 {
    std::size_t at;
    static constexpr std::size_t size = 2;
    std::uint16_t get(const std::uint8_t* base) const { return plat::le::get16(base + at); }
    void put(std::uint8_t* base, std::uint16_t v) const { plat::le::put16(base + at, v); }
};
struct U32 {
    std::size_t at;
    static constexpr std::size_t size = 4;
    std::uint32_t get(const std::uint8_t* base) const { return plat::le::get32(base + at); }
    void put(std::uint8_t* base, std::uint32_t v) const { plat::le::put32(base + at, v); }
};
struct Bytes {
    std::size_t at;
    std::size_t size;
};

// Addresses in the file count 512-byte pages; nodes and tag headers are blocks of pagesPerBlock
// pages (see doc/mdx-format.md, geometry).
constexpr std::uint64_t kPageBytes = 512;
constexpr std::uint16_t kPagesPerBlock = 2;  // what we write; any 1..kMaxPagesPerBlock is read
constexpr auto kBlockBytes = static_cast<std::uint16_t>(kPagesPerBlock * kPageBytes);
constexpr std::uint32_t kMaxPagesPerBlock = 64;
// Pages 0-3 hold the file header and the tag table; the first tag header block follows.
constexpr std::uint32_t kFirstBlockPage = 4;
// Page numbers are 32 bits. A run of new pages is only taken while it and as many pages again
// fit below the highest page number, so that no page arithmetic past it wraps; the end of a
// longer file is taken as kLastPage.
constexpr std::uint32_t kMaxPage = 0xFFFFFFFFu;
constexpr std::uint32_t kLastPage = 0xFFFFFFF0u;
inline bool pagesFit(std::uint32_t firstPage, std::uint32_t pages) {
    return firstPage <= kMaxPage - 2 * pages;
}

// Dates (file and tag) as dBASE stores them: year - 1900, month, day.
constexpr std::size_t kDateBytes = 3;
void encodeToday(std::uint8_t* out);

// Text stored NUL-terminated in a fixed field of up to max bytes.
std::string decodeCString(const std::uint8_t* p, std::size_t max);

// ---- file header, bytes 0-543 (see doc/mdx-format.md, file header)
namespace fileheader {
constexpr std::size_t kBytes = 544;
constexpr U8 kVersion{0};
constexpr std::uint8_t kVersionIV = 2;  // dBASE IV and 5: what we write
constexpr std::uint8_t kVersion7 = 3;
constexpr Bytes kCreated{1, kDateBytes};
constexpr Bytes kTableName{4, 16};  // the table's base name, at most 8 characters
constexpr std::size_t kTableNameChars = 8;
constexpr U16 kPagesPerBlock{20};
constexpr U16 kBlockBytes{22};
constexpr U8 kProduction{24};      // 1: the table's production index
constexpr U8 kTagSlots{25};        // 48, though only 47 entries fit before page 4
constexpr U8 kTagEntryLength{26};  // 32
constexpr U16 kTagsInUse{28};
constexpr U8 kUnknown30{30};  // 0
constexpr U8 kLanguageDriver{31};
constexpr U32 kNextPage{32};    // where the next block goes: the allocation mark
constexpr U32 kFreePage{36};    // free-block chain, 0: blocks are never reused
constexpr U32 kFreeBlocks{40};  // 0
constexpr Bytes kUpdated{44, kDateBytes};
// Bytes 48-543 are unused by dBASE; we keep the owning table's note in 64-127.
constexpr Bytes kNote{64, 64};
constexpr U8 kMark529{529};  // 1 in every file seen; its meaning is not known
constexpr std::uint8_t kTagSlotCount = 48;

// The header of a new file of tagCount tags and `pages` pages in all.
void encodeNew(std::uint8_t* h, const std::string& tableName, std::uint8_t ldid,
               std::uint16_t tagCount, std::uint32_t pages);
}  // namespace fileheader

// ---- tag table: 32-byte entries from byte 544 (see doc/mdx-format.md, tag entry)
namespace tagentry {
constexpr std::size_t kTableOffset = fileheader::kBytes;
constexpr std::size_t kBytes = 32;
// Entries fit between the header and the first tag header block at page 4.
constexpr int kMaxTags = 47;
static_assert(kTableOffset + kMaxTags * kBytes == kFirstBlockPage * kPageBytes);
constexpr U32 kHeaderPage{0};
constexpr Bytes kName{4, 11};  // upper case, NUL-padded
constexpr std::size_t kNameChars = 10;
constexpr U8 kKeyFormat{15};
// The tag names form a binary search tree: 1-based entry numbers, 0 for none.
constexpr U8 kLeft{16};
constexpr U8 kRight{17};
constexpr U8 kParent{18};
constexpr U8 kConstant19{19};  // 2 in every file seen
constexpr U8 kKeyType{20};

// A new entry for the tag `name` whose header block is at headerPage.
void encode(std::uint8_t* e, const std::string& name, std::uint32_t headerPage);
// Hooks entry k of the table into the tree of tag names. Returns the entry whose child byte
// changed, or -1 (k is the root, or the tree cannot be followed).
int linkName(std::uint8_t* table, int k);
}  // namespace tagentry

// ---- tag header, one block at the entry's header page (see doc/mdx-format.md, tag header)
namespace tagheader {
constexpr U32 kRoot{0};
constexpr U32 kPagesUsed{4};
constexpr U8 kKeyFormat{8};
constexpr std::uint8_t kFormatBase = 0x10;
constexpr std::uint8_t kFormatDescending = 0x08;
constexpr std::uint8_t kFormatUnique = 0x40;
constexpr U8 kKeyType{9};
constexpr U8 kReserved10{10};
constexpr U8 kLanguageDriver{11};
constexpr U16 kKeyLength{12};
constexpr U16 kMaxKeys{14};
constexpr U16 kSecondaryType{16};
constexpr U16 kItemLength{18};
constexpr U8 kChangeCounter{20};
constexpr U8 kUnique{23};
// Root, size, geometry and change counter: every writer changes these bytes with each change,
// so comparing them tells whether someone else wrote.
constexpr std::size_t kHeadBytes = 24;
constexpr Bytes kExpression{24, 220};
constexpr U8 kHasFor{245};
constexpr U8 kHasKeys{246};
constexpr U32 kFirstLeaf{248};
constexpr U32 kLastLeaf{252};
constexpr Bytes kDate{257, kDateBytes};
// The bytes 0-259 (through the date) hold every field we change; the rest stays as found.
constexpr std::size_t kWrittenBytes = 260;
constexpr U8 kSingleField{480};  // 1: the expression is one field name
constexpr std::size_t kForExpression = 762;

// The item of a key of keyLength bytes: record or child pointer, then the key padded to 4.
std::uint16_t itemLengthFor(std::uint16_t keyLength);
// The items a node of blockBytes holds with room left for its trailing word.
std::uint16_t maxKeysFor(std::uint32_t blockBytes, std::uint16_t itemLength);

// The header block of a new character tag, followed by its empty root leaf (two blocks).
std::vector<std::uint8_t> encodeNew(const std::string& expression, std::uint16_t keyLength,
                                    std::uint8_t ldid, std::uint32_t headerPage,
                                    std::uint32_t blockBytes, std::uint32_t pagesPerBlock);
}  // namespace tagheader

// ---- B-tree node, one block (see doc/mdx-format.md, node)
//   count, link, then count items of itemLength bytes (pointer, key); then one more word: the
//   rightmost child in a branch, 0 in a leaf. A branch's key i is the highest key under child i;
//   a leaf's pointer is a record number.
namespace node {
constexpr U32 kCount{0};
constexpr U32 kLink{4};  // 0
constexpr std::size_t kItems = 8;
constexpr std::size_t kItemPointer = 0;
constexpr std::size_t kItemKey = 4;
constexpr std::size_t kWordBytes = 4;  // the pointer of an item and the trailing word

inline std::uint32_t count(const std::uint8_t* b) {
    return kCount.get(b);
}
inline const std::uint8_t* item(const std::uint8_t* b, std::size_t itemLength, std::size_t i) {
    return b + kItems + i * itemLength;
}
inline std::uint32_t pointer(const std::uint8_t* b, std::size_t itemLength, std::size_t i) {
    return plat::le::get32(item(b, itemLength, i) + kItemPointer);
}
inline const std::uint8_t* key(const std::uint8_t* b, std::size_t itemLength, std::size_t i) {
    return item(b, itemLength, i) + kItemKey;
}
// A leaf has 0 in the word after its last item (or no room left for that word).
inline bool isLeaf(const std::uint8_t* b, std::size_t itemLength, std::size_t blockBytes) {
    std::uint64_t off = kItems + std::uint64_t(count(b)) * itemLength;
    return off + kWordBytes > blockBytes || plat::le::get32(b + off) == 0;
}
}  // namespace node

}  // namespace db::mdx
