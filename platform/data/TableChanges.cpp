// Following the table through this process's own writes, without reading it again.
#include "FieldText.h"
#include "Table.h"
#include "platform/dbase/TableFile.h"

namespace data {

// Pairs a journal mark with a later query that turns the entries reported since that mark into old
// and new texts of one field.
db::JournalMark Table::changeMark() {
    requireActive();
    return m_file->changeMark();
}

std::optional<std::vector<TextChange>> Table::textChangesSince(const db::JournalMark& mark,
                                                               const QString& field) {
    requireActive();
    const Field& f = FieldByName(field);
    const db::FieldDef& def = m_file->header().fields[static_cast<std::size_t>(f.m_index)];
    if (def.isBlob())
        return std::nullopt;
    auto entries = m_file->changesSince(mark);
    // No value means the changes cannot be given; an empty list means there were none.
    if (!entries)
        return std::nullopt;
    const plat::CodePage& cp = m_file->codePage();
    auto textOf = [&](const std::string& raw) -> std::optional<QString> {
        // An empty or deleted image has no text, so a live record that becomes deleted gives its
        // old text and no new one.
        if (raw.empty() || db::TableFile::isDeleted(raw))
            return std::nullopt;
        return storedFieldText(cp, def, raw);
    };
    std::vector<TextChange> out;
    out.reserve(entries->size());
    // Entries that left this field alone are kept too, as two equal texts.
    for (const db::JournalEntry* e : *entries)
        out.push_back({textOf(e->oldRaw), textOf(e->newRaw)});
    return out;
}

}  // namespace data
