// Reading and writing the table file's header.
#include "Dbf.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "FileIo.h"
#include "platform/core/Error.h"
#include "platform/core/LittleEndian.h"

namespace le = plat::le;

namespace db {
namespace {

// Turns the header of a table file into a DbfHeader and back, and handles the block pointers and
// file names that go with a table. On opening, readDbfHeader reads the first 32 bytes to learn the
// header's length, reads that much, and hands it to parseDbfHeader, which checks it against the
// file's size and throws on the first mismatch. For writing, layoutFields derives the offsets and
// lengths from the field widths, and the serialize functions then turn the struct into bytes. Some
// of those return just a small patch to write in place, so the rest of the header stays untouched
// on disk.
std::string hexByte(unsigned v) {
    static const char* d = "0123456789ABCDEF";
    // The high four bits come first, so 0x8C gives "0x8C"; bits above the low eight are dropped.
    return std::string("0x") + d[(v >> 4) & 15] + d[v & 15];
}

// Because this never returns, the refusing cases in parseDbfHeader need no break and the code
// after a check can rely on it having passed.
[[noreturn]] void refuse(const std::string& path, const std::string& why) {
    throw plat::DatabaseError("Cannot open table " + path + ": " + why);
}

bool knownType(char t) {
    return t == 'C' || t == 'N' || t == 'F' || t == 'D' || t == 'L' || t == 'M' || t == 'B' ||
           t == 'G';
}

}  // namespace

bool DbfHeader::hasBlobs() const {
    for (const auto& f : fields)
        if (f.isBlob())
            return true;
    return false;
}

// The sizes are compared first, so the inner loop can index both names with k. If two fields have
// the same name, the first one wins.
int DbfHeader::fieldIndex(const std::string& name) const {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::string& n = fields[i].name;
        if (n.size() != name.size())
            continue;
        bool same = true;
        for (std::size_t k = 0; k < n.size() && same; ++k)
            same = upperAscii(n[k]) == upperAscii(name[k]);
        if (same)
            return static_cast<int>(i);
    }
    return -1;
}

// Needs the 8 bytes up to the end of the count; a shorter string gives 0 instead of a read past
// its end.
std::uint32_t dbfRecordCount(const std::string& first32) {
    return first32.size() >= dbf::kRecordCount + 4 ? le::get32(first32, dbf::kRecordCount) : 0;
}

std::uint32_t dbfHeaderLength(const std::string& first32) {
    return first32.size() >= dbf::kHeaderLength + 2 ? le::get16(first32, dbf::kHeaderLength) : 0;
}

