// ruva-check --export FILE DIR [--export-format csv|json] [--force]: every live entry of the
// table, in the description list's order, to FILE as UTF-8 CSV (RFC 4180, a header row) or a
// JSON array; sounds and pictures in base64. FILE is written beside itself and renamed into
// place, owner-only; an existing FILE is replaced only with --force.
#include <QByteArray>
#include <QScopeGuard>

#include <algorithm>
#include <cstdio>
#include <numeric>

#include <unistd.h>

#include "Commands.h"
#include "Csv.h"
#include "EntryFields.h"
#include "platform/core/Error.h"
#include "platform/core/ListOrder.h"
#include "platform/dbase/FileIo.h"
#include "platform/dbase/TableFile.h"

namespace tool {
namespace {

struct Exported {
    QString description;
    std::string values[9];  // UTF-8 text, or base64 for the attachments
};

void appendJsonString(std::string& out, const std::string& s) {
    static const char* hex = "0123456789abcdef";
    out += '"';
    for (unsigned char c : s) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 15];
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}

std::string render(const std::vector<Exported>& entries, bool json) {
    std::string out;
    if (json) {
        out += "[";
        for (std::size_t e = 0; e < entries.size(); ++e) {
            out += e ? ",\n  {" : "\n  {";
            for (int c = 0; c < 9; ++c) {
                if (c)
                    out += ", ";
                appendJsonString(out, kColumns[std::size_t(c)]);
                out += ": ";
                appendJsonString(out, entries[e].values[c]);
            }
            out += "}";
        }
        out += entries.empty() ? "]\n" : "\n]\n";
        return out;
    }
    appendCsvRecord(out, std::vector<std::string_view>(kColumns.begin(), kColumns.end()));
    std::vector<std::string_view> row(9);
    for (const Exported& e : entries) {
        for (int c = 0; c < 9; ++c) row[std::size_t(c)] = e.values[c];
        appendCsvRecord(out, row);
    }
    return out;
}

// Written whole beside the file and renamed into place: a kill leaves the old file or none.
void writeOut(const std::string& file, const std::string& bytes, bool force) {
    auto& fs = db::FileSystem::real();
    const std::string tmp = file + ".ruva-export-" + std::to_string(::getpid());
    fs.remove(tmp);
    // What does not reach its place is not left beside it: it holds every entry in plain text.
    auto leftover = qScopeGuard([&] {
        try {
            fs.remove(tmp);
        } catch (const std::exception&) {
            // The failure that brought us here is the one to report.
        }
    });
    {
        auto f = fs.open(tmp, db::OpenMode::CreateNew);
        f->writeAt(0, bytes.data(), bytes.size());
        f->sync();
    }
    const std::string dir = db::dirName(file);
    if (force)
        fs.rename(tmp, file);
    else if (!fs.renameNoReplace(tmp, file))
        throw plat::Error("Cannot export to " + file + ": the file exists (--force replaces it)");
    leftover.dismiss();
    fs.syncDir(dir.empty() ? "." : dir);
}

}  // namespace

int exportEntries(const Args& args) {
    if (args.positional.size() != 2 ||
        !(args.format.empty() || args.format == "csv" || args.format == "json"))
        return kBadUsage;
    const std::string& file = args.positional[0];
    const std::string path = findTable(args.positional[1]);
    if (path.empty())
        return 2;
    try {
        auto& fs = db::FileSystem::real();
        if (!args.force && fs.exists(file))
            throw plat::Error("Cannot export to " + file +
                              ": the file exists (--force replaces it)");
        db::OpenOptions ro;
        ro.readOnly = true;
        auto t = db::TableFile::open(fs, path, ro);
        const db::DbfHeader& h = t->header();
        const auto fields = entryFieldsOf(h);
        if (fields[kDescription] < 0)
            throw plat::Error("Cannot export " + path + ": it has no field DESCRIPTIO");
        const plat::CodePage& cp = t->codePage();
        std::vector<Exported> entries;
        std::string raw;
        for (std::uint32_t r = 1; t->readRecord(r, raw); ++r) {
            if (db::TableFile::isDeleted(raw))
                continue;
            Exported e;
            for (int c = 0; c < 9; ++c) {
                const int f = fields[std::size_t(c)];
                if (f < 0)
                    continue;
                if (c == kSound || c == kPicture) {
                    const std::string blob = t->readBlob(f, raw);
                    e.values[c] = QByteArray::fromStdString(blob).toBase64().toStdString();
                } else {
                    const QString text =
                        cp.decode(c == kText ? t->readBlob(f, raw) : fieldBytes(h, f, raw));
                    e.values[c] = text.toUtf8().toStdString();
                    if (c == kDescription)
                        e.description = text;
                }
            }
            entries.push_back(std::move(e));
        }
        std::stable_sort(entries.begin(), entries.end(), [](const Exported& a, const Exported& b) {
            return plat::listLess(a.description, b.description);
        });
        writeOut(file, render(entries, args.format == "json"), args.force);
        std::printf("exported %zu entries to %s\n", entries.size(), file.c_str());
        return 0;
    } catch (const plat::Error& e) {
        std::fprintf(stderr, "ruva-check: %s\n", e.what());
        return 1;
    }
}

}  // namespace tool
