// ruva-check --import FILE DIR: appends the entries of a CSV file (our own export, or a
// KeePassXC export) to the table, each through the rules of the window's Save: key words in
// capitals, descriptions cut to the field's width and made unique (" (2)", " (3)", ...), every
// character in the table's code page. All or nothing: the whole table is rewritten beside
// itself and swapped in, under the table's locks for the whole import.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <set>

#include "Commands.h"
#include "Csv.h"
#include "EntryFields.h"
#include "platform/core/Error.h"
#include "platform/dbase/FileIo.h"
#include "platform/dbase/LanguageDriver.h"
#include "platform/dbase/TableFile.h"
#include "platform/dbase/TableRewrite.h"
#include "store/EntryTable.h"

namespace tool {
namespace {

// One entry of the file as text, before the table's rules; line: where its record begins.
struct Incoming {
    // Indexed by Column; the slots of kSound and kPicture stay empty, since attachments are bytes
    // and go to the two strings below.
    QString values[9];
    std::string sound, picture;
    int line = 0;
    // Counted from 1, which leaves 0 free to mean that no single column can be named in a message.
    int columnOf[9] = {};  // the file's column of each value (0: made from several)
};

std::string readWhole(const std::string& path) {
    auto f = db::FileSystem::real().open(path, db::OpenMode::ReadOnly);
    std::string s(static_cast<std::size_t>(f->size()), '\0');
    // Cut to the count readAt returns, so a short read leaves no zero bytes at the end.
    s.resize(f->readAt(0, s.data(), s.size()));
    return s;
}

// A field's text, which must be UTF-8: a file saved in another encoding is refused by name
// rather than imported with its letters replaced.
QString textOf(const CsvField& f, const char* column) {
    // Stateless makes a sequence cut off at the end of the field count as an error, instead of
    // being held back for a next call that never comes.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8(QByteArrayView(f.text.data(), qsizetype(f.text.size())));
    if (utf8.hasError()) {
        // Where the first replacement stands, the first byte that is not UTF-8 stood.
        const qsizetype at = std::max<qsizetype>(0, text.indexOf(QChar::ReplacementCharacter));
        // The text before the replacement is encoded again to turn a character position into a
        // byte offset: for the bytes 61 E9 62, one character stands before it, so the offset is 1
        // and the message names 0xE9. An error implies at least one byte, so size() - 1 cannot
        // wrap.
        const std::size_t offset =
            std::min<std::size_t>(std::size_t(text.left(at).toUtf8().size()), f.text.size() - 1);
        const auto byte = static_cast<unsigned char>(f.text[offset]);
        throw plat::Error(
            "line " + std::to_string(f.line) + ", column " + std::to_string(f.column) +
            (column ? std::string(" (") + column + ")" : std::string()) + ": the byte 0x" +
            QString::number(byte, 16).toUpper().rightJustified(2, QLatin1Char('0')).toStdString() +
            " is not UTF-8; save the file as UTF-8 and import it again");
    }
    return text;
}

// Blanks around a name and its case are ignored. The first match wins when a name occurs twice; -1
// means the file has no such column.
int columnNamed(const CsvRecord& header, const char* name) {
    for (std::size_t i = 0; i < header.size(); ++i)
        if (QString::fromUtf8(header[i].text)
                .trimmed()
                .compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

QString crlf(QString s) {
    // CRLF is first reduced to LF; otherwise the second step would turn an existing CRLF into CR
    // CR LF.
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return s;
}

// Our own export: columns by their names; attachments in base64.
std::vector<Incoming> fromOurs(const std::vector<CsvRecord>& rows) {
    // Needs at least the header row, which importEntries checks before calling.
    const CsvRecord& header = rows[0];
    int col[9];
    // Looked up by name, so the columns may stand in any order; one that is missing leaves its
    // value empty in every entry.
    for (int c = 0; c < 9; ++c) col[c] = columnNamed(header, kColumns[std::size_t(c)]);
    std::vector<Incoming> out;
    for (std::size_t r = 1; r < rows.size(); ++r) {
        Incoming in;
        // Index 0 exists in every row, as parseCsv stores no record without a field.
        in.line = rows[r][0].line;
        for (int c = 0; c < 9; ++c) {
            // A row shorter than the header is accepted, and its remaining values stay empty.
            if (col[c] < 0 || std::size_t(col[c]) >= rows[r].size())
                continue;
            const CsvField& f = rows[r][std::size_t(col[c])];
            in.columnOf[c] = col[c] + 1;
            if (c == kSound || c == kPicture) {
                // Without the abort option Qt skips characters that are not base64 and would
                // return a damaged attachment. An empty field decodes to an empty one.
                auto decoded = QByteArray::fromBase64Encoding(
                    QByteArray::fromStdString(f.text), QByteArray::AbortOnBase64DecodingErrors);
                if (!decoded)
                    throw plat::Error("line " + std::to_string(f.line) + ", column " +
                                      std::to_string(f.column) + " (" + kColumns[std::size_t(c)] +
                                      "): not base64");
                (c == kSound ? in.sound : in.picture) = decoded.decoded.toStdString();
            } else {
                in.values[c] = textOf(f, kColumns[std::size_t(c)]);
            }
        }
        out.push_back(std::move(in));
    }
    return out;
}

// A KeePassXC export: the title is the description; the group's last part and the URL's host
// are key words; user name, password, URL and notes make the text, one labelled line each.
std::vector<Incoming> fromKeePassXC(const std::vector<CsvRecord>& rows) {
    const CsvRecord& header = rows[0];
    const int group = columnNamed(header, "Group"), title = columnNamed(header, "Title"),
              user = columnNamed(header, "Username"), pass = columnNamed(header, "Password"),
              url = columnNamed(header, "URL"), notes = columnNamed(header, "Notes");
    std::vector<Incoming> out;
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const CsvRecord& row = rows[r];
        // A column the file lacks, or a row too short to reach it, gives an empty string, so only
        // Title and Password must be present in the header.
        auto at = [&](int c) {
            return c >= 0 && std::size_t(c) < row.size()
                       ? textOf(row[std::size_t(c)], header[std::size_t(c)].text.c_str())
                       : QString();
        };
        Incoming in;
        in.line = row[0].line;
        in.values[kDescription] = at(title);
        in.columnOf[kDescription] = title + 1;
        // The next free key column. It moves on only when a key word is stored, so with an empty
        // group the host goes to Key1 rather than leaving a gap.
        int key = kFirstKey;
        // Section -1 is what follows the last slash: "Root/Mail/Work" gives "Work", and a name
        // without a slash is taken whole.
        const QString groupPart = at(group).section(QLatin1Char('/'), -1).trimmed();
        if (!groupPart.isEmpty()) {
            in.columnOf[key] = group + 1;
            in.values[key++] = groupPart;
        }
        // fromUserInput also accepts an address typed without its scheme, for which a plain QUrl
        // would find no host.
        const QString host = QUrl::fromUserInput(at(url)).host();
        if (!at(url).trimmed().isEmpty() && !host.isEmpty()) {
            in.columnOf[key] = url + 1;
            in.values[key++] = host;
        }
        QStringList lines;
        const std::pair<const char*, int> labelled[] = {
            {"Username", user}, {"Password", pass}, {"URL", url}, {"Notes", notes}};
        for (const auto& [label, c] : labelled)
            if (!at(c).isEmpty())
                lines << QLatin1String(label) + QStringLiteral(": ") + crlf(at(c));
        // columnOf[kText] stays 0, as the text comes from up to four columns and an error in it
        // can name only the line.
        in.values[kText] = lines.join(QStringLiteral("\r\n"));
        out.push_back(std::move(in));
    }
    return out;
}

// A description as stored: cut to the field's width, without trailing blanks.
std::string cutTo(std::string s, std::size_t width) {
    // The width counts bytes in the table's code page, so this runs on encoded text. Blanks are
    // removed after the cut because the cut can expose one: "ab cd" at width 3 becomes "ab " and
    // then "ab". Stored descriptions are trimmed by fieldBytes, so the two compare equal.
    if (s.size() > width)
        s.resize(width);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

}  // namespace

int importEntries(const Args& args) {
    // Import has no use for --force or a format, and refuses them rather than ignoring them.
    if (args.positional.size() != 2 || args.force || !args.format.empty())
        return kBadUsage;
    const std::string& file = args.positional[0];
    const std::string path = findTable(args.positional[1]);
    if (path.empty())
        return 2;
    auto& fs = db::FileSystem::real();
    try {
        std::vector<CsvRecord> rows;
        try {
            rows = parseCsv(readWhole(file));
        } catch (const plat::Error& e) {
            // parseCsv knows only line and column; the file's name and the outcome are added here,
            // and the outer handler prints the result.
            throw plat::Error("Cannot import " + file + ": " + e.what() + "; nothing was imported");
        }
        if (rows.empty())
            throw plat::Error("Cannot import " + file + ": the file is empty");
        std::vector<Incoming> incoming;
        // The header row alone decides the kind of file. If it fits both, it is read as this
        // program's own export.
        const bool ours = columnNamed(rows[0], "Description") >= 0;
        const bool keePassXC =
            columnNamed(rows[0], "Title") >= 0 && columnNamed(rows[0], "Password") >= 0;
        if (ours || keePassXC) {
            try {
                incoming = ours ? fromOurs(rows) : fromKeePassXC(rows);
            } catch (const plat::Error& e) {
                throw plat::Error("Cannot import " + file + ": " + e.what() +
                                  "; nothing was imported");
            }
        } else
            throw plat::Error("Cannot import " + file +
                              ": its first line names neither the columns of an export of this "
                              "program (Description, Key1, ...) nor those of KeePassXC (Group, "
                              "Title, Username, Password, URL, Notes)");

        // Created only after the file has been read and converted, so a faulty file is refused
        // before the table is involved.
        db::TableRewrite rewrite(fs, path, "import into");
        const db::DbfHeader& h = rewrite.oldHeader();
        const auto fields = entryFieldsOf(h);
        // Description, key words and text are required, which lets the code below use their
        // indexes without testing for -1. A missing attachment field matters only if an entry
        // brings an attachment.
        for (int c = 0; c < 9; ++c)
            if (fields[std::size_t(c)] < 0 && c != kSound && c != kPicture)
                throw plat::Error("Cannot import into " + path + ": it has no field for " +
                                  kColumns[std::size_t(c)]);
        const plat::CodePage& cp = db::codePageForLanguageDriver(h.languageDriver);
        // In bytes; the loop above has established that the field exists.
        const std::size_t width = h.fields[std::size_t(fields[kDescription])].length;

        // A description is checked against the entries stored before the import; a KeePassXC
        // export's entries are checked against each other too. An export of this program is a
        // table's copy: entries that share a description there (Update skips the check) come
        // back as they were.
        std::set<std::string> taken, given;
        std::string raw;
        // Records are numbered from 1, and readOld ends the loop by returning false. A deleted
        // entry does not reserve its description.
        for (std::uint32_t r = 1; rewrite.readOld(r, raw); ++r)
            if (!db::TableFile::isDeleted(raw))
                taken.insert(fieldBytes(h, fields[kDescription], raw));

        // Every entry through the rules first: a refusal leaves the table as it was.
        struct Ready {
            std::string raw, text, sound, picture;
        };
        std::vector<Ready> ready;
        // Kept until after the commit, so that a refused import does not report names as stored.
        std::vector<std::string> renamed;
        ready.reserve(incoming.size());
        for (Incoming& in : incoming) {
            Ready out;
            // Starting from blanks pads every field not filled below, and leaves a blank in the
            // first byte, which is how dBASE marks a record as live.
            out.raw.assign(h.recordLength, ' ');
            for (int c = kFirstKey; c < kFirstKey + 5; ++c)
                in.values[c] = store::upperAsciiLetters(in.values[c]);
            // One for each column up to kText; sound and picture are not text and skip the code
            // page.
            std::string bytes[7];
            for (int c = 0; c <= kText; ++c) {
                QString bad;
                // A character the code page lacks makes this entry, and with it the whole import,
                // fail; bad then holds the character for the message.
                auto enc = cp.encode(in.values[c], &bad);
                if (!enc)
                    throw plat::Error(
                        "Cannot import " + file + ": line " + std::to_string(in.line) +
                        (in.columnOf[c] ? ", column " + std::to_string(in.columnOf[c]) : "") +
                        " (" + kColumns[std::size_t(c)] + "): the character \"" +
                        bad.toStdString() + "\" (U+" +
                        QString::number(bad.isEmpty() ? 0u : uint(bad.toUcs4().front()), 16)
                            .toUpper()
                            .rightJustified(4, QLatin1Char('0'))
                            .toStdString() +
                        ") has no place in the table's code page " + std::to_string(cp.number()) +
                        "; nothing was imported");
                bytes[c] = std::move(*enc);
            }
            // Cut before the lookup: two long descriptions that differ only beyond the width would
            // be the same once stored.
            std::string desc = cutTo(bytes[kDescription], width);
            if (taken.count(desc)) {
                // Numbers are tried from 2 until a name is free both in the table and among those
                // already given out. With "Mail" stored and an own export holding "Mail" twice,
                // the first becomes "Mail (2)" and the second "Mail (3)".
                for (int n = 2;; ++n) {
                    const std::string suffix = " (" + std::to_string(n) + ")";
                    // Room for the suffix is made by shortening the description, not the suffix:
                    // at width 10, "Long title" is cut to 6 bytes and becomes "Long t (2)".
                    const std::string tried =
                        cutTo(desc, width > suffix.size() ? width - suffix.size() : 0) + suffix;
                    if (!taken.count(tried) && !given.count(tried)) {
                        renamed.push_back("line " + std::to_string(in.line) + ": \"" +
                                          cp.decode(desc).toStdString() +
                                          "\" exists; stored as \"" +
                                          cp.decode(tried).toStdString() + "\"");
                        desc = tried;
                        break;
                    }
                }
            }
            given.insert(desc);
            // For an own export, taken keeps only what the table held, so repeated descriptions
            // within the file pass unchanged; given still keeps made-up names apart from them.
            if (!ours)
                taken.insert(desc);
            bytes[kDescription] = desc;
            // Stops before kText, whose contents go to the memo and not into the record.
            for (int c = 0; c < kText; ++c) {
                const db::FieldDef& f = h.fields[std::size_t(fields[std::size_t(c)])];
                // The same number of bytes is taken out as put in, so later fields keep their
                // offsets and the record its length. A key word longer than its field is cut; a
                // shorter one keeps the blanks after it.
                out.raw.replace(f.offset, std::min<std::size_t>(bytes[c].size(), f.length),
                                bytes[c], 0, std::min<std::size_t>(bytes[c].size(), f.length));
            }
            // Refused rather than dropped, so no attachment is lost without a word.
            if ((!in.sound.empty() && fields[kSound] < 0) ||
                (!in.picture.empty() && fields[kPicture] < 0))
                throw plat::Error("Cannot import into " + path + ": line " +
                                  std::to_string(in.line) +
                                  " holds an attachment and the table has no field for it");
            out.text = std::move(bytes[kText]);
            out.sound = std::move(in.sound);
            out.picture = std::move(in.picture);
            ready.push_back(std::move(out));
        }

        // The index keeps the tags it had; the standard ones are used only when there were none.
        std::vector<db::TagSpec> tags = rewrite.oldTags();
        if (tags.empty())
            for (const auto& [tag, field] : store::entryTags())
                tags.push_back(db::TagSpec{tag, field, 'C', 0});
        // Every check on the entries lies above this line, so a refusal happens before any record
        // is written.
        rewrite.start(h, db::TableRewrite::Memo::Fresh, tags);
        std::vector<db::BlobWrite> blobs;
        // Old records go first, in their order and with the deleted ones among them, since the
        // deletion mark is not tested here; removing those is left to --pack.
        for (std::uint32_t r = 1; rewrite.readOld(r, raw); ++r) {
            blobs.clear();
            // The new memo starts fresh, so the contents of each blob field must be read from the
            // old one and handed over with the record.
            for (std::size_t f = 0; f < h.fields.size(); ++f)
                if (h.fields[f].isBlob())
                    blobs.push_back(db::BlobWrite{int(f), rewrite.readOldBlob(int(f), raw)});
            rewrite.add(raw, blobs);
        }
        for (Ready& e : ready) {
            blobs.clear();
            // Field numbers here are the table's own, taken from fields, not Column values.
            blobs.push_back(db::BlobWrite{fields[kText], std::move(e.text)});
            if (fields[kSound] >= 0)
                blobs.push_back(db::BlobWrite{fields[kSound], std::move(e.sound)});
            if (fields[kPicture] >= 0)
                blobs.push_back(db::BlobWrite{fields[kPicture], std::move(e.picture)});
            rewrite.add(std::move(e.raw), blobs);
        }
        // Success is reported only after this returns; an error thrown by it goes to the handler
        // below and none of the lines are printed.
        rewrite.commit();
        for (const std::string& r : renamed) std::printf("%s\n", r.c_str());
        std::printf("imported %zu entries into %s\n", ready.size(), path.c_str());
        return 0;
    } catch (const plat::Error& e) {
        std::fprintf(stderr, "ruva-check: %s\n", e.what());
        return 1;
    }
}

}  // namespace tool
