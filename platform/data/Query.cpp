// Runs a statement of the local SQL against the tables of the table directory.
#include <type_traits>
#include <variant>

#include "Table.h"
#include "platform/core/Error.h"
#include "platform/dbase/FileIo.h"
#include "platform/dbase/SqlParser.h"
#include "platform/dbase/TableFile.h"

namespace data {
namespace {

// Only a character column takes its length from the statement: type C with width 40 gives 40,
// while a column of another type gets 10, whatever width was parsed.
db::FieldDef toField(const db::SqlColumn& c) {
    db::FieldDef f;
    f.name = c.name;
    f.type = c.type;
    f.length = static_cast<std::uint8_t>(c.type == 'C' ? c.width : 10);
    return f;
}

// The table file a statement names: an existing one found ignoring case, else the name as given.
template <class S>
std::string tablePath(db::FileSystem& fs, const std::string& dir, const S& s) {
    // An unquoted name gets its extension here, so the name texts looks for texts.dbf. A quoted
    // name is used as written and has to bring its own extension.
    const std::string name = s.tableQuoted ? s.table : s.table + ".dbf";
    std::string found = db::findCaseInsensitive(fs, dir, name);
    return found.empty() ? db::joinPath(dir, name) : found;
}

}  // namespace

void Query::ExecSQL() {
    const std::string text = SQL.join(QStringLiteral("\n")).toStdString();
    const db::SqlStatement st = db::parseSql(text);
    const std::string dir = m_directory.empty() ? startupDirectory() : m_directory;
    auto& fs = m_fs ? *m_fs : db::FileSystem::real();
    // Reached only once the statement has parsed: if parseSql throws, the list of the previous run
    // is still there.
    m_setAside.clear();
    std::visit(
        [&](const auto& s) {
            using T = std::decay_t<decltype(s)>;
            // The branch is picked at compile time for each alternative of the statement. The last
            // one takes whatever is not named before it, so a new kind of statement would land
            // there unless it gets a branch of its own.
            if constexpr (std::is_same_v<T, db::SqlCreateTable>) {
                std::vector<db::FieldDef> fields;
                for (const auto& c : s.columns) fields.push_back(toField(c));
                std::string path = tablePath(fs, dir, s);
                // The path was looked up ignoring case, so TEXTS is refused while texts.dbf
                // exists.
                if (fs.exists(path))
                    throw plat::DatabaseError("Cannot create table " + s.table +
                                              ": the table exists");
                std::vector<db::SetAsideFile> kept;
                auto keep = [&] {
                    for (const auto& k : kept)
                        m_setAside.emplace_back(QString::fromStdString(k.from),
                                                QString::fromStdString(k.to));
                };
                try {
                    db::TableFile::create(fs, path, std::move(fields), &kept);
                } catch (...) {
                    keep();  // a failure later on leaves them under their new names all the same
                    throw;
                }
                keep();
            } else if constexpr (std::is_same_v<T, db::SqlCreateIndex>) {
                db::TableFile::createIndex(fs, tablePath(fs, dir, s), s.index, s.field);
            } else {
                std::vector<db::FieldDef> fields;
                for (const auto& c : s.columns) fields.push_back(toField(c));
                db::TableFile::addFields(fs, tablePath(fs, dir, s), std::move(fields));
            }
        },
        st);
}

}  // namespace data
