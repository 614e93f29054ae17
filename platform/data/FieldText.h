// The text of a stored, non-blob field, as the table's fields give it: character fields without
// their trailing blanks and NULs, numbers without surrounding blanks.
#pragma once

#include <QString>

#include <string_view>

#include "platform/core/CodePage.h"
#include "platform/dbase/Dbf.h"

namespace data {

// Character bytes without the trailing blanks and NULs, which are the same bytes in every code
// page: what a character field's (or a key's) text is made of.
inline std::string_view trimmedCharacters(std::string_view bytes) {
    while (!bytes.empty() && (bytes.back() == ' ' || bytes.back() == '\0')) bytes.remove_suffix(1);
    return bytes;
}

// A character field's bytes without the trailing blanks and NULs.
inline std::string_view storedCharacters(const db::FieldDef& f, std::string_view raw) {
    return trimmedCharacters(raw.substr(f.offset, f.length));
}

inline QString storedFieldText(const plat::CodePage& codePage, const db::FieldDef& f,
                               std::string_view raw) {
    if (raw.size() < f.offset + f.length)
        return {};
    if (f.type == 'N' || f.type == 'F')
        return codePage.decode(raw.substr(f.offset, f.length)).trimmed();
    return codePage.decode(storedCharacters(f, raw));
}

// Whether storedFieldText(codePage, f, raw) == text, without building the text of a character
// field.
inline bool storedFieldTextEquals(const plat::CodePage& codePage, const db::FieldDef& f,
                                  std::string_view raw, QStringView text) {
    if (raw.size() < f.offset + f.length || f.type == 'N' || f.type == 'F')
        return storedFieldText(codePage, f, raw) == text;
    return codePage.decodesTo(storedCharacters(f, raw), text);
}

}  // namespace data
