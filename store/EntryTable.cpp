// The entry table's definition and key-word rule.
#include "EntryTable.h"

#include "platform/data/Table.h"

namespace store {

// Supplies the statement text that creates the entry table and its indexes and adds the Sound and
// Picture columns, and sets a table object up on that table. The tags given for rebuilding repeat
// the names and fields of the index statements, so the two must change together.
QStringList CreateTable() {
    return {QStringLiteral("CREATE TABLE \"ruva_db.dbf\""),
            QStringLiteral("("),
            QStringLiteral("  DESCRIPTIO CHAR(40),"),
            QStringLiteral("  KEY1 CHAR(20),"),
            QStringLiteral("  KEY2 CHAR(20),"),
            QStringLiteral("  KEY3 CHAR(20),"),
            QStringLiteral("  KEY4 CHAR(20),"),
            QStringLiteral("  KEY5 CHAR(20),"),
            QStringLiteral("  TEXT BLOB(80,1)"),
            QStringLiteral(");")};
}

QStringList CreatePrimary() {
    return {QStringLiteral("CREATE INDEX DESCRIPTIO ON \"ruva_db.dbf\" (DESCRIPTIO);")};
}

// The single arg call fills both places: n = 3 gives KEY3INDEX over (KEY3), the pair entryTags
// lists.
QStringList CreateIndexes(int n) {
    return {QStringLiteral("CREATE INDEX KEY%1INDEX ON \"ruva_db.dbf\" (KEY%1);").arg(n)};
}

QStringList CreateSound() {
    return {QStringLiteral("ALTER TABLE \"ruva_db.dbf\" ADD SOUND BLOB(10,2)")};
}

QStringList CreatePicture() {
    return {QStringLiteral("ALTER TABLE \"ruva_db.dbf\" ADD PICTURE BLOB(10,2)")};
}

std::vector<std::pair<std::string, std::string>> entryTags() {
    return {{"DESCRIPTIO", "DESCRIPTIO"}, {"KEY1INDEX", "KEY1"}, {"KEY2INDEX", "KEY2"},
            {"KEY3INDEX", "KEY3"},        {"KEY4INDEX", "KEY4"}, {"KEY5INDEX", "KEY5"}};
}

// Rewrites the fields in place, so "abc-1" becomes "ABC-1" and an empty key word stays empty.
void VelloTableBeforePost(data::Table& table) {
    for (int i = 1; i <= kKeyWordCount; ++i) {
        data::Field& f = table.FieldByName(keyField(i));
        f.setText(upperAsciiLetters(f.Text()));
    }
}

void configureEntryTable(data::Table& table) {
    table.setTableName(kTableName);
    table.setDefaultTags(entryTags());
}

}  // namespace store
