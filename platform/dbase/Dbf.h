// The table file (.DBF) of dBASE III, IV and 5: header, field descriptors and record layout.
#pragma once

#include <cstdint>
#include <string>
#include <vector>
#include "platform/core/AsciiCase.h"

namespace db {

class File;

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
    std::uint8_t version = 0x8B;
    std::uint8_t year = 0, month = 1, day = 1;  // year - 1900
    std::uint32_t recordCount = 0;
    std::uint16_t headerLength = 0;
    std::uint16_t recordLength = 0;
    std::uint8_t transaction = 0;
    std::uint8_t encrypted = 0;
    std::uint8_t mdxFlag = 0;
    std::uint8_t languageDriver = 0x57;
    std::vector<FieldDef> fields;

    bool dbase3Memo() const { return version == 0x83; }
    bool hasBlobs() const;
    int fieldIndex(const std::string& name) const;  // ignoring ASCII case; -1 if none
};

constexpr std::uint8_t kLiveFlag = 0x20;
constexpr std::uint8_t kDeletedFlag = 0x2A;
constexpr std::uint8_t kEndOfFile = 0x1A;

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

// The full header (fields and terminator included) for a new or restructured table.
std::string serializeDbfHeader(const DbfHeader& h);
// The 32-byte fixed part only, for updating the count and date in place.
std::string serializeDbfFixedHeader(const DbfHeader& h);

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
