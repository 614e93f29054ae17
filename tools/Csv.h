// CSV as RFC 4180 writes it (fields separated by commas, quoted when needed, quotes doubled,
// CRLF between records), read with the line and column of each field kept for messages.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tool {

// Appends one record (its fields, then CRLF) to out. Every field is quoted.
void appendCsvRecord(std::string& out, const std::vector<std::string_view>& fields);

struct CsvField {
    std::string text;
    int line = 0, column = 0;  // where the field begins, 1-based (column: the field's number)
};
using CsvRecord = std::vector<CsvField>;

// Parses the whole of text. A quoted field that is not closed, or a quote inside an unquoted
// field, throws plat::Error naming the line and column. A lone LF ends a record as CRLF does; a
// blank line is skipped; a UTF-8 byte-order mark at the start is dropped.
std::vector<CsvRecord> parseCsv(std::string_view text);

}  // namespace tool
