// Parser for the few data-definition statements the engine accepts as local SQL: creating a
// table, creating a one-field index tag, and adding columns to a table.
//
//   CREATE TABLE <table> ( <col> <type> {, <col> <type>} )
//   CREATE INDEX <name> ON <table> ( <field> )
//   ALTER TABLE <table> ADD <col> <type> {, ADD <col> <type>}
//
// Keywords are case-insensitive and any whitespace (line ends "\r\n", "\n" or "\r") may stand
// between tokens; one ';' may close the statement, after which only whitespace may follow.
// <table> is either a double-quoted file name ("ruva_db.dbf"), which must be non-empty and may
// contain no '/', '\', ':', ".." or control character, so that a statement never reaches outside
// the database's folder; or a bare identifier, to which the caller adds ".dbf". Column, index and
// field names are identifiers [A-Za-z_][A-Za-z0-9_]* of at most 10 characters, returned
// upper-cased. <type> is CHAR(n) with 1 <= n <= 254, or BLOB(n,s) with sub-type s = 1 (memo) or
// 2 (binary). In ALTER TABLE every added column has its own ADD; "ADD a type, b type" is refused.
//
// Anything else throws plat::DatabaseError whose message gives the 1-based line and column
// (columns count bytes) and what was expected against what was found, e.g.
//   Invalid SQL at line 3, column 14: expected ')' or ',' but found 'VARCHAR'
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace db {

struct SqlColumn {
    std::string name;      // upper-cased
    char type = 'C';       // 'C' for CHAR, 'M' for BLOB sub-type 1, 'B' for BLOB sub-type 2
    int width = 0;         // bytes in the record: n for CHAR(n); 10 (a block number) for M and B
    int declaredSize = 0;  // the n of CHAR(n) or BLOB(n,s) as written
    bool operator==(const SqlColumn&) const = default;
};

struct SqlCreateTable {
    std::string table;         // as written, without the quotes
    bool tableQuoted = false;  // false: a bare identifier, to be given the ".dbf" extension
    std::vector<SqlColumn> columns;
    bool operator==(const SqlCreateTable&) const = default;
};

struct SqlCreateIndex {
    std::string index;  // tag name, upper-cased
    std::string table;
    bool tableQuoted = false;
    std::string field;  // upper-cased
    bool operator==(const SqlCreateIndex&) const = default;
};

struct SqlAlterAdd {
    std::string table;
    bool tableQuoted = false;
    std::vector<SqlColumn> columns;  // in the order of their ADD clauses, no name twice
    bool operator==(const SqlAlterAdd&) const = default;
};

using SqlStatement = std::variant<SqlCreateTable, SqlCreateIndex, SqlAlterAdd>;

// Parses one statement; throws plat::DatabaseError on anything outside the grammar above.
SqlStatement parseSql(std::string_view text);

}  // namespace db
