// The table file (.DBF) of dBASE III, IV and 5: header, field descriptors and record layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include "platform/core/AsciiCase.h"

namespace db {

class File;

// The table file's layout, as doc/table-files.md gives it byte by byte.
namespace dbf {
// The fixed header (doc/table-files.md, "Table header").
constexpr std::size_t kVersion = 0;
constexpr std::size_t kUpdateYear = 1;  // the date of the last update: year - 1900, month, day
constexpr std::size_t kUpdateMonth = 2;
constexpr std::size_t kUpdateDay = 3;
constexpr std::size_t kRecordCount = 4;    // u32
constexpr std::size_t kHeaderLength = 8;   // u16
constexpr std::size_t kRecordLength = 10;  // u16
constexpr std::size_t kTransaction = 14;
constexpr std::size_t kEncrypted = 15;
constexpr std::size_t kMdxFlag = 28;  // kHasProductionIndex when the table has one
constexpr std::size_t kLanguageDriver = 29;
constexpr std::size_t kFixedHeaderBytes = 32;
constexpr std::uint8_t kHasProductionIndex = 0x01;
// The version bytes we write: without blob fields, and with them (a dBASE IV memo file).
constexpr std::uint8_t kVersionNoMemo = 0x03;
constexpr std::uint8_t kVersionMemo = 0x8B;
constexpr std::uint8_t kVersionDbase3Memo = 0x83;  // read: a dBASE III memo file

// A field descriptor (doc/table-files.md, "Field descriptor"); the first follows the fixed
// header, and kHeaderEnd the last.
constexpr std::size_t kFieldBytes = 32;
constexpr std::size_t kFieldName = 0;  // NUL-padded
constexpr std::size_t kFieldNameBytes = 11;
constexpr std::size_t kFieldNameMax = 10;  // the last byte of the name is always a NUL
constexpr std::size_t kFieldType = 11;
constexpr std::size_t kFieldLength = 16;
constexpr std::size_t kFieldDecimals = 17;
constexpr std::size_t kFieldMdxFlag = 31;  // kFieldIndexed when a tag is on the field
constexpr std::uint8_t kFieldIndexed = 0x01;
constexpr char kHeaderEnd = 0x0D;

// A record (doc/table-files.md, "Record"): the deletion flag, then the fields one after another.
constexpr std::size_t kDeletionFlag = 0;
constexpr std::size_t kFirstField = 1;
constexpr std::size_t kBlockPointerBytes = 10;  // a blob field: its first memo block in digits

constexpr std::size_t headerLengthFor(std::size_t fields) {
    return kFixedHeaderBytes + kFieldBytes * fields + 1;
}
constexpr std::uint64_t fieldDescriptorOffset(std::size_t field) {
    return kFixedHeaderBytes + kFieldBytes * std::uint64_t(field);
}
}  // namespace dbf

struct FieldDef {
    std::string name;  // as stored, without the NUL padding
    char type = 'C';   // C N F D L M B G
    std::uint8_t length = 0;
    std::uint8_t decimals = 0;
    bool mdxFlag = false;      // the field has a tag in the production index
    std::uint32_t offset = 0;  // of the field within the record (the deletion flag is byte 0)
    bool isBlob() const { return type == 'M' || type == 'B' || type == 'G'; }
};

struct DbfHeader {
    std::uint8_t version = dbf::kVersionMemo;
    std::uint8_t year = 0, month = 1, day = 1;  // year - 1900
    std::uint32_t recordCount = 0;
    std::uint16_t headerLength = 0;
    std::uint16_t recordLength = 0;
    std::uint8_t transaction = 0;
    std::uint8_t encrypted = 0;
    std::uint8_t mdxFlag = 0;
    std::uint8_t languageDriver = 0x57;
    std::vector<FieldDef> fields;

    bool dbase3Memo() const { return version == dbf::kVersionDbase3Memo; }
    bool hasBlobs() const;
    int fieldIndex(const std::string& name) const;  // ignoring ASCII case; -1 if none
};

constexpr std::uint8_t kLiveFlag = 0x20;
constexpr std::uint8_t kDeletedFlag = 0x2A;
constexpr std::uint8_t kEndOfFile = 0x1A;  // after the last record

// Parses the header of a table file. fileSize is the file's length, for the checks. Throws
// plat::DatabaseError with a message naming path for anything this engine does not open.
DbfHeader parseDbfHeader(const std::string& path, const std::string& bytes, std::uint64_t fileSize);
// How many leading bytes of the file parseDbfHeader needs (after reading the first 32).
std::uint32_t dbfHeaderLength(const std::string& first32);
// The record count that the first 32 bytes of a table file give.
std::uint32_t dbfRecordCount(const std::string& first32);

// Reads and parses the header of an open table file of fileSize bytes.
DbfHeader readDbfHeader(File& f, const std::string& path, std::uint64_t fileSize);

// The memo block a blob field of the record raw points to; 0 for none (blanks, NULs and leading
// zeros are accepted). And the field's text for a block (blanks for 0).
std::uint32_t blockPointerOf(const FieldDef& f, const std::string& raw);
std::string blockPointerText(std::uint32_t block);

// A table's file names: its base name without the extension; a companion file's name (".DBT",
// ".MDX"), in lower case when the table's own extension is.
std::string tableStem(const std::string& tablePath);
std::string companionName(const std::string& tablePath, const std::string& ext);
using plat::upperAscii;

// Where record recno (1-based) of a table with this header begins in its file.
inline std::uint64_t recordOffset(const DbfHeader& h, std::uint32_t recno) {
    return h.headerLength + std::uint64_t(recno - 1) * h.recordLength;
}

// The full header (fields and terminator included) for a new or restructured table.
std::string serializeDbfHeader(const DbfHeader& h);
// The 32-byte fixed part only.
std::string serializeDbfFixedHeader(const DbfHeader& h);

// Bytes of the header to write in place at offset.
struct HeaderBytes {
    std::uint64_t offset = 0;
    std::string bytes;
};
// The date of the last update and the record count: all that a write of records changes.
HeaderBytes serializeDbfDateAndCount(const DbfHeader& h);
// The flag byte saying the table has a production index, and that of a field with a tag on it,
// set as CREATE INDEX leaves them.
HeaderBytes serializeDbfMdxFlag();
HeaderBytes serializeDbfFieldMdxFlag(std::size_t field);

// Lays out offsets and the record length from the field widths.
void layoutFields(DbfHeader& h);
void stampToday(DbfHeader& h);

// Record lock offsets of the dBASE-era tools.
constexpr std::uint64_t kLockBase = 0xEFFFFFFEull;
inline std::uint64_t recordLockOffset(std::uint32_t recno) {
    return kLockBase - recno;
}
constexpr std::uint64_t kHeaderLockOffset = kLockBase;
constexpr std::uint64_t kAppendLockOffset = kLockBase + 1;

}  // namespace db