// The order of the checks matters: each one makes the reads after it valid. The version is judged
// before the lengths, so a table of another format is reported as such and not as damaged.
DbfHeader parseDbfHeader(const std::string& path, const std::string& b, std::uint64_t fileSize) {
    if (b.size() < dbf::kFixedHeaderBytes)
        refuse(path, "the file is too short to be a dBASE table");
    DbfHeader h;
    h.version = static_cast<std::uint8_t>(b[dbf::kVersion]);
    switch (h.version) {
        case dbf::kVersionNoMemo:
        case 0x05:  // dBASE 5 for DOS, without a memo file
        case dbf::kVersionDbase3Memo:
        case dbf::kVersionMemo:
            break;
        case 0x04:
        case 0x8C:
            refuse(path, "it is a dBASE 7 table; only dBASE III, IV and 5 tables are supported");
        case 0x30:
        case 0x31:
        case 0x32:
        case 0xF5:
        case 0xFB:
            refuse(path, "it is a FoxPro table (version byte " + hexByte(h.version) +
                             "); only dBASE III, IV and 5 tables are supported");
        default:
            refuse(path, "it is not a dBASE III, IV or 5 table (version byte " +
                             hexByte(h.version) + ")");
    }
    h.year = static_cast<std::uint8_t>(b[dbf::kUpdateYear]);
    h.month = static_cast<std::uint8_t>(b[dbf::kUpdateMonth]);
    h.day = static_cast<std::uint8_t>(b[dbf::kUpdateDay]);
    h.recordCount = le::get32(b, dbf::kRecordCount);
    h.headerLength = le::get16(b, dbf::kHeaderLength);
    h.recordLength = le::get16(b, dbf::kRecordLength);
    h.transaction = static_cast<std::uint8_t>(b[dbf::kTransaction]);
    h.encrypted = static_cast<std::uint8_t>(b[dbf::kEncrypted]);
    h.mdxFlag = static_cast<std::uint8_t>(b[dbf::kMdxFlag]);
    h.languageDriver = static_cast<std::uint8_t>(b[dbf::kLanguageDriver]);
    if (h.encrypted != 0)
        refuse(path, "the table is encrypted");
    // The smallest header is 33 bytes: the fixed 32 and the terminator. The upper bound keeps the
    // descriptor reads below inside b, and also catches a file that ends within its own header.
    if (h.headerLength < dbf::headerLengthFor(0) || h.headerLength > b.size())
        refuse(path, "the table is damaged: its header length " + std::to_string(h.headerLength) +
                         " does not fit the file");
    if (h.recordLength < 1)
        refuse(path, "the table is damaged: its record length is 0");

    // Fields start at 1, after the deletion flag. The offset is not stored in the descriptor; it
    // is the running sum of the lengths before it.
    std::uint32_t offset = dbf::kFirstField;
    // Stops at the terminator or when a whole descriptor no longer fits in the header, so a
    // missing terminator cannot lead the loop past headerLength.
    for (std::size_t pos = dbf::kFixedHeaderBytes;
         pos + dbf::kFieldBytes <= h.headerLength && b[pos] != dbf::kHeaderEnd;
         pos += dbf::kFieldBytes) {
        FieldDef f;
        // The name ends at its first NUL, or after 11 bytes if there is none.
        std::size_t n = 0;
        while (n < dbf::kFieldNameBytes && b[pos + dbf::kFieldName + n] != '\0') ++n;
        f.name.assign(b, pos + dbf::kFieldName, n);
        f.type = b[pos + dbf::kFieldType];
        f.length = static_cast<std::uint8_t>(b[pos + dbf::kFieldLength]);
        f.decimals = static_cast<std::uint8_t>(b[pos + dbf::kFieldDecimals]);
        f.mdxFlag = b[pos + dbf::kFieldMdxFlag] == dbf::kFieldIndexed;
        f.offset = offset;
        // An unprintable type byte is shown in hex, so the message stays readable.
        if (!knownType(f.type))
            refuse(path, "field " + f.name + " has the unknown type '" +
                             (f.type >= 0x20 && f.type < 0x7F
                                  ? std::string(1, f.type)
                                  : hexByte(static_cast<unsigned char>(f.type))) +
                             "'");
        if (f.length == 0)
            refuse(path, "the table is damaged: field " + f.name + " has length 0");
        // blockPointerText produces exactly this many characters, so another width could not take
        // its text unchanged.
        if (f.isBlob() && f.length != dbf::kBlockPointerBytes)
            refuse(path, "field " + f.name + " is a memo field of length " +
                             std::to_string(f.length) +
                             ", which dBASE III, IV and 5 tables do not have");
        offset += f.length;
        h.fields.push_back(std::move(f));
        if (h.fields.size() > 255)
            refuse(path, "the table is damaged: too many fields");
    }
    // The sum must include the deletion flag: fields of 10 and 8 bytes need a record length of 1 +
    // 10 + 8 = 19.
    if (offset != h.recordLength)
        refuse(path, "the table is damaged: its record length " + std::to_string(h.recordLength) +
                         " does not match its fields (" + std::to_string(offset) + ")");
    // Computed in 64 bits, since a 32-bit count times a 16-bit length can exceed 32 bits. An
    // end-of-file byte is not counted, so a file without one passes, as does one with extra bytes
    // after its records.
    std::uint64_t needed = h.headerLength + std::uint64_t(h.recordCount) * h.recordLength;
    // The message counts whole records: with a header of 97 bytes, records of 19 and a file of
    // 140, (140 - 97) / 19 gives 2. A file shorter than its header reports 0, which also avoids an
    // unsigned wrap in the subtraction.
    if (fileSize < needed)
        refuse(path, "the table is damaged: it should hold " + std::to_string(h.recordCount) +
                         " records, but the file ends after " +
                         std::to_string(fileSize < h.headerLength
                                            ? 0
                                            : (fileSize - h.headerLength) / h.recordLength));
    return h;
}

