// Printing the information text of the current entry: line by line at fixed places in the
// printer's device units, wrapped to keep a right margin as wide as the left one and continued
// on further pages.
#pragma once

#include <QString>
#include <QStringList>

class QPrinter;
namespace data {
class Table;
}

namespace text {

class Components;

// Where the lines go, in the printer's device units: the left edge of every line (and the least
// space kept free at their right), the top of the first line of each page, and the space added
// below each line's measured height.
constexpr int kPrintLeft = 300;
constexpr int kPrintTop = 400;
constexpr int kLineGap = 20;

// The lines of an information text: a carriage return, with one line feed right after it, ends
// a line; a lone line feed belongs to its line; code 26 ends the text.
QStringList informationLines(const QString& text);

// Prints the Text field of the table's current record, as the table holds it, as one job.
void PrintInformation(data::Table& table, QPrinter& printer);
// Prints a text by the same rules (the part of PrintInformation after reading the field).
void printInformationText(const QString& text, QPrinter& printer);

// The print dialog; on OK the information text is printed on the printer chosen there.
void PrintButtonClick(Components& components, data::Table& table);
// The printer setup dialog; its result is not needed, as it sets up the printer itself.
void Printsetup1Click(Components& components);

}  // namespace text
