// The CSV writer and reader.
#include "Csv.h"

#include "platform/core/Error.h"

namespace tool {

// Each field is quoted whatever it holds, so commas and line breaks inside need no further care;
// only a quote is doubled, a"b becoming "a""b".
void appendCsvRecord(std::string& out, const std::vector<std::string_view>& fields) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i)
            out += ',';
        out += '"';
        for (char c : fields[i]) {
            if (c == '"')
                out += '"';
            out += c;
        }
        out += '"';
    }
    out += "\r\n";
}

std::vector<CsvRecord> parseCsv(std::string_view text) {
    std::vector<CsvRecord> records;
    std::size_t i = 0;
    // The mark is skipped here because it would otherwise become part of the first field, and the
    // first header name would match nothing.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        i = 3;
    int line = 1;
    const std::size_t n = text.size();
    auto where = [](int l, int c) {
        return "line " + std::to_string(l) + ", column " + std::to_string(c);
    };
    while (i < n) {
        // Tested only where a record would begin, so line breaks inside quoted fields never reach
        // it. A CR without LF after it is ordinary text.
        if (text[i] == '\n' || (text[i] == '\r' && i + 1 < n && text[i + 1] == '\n')) {
            i += text[i] == '\r' ? 2 : 1;  // a blank line
            ++line;
            continue;
        }
        CsvRecord rec;
        for (;;) {
            CsvField f;
            f.line = line;
            f.column = static_cast<int>(rec.size()) + 1;
            if (i < n && text[i] == '"') {
                ++i;
                for (;;) {
                    if (i >= n)
                        throw plat::Error(where(f.line, f.column) +
                                          ": the quoted field that begins there has no closing "
                                          "quote (the file is cut short?)");
                    const char c = text[i];
                    if (c == '"') {
                        // Two quotes in a row stand for one in the text; a single quote closes the
                        // field.
                        if (i + 1 < n && text[i + 1] == '"') {
                            f.text += '"';
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    // Line breaks inside quotes are counted too, so that later records still
                    // report their true line in the file.
                    if (c == '\n')
                        ++line;
                    f.text += c;
                    ++i;
                }
                // After a closing quote only a comma, a line end or the end of the text may come.
                const bool lineEnds =
                    i < n &&
                    (text[i] == '\n' || (text[i] == '\r' && i + 1 < n && text[i + 1] == '\n'));
                if (i < n && text[i] != ',' && !lineEnds)
                    throw plat::Error(where(line, f.column) +
                                      ": text follows the closing quote of a field");
            } else {
                while (i < n && text[i] != ',' && text[i] != '\n' &&
                       !(text[i] == '\r' && i + 1 < n && text[i + 1] == '\n')) {
                    if (text[i] == '"')
                        throw plat::Error(where(line, f.column) +
                                          ": a quote inside a field that is not quoted");
                    f.text += text[i++];
                }
            }
            // Stored before the comma is looked at, and the loop then runs again even at the end
            // of the text: "a," gives two fields, the second empty. A record therefore has at
            // least one field.
            rec.push_back(std::move(f));
            if (i < n && text[i] == ',') {
                ++i;
                continue;
            }
            if (i < n)
                i += text[i] == '\r' ? 2 : 1;
            ++line;
            break;
        }
        records.push_back(std::move(rec));
    }
    return records;
}

}  // namespace tool
