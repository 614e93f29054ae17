// Changes a table's files as another dBASE tool would: directly, without this engine's locks,
// and without touching the index.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace testing_support {

// Appends a live record, a copy of record like with the character field set to value.
void foreignAppend(const std::string& dbf, std::uint32_t like, const std::string& field,
                   const std::string& value);
// Sets a character field of record recno to value, in place.
void foreignChange(const std::string& dbf, std::uint32_t recno, const std::string& field,
                   const std::string& value);
void foreignDelete(const std::string& dbf, std::uint32_t recno);
// Writes the table's header back unchanged, as a tool that merely opens the table for writing
// does: the file's time moves on (by a second, so that it differs whatever the clock's grain).
void foreignTouch(const std::string& dbf);
// Copies the table's files (all that start with its stem) to new names, lets change work on the
// copy of the table, and renames the copies over the originals, as sync and backup tools do.
void replaceByRename(const std::string& dbf, const std::function<void(const std::string&)>& change);

}  // namespace testing_support