// Call this after changing the fields and before serializeDbfHeader, which relies on headerLength.
void layoutFields(DbfHeader& h) {
    std::uint32_t off = dbf::kFirstField;
    for (auto& f : h.fields) {
        f.offset = off;
        off += f.length;
    }
    // Fits 16 bits for up to 255 fields, the most parseDbfHeader accepts: 255 * 255 + 1 = 65026.
    h.recordLength = static_cast<std::uint16_t>(off);
    h.headerLength = static_cast<std::uint16_t>(dbf::headerLengthFor(h.fields.size()));
}

// Uses the local date, not UTC, and changes only the struct; the caller still has to write the
// header.
void stampToday(DbfHeader& h) {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    h.year = static_cast<std::uint8_t>(tm.tm_year);  // years since 1900
    // tm_mon counts from 0, while the header stores January as 1.
    h.month = static_cast<std::uint8_t>(tm.tm_mon + 1);
    h.day = static_cast<std::uint8_t>(tm.tm_mday);
}

// Bytes not set here stay zero, among them the encryption byte, which parseDbfHeader requires to
// be 0.
std::string serializeDbfFixedHeader(const DbfHeader& h) {
    std::string b(dbf::kFixedHeaderBytes, '\0');
    b[dbf::kVersion] = static_cast<char>(h.version);
    b[dbf::kUpdateYear] = static_cast<char>(h.year);
    b[dbf::kUpdateMonth] = static_cast<char>(h.month);
    b[dbf::kUpdateDay] = static_cast<char>(h.day);
    le::put32(b, dbf::kRecordCount, h.recordCount);
    le::put16(b, dbf::kHeaderLength, h.headerLength);
    le::put16(b, dbf::kRecordLength, h.recordLength);
    b[dbf::kTransaction] = static_cast<char>(h.transaction);
    b[dbf::kMdxFlag] = static_cast<char>(h.mdxFlag);
    b[dbf::kLanguageDriver] = static_cast<char>(h.languageDriver);
    return b;
}

HeaderBytes serializeDbfDateAndCount(const DbfHeader& h) {
    // Covers bytes 1 to 7, the three date bytes and the four of the count, which lie next to each
    // other and so need a single write.
    constexpr std::size_t from = dbf::kUpdateYear, to = dbf::kRecordCount + 4;
    return HeaderBytes{from, serializeDbfFixedHeader(h).substr(from, to - from)};
}

HeaderBytes serializeDbfMdxFlag() {
    return HeaderBytes{dbf::kMdxFlag, std::string(1, char(dbf::kHasProductionIndex))};
}

HeaderBytes serializeDbfFieldMdxFlag(std::size_t field) {
    // For field 2 this is 32 + 2 * 32 + 31 = byte 127 of the file.
    return HeaderBytes{dbf::fieldDescriptorOffset(field) + dbf::kFieldMdxFlag,
                       std::string(1, char(dbf::kFieldIndexed))};
}

