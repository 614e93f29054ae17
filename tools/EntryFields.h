// The entry table's fields as the export and import commands see them: the column names of the
// files, and where each lives in a record of the table at hand.
#pragma once

#include <QString>

#include <array>
#include <string>

#include "platform/dbase/Dbf.h"

namespace tool {

// Columns of an export file, in order; the last two hold the attachments in base64.
inline const std::array<const char*, 9> kColumns = {
    "Description", "Key1", "Key2", "Key3", "Key4", "Key5", "Text", "Sound", "Picture"};
enum Column { kDescription = 0, kFirstKey = 1, kText = 6, kSound = 7, kPicture = 8 };

// The table's field index for each column (-1 where the table has no such field).
std::array<int, 9> entryFieldsOf(const db::DbfHeader& h);

// A character field's text without the trailing blanks dBASE pads it with.
std::string fieldBytes(const db::DbfHeader& h, int field, const std::string& raw);

}  // namespace tool
