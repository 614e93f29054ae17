// The note a table keeps in its production index of the version of the table file the index was
// last brought up to, and whether it was clean then (doc/table-files.md, "Index note").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "FileIo.h"

namespace db {

namespace note {
constexpr char kMagic[4] = {'D', 'X', 'S', '1'};
constexpr std::size_t kMagicAt = 0;
constexpr std::size_t kClean = 4;  // 1 clean, 0 not clean
constexpr std::size_t kLanguageDriver = 5;
constexpr std::size_t kTableSize = 8;     // u64
constexpr std::size_t kTableTime = 16;    // u64, nanoseconds since 1970
constexpr std::size_t kRecordCount = 24;  // u64
}  // namespace note

// The note for the table file as table gives it, with recordCount records and the language
// driver ldid: kMdxNoteSize bytes, zeros after the fields.
std::string indexNote(const FileStamp& table, std::uint32_t recordCount, std::uint8_t ldid,
                      bool clean);
// Whether note is one of ours that says "not clean".
bool noteSaysNotClean(const std::string& note);

}  // namespace db
