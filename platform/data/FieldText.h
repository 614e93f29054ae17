// The text of a stored, non-blob field, as the table's fields give it: character fields without
// their trailing blanks and NULs, numbers without surrounding blanks.
#pragma once

#include <QString>

#include <string_view>

#include "platform/core/CodePage.h"
#include "platform/dbase/Dbf.h"

namespace data {

inline QString storedFieldText(const plat::CodePage& codePage, const db::FieldDef& f,
                               std::string_view raw) {
    if (raw.size() < f.offset + f.length)
        return {};
    std::string_view bytes = raw.substr(f.offset, f.length);
    if (f.type == 'N' || f.type == 'F')
        return codePage.decode(bytes).trimmed();
    // Blanks and NULs are the same bytes in every code page: drop them before decoding.
    while (!bytes.empty() && (bytes.back() == ' ' || bytes.back() == '\0')) bytes.remove_suffix(1);
    return codePage.decode(bytes);
}

}  // namespace data
