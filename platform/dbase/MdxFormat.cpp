// The coding of a new index file's header, tag entries and tag blocks (see doc/mdx-format.md).
#include "MdxFormat.h"

#include <time.h>
#include <algorithm>
#include <cstring>
#include <ctime>

namespace db::mdx {

// tm_year already counts from 1900, so 2024 is stored as 124. The clamp keeps the year within its
// one byte, which lasts through 2155. tm_mon counts from 0, hence the 1 added for the month.
void encodeToday(std::uint8_t* out) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    out[0] = static_cast<std::uint8_t>(std::clamp(tm.tm_year, 0, 255));
    out[1] = static_cast<std::uint8_t>(tm.tm_mon + 1);
    out[2] = static_cast<std::uint8_t>(tm.tm_mday);
}

// Stops at the first NUL or after max bytes, so a field filled to its last byte with no terminator
// is still read within its bounds.
std::string decodeCString(const std::uint8_t* p, std::size_t max) {
    std::size_t n = 0;
    while (n < max && p[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(p), n);
}

namespace {

// The ranges are spelled out so that the locale has no say: an operator, bracket, dot or space
// makes the text an expression. An empty string is not a field name.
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

}  // namespace

namespace fileheader {

// Only the fields named here are written. The other bytes, the free-block chain among them, keep
// what h held, so h should come in zeroed and be at least kBytes long.
void encodeNew(std::uint8_t* h, const std::string& tableName, std::uint8_t ldid,
               std::uint16_t tagCount, std::uint32_t pages) {
    kVersion.put(h, kVersionIV);
    encodeToday(h + kCreated.at);
    std::string base = tableName.substr(0, kTableNameChars);
    std::memcpy(h + kTableName.at, base.data(), base.size());
    // The mdx:: prefix is needed: inside this namespace the plain names mean the header fields,
    // not the values to put in them.
    kPagesPerBlock.put(h, mdx::kPagesPerBlock);
    kBlockBytes.put(h, mdx::kBlockBytes);
    kProduction.put(h, 1);
    kTagSlots.put(h, kTagSlotCount);
    kTagEntryLength.put(h, static_cast<std::uint8_t>(tagentry::kBytes));
    kTagsInUse.put(h, tagCount);
    kUnknown30.put(h, 0);
    kLanguageDriver.put(h, ldid);
    kNextPage.put(h, pages);
    encodeToday(h + kUpdated.at);
    kMark529.put(h, 1);
}

}  // namespace fileheader

namespace tagentry {

void encode(std::uint8_t* e, const std::string& name, std::uint32_t headerPage) {
    // Clearing first pads the name with NULs and sets the left, right and parent links to 0, which
    // means none until linkName sets them.
    std::memset(e, 0, kBytes);
    kHeaderPage.put(e, headerPage);
    // At most 10 of the field's 11 bytes are copied, so a NUL remains at the end.
    std::memcpy(e + kName.at, name.data(), std::min(name.size(), kNameChars));
    kKeyFormat.put(e, tagheader::kFormatBase);
    kConstant19.put(e, 0x02);
    kKeyType.put(e, 'C');
}

// Walks down from entry 0, the root, going left for a smaller name and right otherwise, until it
// meets a free link. Entries must be hooked in table order, since a link to entry k or a later one
// is refused.
int linkName(std::uint8_t* table, int k) {
    if (k == 0)
        return -1;
    std::string name = decodeCString(table + k * kBytes + kName.at, kName.size);
    int cur = 0;
    // The step limit ends the walk when damaged links form a loop.
    for (int guard = 0; guard <= kMaxTags; ++guard) {
        std::uint8_t* e = table + cur * kBytes;
        const U8 link = name < decodeCString(e + kName.at, kName.size) ? kLeft : kRight;
        int next = link.get(e);
        if (next == 0) {
            // Links are 1-based: hooking entry 2 under entry 0 stores 3 in the child byte and 1 in
            // the parent byte.
            link.put(e, static_cast<std::uint8_t>(k + 1));
            kParent.put(table + k * kBytes, static_cast<std::uint8_t>(cur + 1));
            return cur;
        }
        if (next - 1 >= k || next - 1 == cur)
            return -1;  // a tree we cannot follow
        cur = next - 1;
    }
    return -1;
}

}  // namespace tagentry

namespace tagheader {

// A key of 10 bytes is padded to 12 and takes an item of 16 with its pointer.
std::uint16_t itemLengthFor(std::uint16_t keyLength) {
    return static_cast<std::uint16_t>(node::kWordBytes + (keyLength + 3) / 4 * 4);
}

// With 1024-byte blocks and 16-byte items this gives (1024 - 8 - 4) / 16 = 63.
std::uint16_t maxKeysFor(std::uint32_t blockBytes, std::uint16_t itemLength) {
    return static_cast<std::uint16_t>((blockBytes - node::kItems - node::kWordBytes) / itemLength);
}

std::vector<std::uint8_t> encodeNew(const std::string& expression, std::uint16_t keyLength,
                                    std::uint8_t ldid, std::uint32_t headerPage,
                                    std::uint32_t blockBytes, std::uint32_t pagesPerBlock) {
    std::vector<std::uint8_t> out(2 * std::size_t(blockBytes), 0);
    std::uint8_t* th = out.data();
    // The root leaf directly follows the header block: a header at page 4 with 2 pages per block
    // puts the root at page 6.
    std::uint32_t root = headerPage + pagesPerBlock;
    std::uint16_t item = itemLengthFor(keyLength);
    kRoot.put(th, root);
    kPagesUsed.put(th, pagesPerBlock);
    kKeyFormat.put(th, kFormatBase);
    kKeyType.put(th, 'C');
    kReserved10.put(th, 0);
    kLanguageDriver.put(th, ldid);
    kKeyLength.put(th, keyLength);
    kMaxKeys.put(th, maxKeysFor(blockBytes, item));
    kSecondaryType.put(th, 0);
    kItemLength.put(th, item);
    kChangeCounter.put(th, 1);
    kUnique.put(th, 0);
    std::memcpy(th + kExpression.at, expression.data(), expression.size());
    kHasFor.put(th, 0);
    kHasKeys.put(th, 0);
    // The empty root is the tag's one leaf, so it is both the first and the last.
    kFirstLeaf.put(th, root);
    kLastLeaf.put(th, root);
    encodeToday(th + kDate.at);
    kSingleField.put(th, isBareFieldName(expression) ? 1 : 0);
    return out;  // the root leaf (second block) is all zero
}

}  // namespace tagheader

}  // namespace db::mdx