std::string serializeDbfHeader(const DbfHeader& h) {
    std::string b = serializeDbfFixedHeader(h);
    // headerLength must be at least headerLengthFor(fields.size()), or the writes below would fall
    // outside b. The zero fill also pads the names and clears the unused descriptor bytes.
    b.resize(h.headerLength, '\0');
    for (std::size_t i = 0; i < h.fields.size(); ++i) {
        const FieldDef& f = h.fields[i];
        const std::size_t pos = dbf::fieldDescriptorOffset(i);
        // Copies at most 10 bytes, so the eleventh remains the NUL that ends the name.
        std::memcpy(&b[pos + dbf::kFieldName], f.name.data(),
                    std::min(f.name.size(), dbf::kFieldNameMax));
        b[pos + dbf::kFieldType] = f.type;
        b[pos + dbf::kFieldLength] = static_cast<char>(f.length);
        b[pos + dbf::kFieldDecimals] = static_cast<char>(f.decimals);
        b[pos + dbf::kFieldMdxFlag] = f.mdxFlag ? char(dbf::kFieldIndexed) : '\0';
    }
    // After layoutFields this is the last byte of the header: with two fields, byte 96 of 97.
    b[dbf::fieldDescriptorOffset(h.fields.size())] = dbf::kHeaderEnd;
    return b;
}

DbfHeader readDbfHeader(File& f, const std::string& path, std::uint64_t fileSize) {
    std::string first(dbf::kFixedHeaderBytes, '\0');
    // Shrinks to what was really read, so a short file shows up as a short string.
    first.resize(f.readAt(0, first.data(), first.size()));
    if (first.size() < dbf::kFixedHeaderBytes)
        throw plat::DatabaseError("Cannot open table " + path +
                                  ": the file is too short to be a dBASE table");
    // A stored length below 32 still reads the fixed part, so parseDbfHeader can report the bad
    // length itself.
    const std::uint32_t length =
        std::max<std::uint32_t>(dbfHeaderLength(first), dbf::kFixedHeaderBytes);
    std::string head(length, '\0');
    head.resize(f.readAt(0, head.data(), length));
    return parseDbfHeader(path, head, fileSize);
}

std::uint32_t blockPointerOf(const FieldDef& f, const std::string& raw) {
    // A record too short to hold the whole field counts as having no block.
    if (raw.size() < f.offset + f.length)
        return 0;
    std::uint64_t v = 0;
    bool any = false;
    for (std::size_t i = 0; i < f.length; ++i) {
        const char c = raw[f.offset + i];
        if (c == ' ' || c == '\0')
            continue;
        if (c < '0' || c > '9')
            return 0;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after each digit, so v itself cannot overflow: 4294967295 is accepted and
        // 4294967296 gives 0.
        if (v > 0xFFFFFFFFull)
            return 0;
        any = true;
    }
    return any ? static_cast<std::uint32_t>(v) : 0;
}

std::string blockPointerText(std::uint32_t block) {
    if (block == 0)
        return std::string(dbf::kBlockPointerBytes, ' ');
    std::string digits = std::to_string(block);
    // The largest 32-bit number has 10 digits, so the subtraction cannot go below zero. Block 7
    // becomes nine blanks and "7".
    return std::string(dbf::kBlockPointerBytes - digits.size(), ' ') + digits;
}

// Cuts at the last dot only: "cust.old.dbf" gives "cust.old".
std::string tableStem(const std::string& tablePath) {
    std::string base = baseName(tablePath);
    auto dot = base.find_last_of('.');
    return dot == std::string::npos ? base : base.substr(0, dot);
}

std::string companionName(const std::string& tablePath, const std::string& ext) {
    std::string base = baseName(tablePath);
    auto dot = base.find_last_of('.');
    // The first letter of the table's extension decides: with ".MDX", "cust.dbf" gives "cust.mdx",
    // but "cust.Dbf" gives "cust.MDX". A name without an extension leaves ext as it is.
    bool lower = dot != std::string::npos && dot + 1 < base.size() && base[dot + 1] >= 'a' &&
                 base[dot + 1] <= 'z';
    std::string e = ext;
    if (lower)
        for (char& c : e)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
    return joinPath(dirName(tablePath), tableStem(tablePath) + e);
}

}  // namespace db
