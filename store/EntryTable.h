// The entry table: its file name, fields and indexes, the statements that create and extend it,
// and the rule that stores every key word in capitals.
#pragma once

#include <QString>
#include <QStringList>

#include <string>
#include <utility>
#include <vector>
#include "platform/core/AsciiCase.h"

namespace data {
class Table;
}

namespace store {

inline const QString kTableName = QStringLiteral("RUVA_DB.DBF");
inline const QString kDescriptionIndex = QStringLiteral("Descriptio");

// The fields, named as the program's code names them (a field is found whatever the letter
// case; the file stores the names in capitals).
inline const QString kDescriptionField = QStringLiteral("Descriptio");
inline const QString kTextField = QStringLiteral("Text");
inline const QString kSoundField = QStringLiteral("Sound");
inline const QString kPictureField = QStringLiteral("Picture");
constexpr int kKeyWordCount = 5;
// Key1 to Key5, and the index tag over each.
inline QString keyField(int n) {
    return QStringLiteral("Key%1").arg(n);
}
inline QString keyIndex(int n) {
    return QStringLiteral("Key%1Index").arg(n);
}

// The statements, line by line, exactly as the program runs them.
QStringList CreateTable();
QStringList CreatePrimary();
QStringList CreateIndexes(int n);  // n = 1..5
QStringList CreateSound();
QStringList CreatePicture();

// The six tags (tag name, field) of the production index, for rebuilding a lost index file.
std::vector<std::pair<std::string, std::string>> entryTags();

// Turns a to z into capitals and leaves every other character as it is.
using plat::upperAsciiLetters;

// The before-post rule of the browsing table: Key1 to Key5 in capitals as far as a to z go.
void VelloTableBeforePost(data::Table& table);

// Sets a table object up on the entry table (name, default tags).
void configureEntryTable(data::Table& table);

}  // namespace store
