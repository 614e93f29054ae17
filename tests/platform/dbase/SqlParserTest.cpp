// The local SQL statements: the texts the program runs and their variants parse to what the
// engine needs; everything else is refused with a message that points at the fault.
#include "platform/dbase/SqlParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/Error.h"

namespace {

using db::SqlAlterAdd;
using db::SqlColumn;
using db::SqlCreateIndex;
using db::SqlCreateTable;
using db::SqlStatement;

// A CHAR column's width in the record is its declared size, so n goes in twice: CHAR(40) gives
// width 40 and declaredSize 40.
SqlColumn chr(const char* name, int n) {
    return {name, 'C', n, n};
}
// BLOB(n,1) becomes type M. The width is 10 whatever n is, and n survives only as declaredSize:
// BLOB(80,1) gives 10 and 80.
SqlColumn memo(const char* name, int n) {
    return {name, 'M', 10, n};
}
// Same shape as memo(), for sub-type 2: BLOB(10,2) gives type B. There the width and the declared
// size are both 10 by coincidence, so only the memo cases would show the two being swapped.
SqlColumn binary(const char* name, int n) {
    return {name, 'B', 10, n};
}

// Renders each column as name, type, width and declared size, with a leading blank: TEXT
// BLOB(80,1) comes out as " TEXT:M10/80". Both numbers are shown because two columns may differ in
// just one of them.
std::string describe(const std::vector<SqlColumn>& columns) {
    std::string out;
    for (const SqlColumn& c : columns) {
        out += " " + c.name + ":" + c.type + std::to_string(c.width) + "/" +
               std::to_string(c.declaredSize);
    }
    return out;
}

// Used only to explain a failed comparison. The quoted flag is printed because it takes part in
// the expected value, so two statements can differ in nothing else.
std::string describe(const SqlStatement& s) {
    if (const auto* t = std::get_if<SqlCreateTable>(&s)) {
        return "CREATE TABLE " + t->table + (t->tableQuoted ? " (quoted)" : "") +
               describe(t->columns);
    }
    if (const auto* i = std::get_if<SqlCreateIndex>(&s)) {
        return "CREATE INDEX " + i->index + " ON " + i->table +
               (i->tableQuoted ? " (quoted)" : "") + " " + i->field;
    }
    // The two other kinds were ruled out above. std::get throws if the variant ever holds a
    // further kind, so a new statement type needs its own branch here.
    const auto& a = std::get<SqlAlterAdd>(s);
    return "ALTER TABLE " + a.table + (a.tableQuoted ? " (quoted)" : "") + describe(a.columns);
}

// Lines end in a bare LF, and nothing follows the final semicolon. The cut test at the end of the
// file relies on that last byte being the optional ';'.
const char* const kCreateTable =
    "CREATE TABLE \"ruva_db.dbf\"\n"
    "(\n"
    "  DESCRIPTIO CHAR(40),\n"
    "  KEY1 CHAR(20),\n"
    "  KEY2 CHAR(20),\n"
    "  KEY3 CHAR(20),\n"
    "  KEY4 CHAR(20),\n"
    "  KEY5 CHAR(20),\n"
    "  TEXT BLOB(80,1)\n"
    ");";

// Expects text with bare LFs; an existing CR LF would become CR CR LF.
std::string withCrLf(std::string text) {
    // The step of 2 passes both the CR and the LF just written. In "a\nb" the LF is found at 1,
    // moves to 2, and the search goes on at 3; a step of 1 would find the same LF again and never
    // end.
    for (std::size_t p = 0; (p = text.find('\n', p)) != std::string::npos; p += 2) {
        text.replace(p, 1, "\r\n");
    }
    return text;
}

// Shared by the LF and CR LF cases, so line endings must not affect the result.
const SqlCreateTable kRuvaTable{
    "ruva_db.dbf",
    true,
    {chr("DESCRIPTIO", 40), chr("KEY1", 20), chr("KEY2", 20), chr("KEY3", 20), chr("KEY4", 20),
     chr("KEY5", 20), memo("TEXT", 80)}};

// The tag comes first, then the field, as in the statement. The table is fixed as the quoted
// "ruva_db.dbf"; a case with a bare table name has to build its SqlCreateIndex itself.
SqlCreateIndex index(const char* tag, const char* field) {
    return {tag, "ruva_db.dbf", true, field};
}

struct Accepted {
    // Becomes the last part of the test's name, so it must be unique in the list and hold only
    // letters, digits and underscores.
    const char* name;
    std::string text;
    SqlStatement expected;
};

class SqlAccepted : public testing::TestWithParam<Accepted> {};

TEST_P(SqlAccepted, ParsesTo) {
    const Accepted& c = GetParam();
    SqlStatement got = db::parseSql(c.text);
    // Compared with == inside EXPECT_TRUE so that a failure shows the describe() texts. The
    // variant compares its kind first, so a statement of the wrong kind is unequal too.
    EXPECT_TRUE(got == c.expected)
        << "got:      " << describe(got) << "\nexpected: " << describe(c.expected);
}

// Beyond the plain texts, the cases fix the folding rule: column and tag names come back in upper
// case (key1index gives KEY1INDEX), while a table name keeps its case (People). They also show
// that the closing semicolon is optional, that BLOB accepts size 0, and that DESCRIPTIO, at
// exactly 10 characters, is still allowed as a name.
INSTANTIATE_TEST_SUITE_P(
    Sql, SqlAccepted,
    testing::Values(
        Accepted{"CreateTableLf", kCreateTable, kRuvaTable},
        Accepted{"CreateTableCrLf", withCrLf(kCreateTable), kRuvaTable},
        Accepted{"IndexDescriptio", "CREATE INDEX DESCRIPTIO ON \"ruva_db.dbf\" (DESCRIPTIO);",
                 index("DESCRIPTIO", "DESCRIPTIO")},
        Accepted{"IndexKey1", "CREATE INDEX KEY1INDEX ON \"ruva_db.dbf\" (KEY1);",
                 index("KEY1INDEX", "KEY1")},
        Accepted{"IndexKey2", "CREATE INDEX KEY2INDEX ON \"ruva_db.dbf\" (KEY2);",
                 index("KEY2INDEX", "KEY2")},
        Accepted{"IndexKey3", "CREATE INDEX KEY3INDEX ON \"ruva_db.dbf\" (KEY3);",
                 index("KEY3INDEX", "KEY3")},
        Accepted{"IndexKey4", "CREATE INDEX KEY4INDEX ON \"ruva_db.dbf\" (KEY4);",
                 index("KEY4INDEX", "KEY4")},
        Accepted{"IndexKey5", "CREATE INDEX KEY5INDEX ON \"ruva_db.dbf\" (KEY5);",
                 index("KEY5INDEX", "KEY5")},
        Accepted{"AlterSound", "ALTER TABLE \"ruva_db.dbf\" ADD SOUND BLOB(10,2)",
                 SqlAlterAdd{"ruva_db.dbf", true, {binary("SOUND", 10)}}},
        Accepted{"AlterPicture", "ALTER TABLE \"ruva_db.dbf\" ADD PICTURE BLOB(10,2)",
                 SqlAlterAdd{"ruva_db.dbf", true, {binary("PICTURE", 10)}}},
        Accepted{"LowerCaseNoSemicolon",
                 "create table \"ruva_db.dbf\" (descriptio char(40), Text Blob(80,1))",
                 SqlCreateTable{"ruva_db.dbf", true, {chr("DESCRIPTIO", 40), memo("TEXT", 80)}}},
        Accepted{"ExtraBlanks",
                 " \t\r\n create\tINDEX  key1index\r\n\n on   \"ruva_db.dbf\"(  key1\t)  ;\r\n  ",
                 index("KEY1INDEX", "KEY1")},
        Accepted{"BareTableNameAndWidthLimits", "CREATE TABLE People(A CHAR(1),_B9 CHAR(254))",
                 SqlCreateTable{"People", false, {chr("A", 1), chr("_B9", 254)}}},
        Accepted{"AlterSeveralAdds",
                 "ALTER TABLE t ADD NOTE BLOB(0,1),\n ADD SOUND BLOB(10,2), add NAME char(8);",
                 SqlAlterAdd{"t", false, {memo("NOTE", 0), binary("SOUND", 10), chr("NAME", 8)}}}),
    [](const testing::TestParamInfo<Accepted>& info) { return std::string(info.param.name); });

struct Rejected {
    const char* name;
    std::string text;
    // Line and column count from 1 and give the start of the offending token. In "CREATE TABLE t
    // (A CHAR(0))" that is the 0, at column 24.
    int line;
    int column;
    const char* detail;  // what the message must say after the position
};

class SqlRejected : public testing::TestWithParam<Rejected> {};

TEST_P(SqlRejected, SaysWhereAndWhy) {
    const Rejected& c = GetParam();
    try {
        db::parseSql(c.text);
        // Reached only if the parser accepted the text. Exceptions other than DatabaseError are
        // not caught below, so they fail the test as well.
        FAIL() << "accepted: " << c.text;
    } catch (const plat::DatabaseError& e) {
        const std::string want = "Invalid SQL at line " + std::to_string(c.line) + ", column " +
                                 std::to_string(c.column) + ": " + c.detail;
        // The whole message is compared, so any change to its wording or to the position must be
        // matched in the list.
        EXPECT_EQ(e.what(), want);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sql, SqlRejected,
    testing::Values(
        Rejected{"Empty", "", 1, 1, "expected 'CREATE' or 'ALTER' but found end of text"},
        Rejected{"Select", "\n  SELECT * FROM t", 2, 3,
                 "expected 'CREATE' or 'ALTER' but found 'SELECT'"},
        Rejected{"UnknownType", "CREATE TABLE t\r\n(\r\n  A CHAR(10) VARCHAR(3))", 3, 14,
                 "expected ')' or ',' but found 'VARCHAR'"},
        Rejected{"MissingParen", "CREATE TABLE t\n(\n  A CHAR(1)\n", 4, 1,
                 "expected ')' or ',' but found end of text"},
        Rejected{"CharZero", "CREATE TABLE t (A CHAR(0))", 1, 24,
                 "CHAR width must be 1 to 254 but found '0'"},
        Rejected{"Char255", "CREATE TABLE t (A CHAR(255))", 1, 24,
                 "CHAR width must be 1 to 254 but found '255'"},
        Rejected{"BlobSubType3", "ALTER TABLE t ADD S BLOB(10,3)", 1, 29,
                 "BLOB sub-type must be 1 (memo) or 2 (binary) but found '3'"},
        Rejected{"TwoSemicolons", "CREATE INDEX I ON t (A);;", 1, 25,
                 "expected end of text but found ';'"},
        Rejected{"TrailingJunk", "ALTER TABLE t ADD S BLOB(10,2) ADD P BLOB(10,2)", 1, 32,
                 "expected ',', ';' or end of text but found 'ADD'"},
        Rejected{"AddListWithoutAdd", "ALTER TABLE t ADD S BLOB(10,2), P BLOB(10,2)", 1, 33,
                 "expected 'ADD' but found 'P'"},
        Rejected{"UnterminatedQuote", "CREATE INDEX I ON \"ruva_db.dbf (A)\n", 1, 19,
                 "quoted name '\"ruva_db.dbf (A)' has no closing '\"'"},
        Rejected{"EmptyFileName", "CREATE INDEX I ON \"\" (A)", 1, 19,
                 "the table's file name is empty"},
        Rejected{"SlashInFileName", "CREATE TABLE \"/etc/x.dbf\" (A CHAR(1))", 1, 14,
                 "table file name '\"/etc/x.dbf\"' must not contain '/', '\\', ':' or '..'"},
        Rejected{"DotDotInFileName", "ALTER TABLE \"..\\x.dbf\" ADD A CHAR(1)", 1, 13,
                 "table file name '\"..\\x.dbf\"' must not contain '/', '\\', ':' or '..'"},
        Rejected{"NameOfElevenChars", "CREATE INDEX KEY1INDEXES ON t (KEY1)", 1, 14,
                 "name 'KEY1INDEXES' is longer than 10 characters"},
        Rejected{"DuplicateColumn",
                 "CREATE TABLE t\r\n(\r\n  KEY1 CHAR(20),\r\n  key1 CHAR(9)\r\n)", 4, 3,
                 "duplicate column 'KEY1'"},
        Rejected{"HugeNumber", "CREATE TABLE t (A BLOB(123456789012345678901234567890,1))", 1, 24,
                 "number '123456789012345678901234...' is too large"},
        Rejected{"ControlByteShownEscaped", std::string("CREATE \x01", 8), 1, 8,
                 "expected 'TABLE' or 'INDEX' but found '\\x01'"}),
    [](const testing::TestParamInfo<Rejected>& info) { return std::string(info.param.name); });

// Whatever the bytes, the parser either gives a statement or a DatabaseError: every cut of the
// program's table definition, every one-byte change of it, and deeply nested parentheses.
TEST(SqlParser, AnyInputEndsInStatementOrDatabaseError) {
    const std::string text = withCrLf(kCreateTable);
    std::vector<std::string> inputs{std::string(100000, '('), std::string(100000, ',')};
    // Cuts of every length from 0 up to one byte short of the whole.
    for (std::size_t n = 0; n < text.size(); ++n) inputs.push_back(text.substr(0, n));
    // Includes a NUL, which must not be taken for the end of the string, and a byte above 127,
    // which is negative where char is signed.
    const char replacements[] = {'\0', '"', '(', ')', ',', ';', '9', 'x', '\xFF', ' '};
    for (std::size_t i = 0; i < text.size(); ++i) {
        for (char r : replacements) {
            // A fresh copy each time, so that an input differs from the definition in at most one
            // byte.
            std::string mutated = text;
            mutated[i] = r;
            inputs.push_back(std::move(mutated));
        }
    }
    for (const std::string& input : inputs) {
        try {
            // Success is allowed, since some changes leave valid SQL: a 9 over the 4 of CHAR(40)
            // gives CHAR(90).
            db::parseSql(input);
        } catch (const plat::DatabaseError& e) {
            // rfind with position 0 can match only at the start, so this checks the prefix.
            EXPECT_EQ(std::string(e.what()).rfind("Invalid SQL at line ", 0), 0u) << e.what();
        }
    }
    // Stops before the cut that loses only the final ';', because that one still parses. The
    // longest cut tried, at size - 2, also lacks the closing parenthesis and must be refused.
    for (std::size_t n = 0; n + 1 < text.size(); ++n) {
        EXPECT_THROW(db::parseSql(text.substr(0, n)), plat::DatabaseError) << n;
    }
}

}  // namespace
