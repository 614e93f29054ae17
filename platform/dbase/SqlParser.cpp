// Hand-written tokenizer and loop-driven parser for the local SQL statements: no recursion, no
// unchecked arithmetic, every failure a plat::DatabaseError that says where.
#include "SqlParser.h"

#include <climits>
#include <cstddef>
#include <cstdio>
#include <unordered_set>

#include "platform/core/Error.h"

namespace db {
namespace {

constexpr std::size_t kMaxNameLength = 10;  // dBASE field and tag names
constexpr int kMaxCharWidth = 254;
constexpr int kMemoWidth = 10;           // a memo or binary field holds a block number
constexpr std::size_t kQuoteLimit = 24;  // bytes of a token shown in a message

// Other is a single byte that starts no token. The lexer passes it on without complaint, and the
// parser refuses it because no rule asks for it.
enum class Tok { End, Ident, Number, Quoted, LParen, RParen, Comma, Semicolon, Other };

// The text is a view into the statement being parsed, so a token, or a copy of it, is good only
// while that statement's buffer lives.
struct Token {
    Tok kind = Tok::End;
    std::string_view text;  // as written; a quoted name includes its quotes
    std::size_t line = 1;
    std::size_t column = 1;
};

// Plain ASCII ranges rather than the C library's tests, so the locale has no say and bytes from
// 0x80 up are never part of a bare name.
bool isIdentStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isIdentChar(char c) {
    return isIdentStart(c) || isDigit(c);
}
char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Only word is folded to upper case; keyword must be passed in capitals or it never matches a
// letter.
bool equalsKeyword(std::string_view word, std::string_view keyword) {
    if (word.size() != keyword.size())
        return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (upper(word[i]) != keyword[i])
            return false;
    }
    return true;
}

// A token as the user sees it in a message: quoted, shortened, unprintable bytes as \xNN.
std::string quote(const Token& t) {
    if (t.kind == Tok::End)
        return "end of text";
    std::string out = "'";
    std::size_t shown = 0;
    for (char ch : t.text) {
        // The limit counts bytes of the token, not characters of the message, so \xE9 counts as
        // one. A token of 24 bytes is shown whole; a 25th turns into the dots.
        if (shown == kQuoteLimit) {
            out += "...";
            break;
        }
        // Without the cast a byte such as 0xE9 could be negative where char is signed, and would
        // print as a long run of F digits that does not fit buf.
        auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c < 0x7F) {
            out += ch;
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
        ++shown;
    }
    out += '\'';
    return out;
}

// Being noreturn, it may end a branch of a function that has to return a value, as statement()
// does.
[[noreturn]] void fail(const Token& at, const std::string& what) {
    throw plat::DatabaseError("Invalid SQL at line " + std::to_string(at.line) + ", column " +
                              std::to_string(at.column) + ": " + what);
}

[[noreturn]] void failExpected(const Token& at, std::string_view expected) {
    fail(at, "expected " + std::string(expected) + " but found " + quote(at));
}

// Cuts the text into tokens on demand, in one pass without stepping back. At the end of the text
// next() gives End, and goes on giving it however often it is called.
class Lexer {
  public:
    explicit Lexer(std::string_view text) : m_text(text) {}

    Token next() {
        skipSpace();
        Token t;
        t.line = m_line;
        // Counted in bytes from the start of the line: with the line starting at offset 20, a
        // token at offset 33 is in column 14.
        t.column = m_pos - m_lineStart + 1;
        if (m_pos >= m_text.size()) {
            t.kind = Tok::End;
            return t;
        }
        const std::size_t start = m_pos;
        const char c = m_text[m_pos];
        if (isIdentStart(c)) {
            while (m_pos < m_text.size() && isIdentChar(m_text[m_pos])) ++m_pos;
            t.kind = Tok::Ident;
        } else if (isDigit(c)) {
            while (m_pos < m_text.size() && isDigit(m_text[m_pos])) ++m_pos;
            t.kind = Tok::Number;
        } else if (c == '"') {
            // A quoted name ends on its own line; there is no escape for a quote inside it.
            ++m_pos;
            while (m_pos < m_text.size() && m_text[m_pos] != '"' && m_text[m_pos] != '\n' &&
                   m_text[m_pos] != '\r') {
                ++m_pos;
            }
            // The loop stopped at the end of the text or of the line. The text is set here because
            // the common assignment at the end of next() is not reached, and the message quotes
            // it.
            if (m_pos >= m_text.size() || m_text[m_pos] != '"') {
                t.kind = Tok::Quoted;
                t.text = m_text.substr(start, m_pos - start);
                fail(t, "quoted name " + quote(t) + " has no closing '\"'");
            }
            ++m_pos;
            t.kind = Tok::Quoted;
        } else {
            ++m_pos;
            switch (c) {
                case '(':
                    t.kind = Tok::LParen;
                    break;
                case ')':
                    t.kind = Tok::RParen;
                    break;
                case ',':
                    t.kind = Tok::Comma;
                    break;
                case ';':
                    t.kind = Tok::Semicolon;
                    break;
                default:
                    t.kind = Tok::Other;
                    break;
            }
        }
        t.text = m_text.substr(start, m_pos - start);
        return t;
    }

  private:
    void skipSpace() {
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos];
            if (c == '\r' || c == '\n') {
                ++m_pos;
                // "\r\n" is taken as one line end. Counting both bytes would make every later line
                // number too high in files with such line ends.
                if (c == '\r' && m_pos < m_text.size() && m_text[m_pos] == '\n')
                    ++m_pos;
                ++m_line;
                m_lineStart = m_pos;
            } else if (c == ' ' || c == '\t' || c == '\f' || c == '\v') {
                ++m_pos;
            } else {
                break;
            }
        }
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
    std::size_t m_line = 1;
    std::size_t m_lineStart = 0;
};

struct TableName {
    std::string name;
    bool quoted = false;
};

// Looks one token ahead: m_cur is the next token not yet used. Each rule starts with m_cur on its
// first token and leaves it on the one after its last. The constructor loads the first token, so a
// bad quoted name at the very start already throws there.
class Parser {
  public:
    explicit Parser(std::string_view text) : m_lex(text) { advance(); }

    // Keywords are ordinary identifiers to the lexer and gain meaning only by position, so none is
    // reserved: CREATE TABLE table (char CHAR(5)) is accepted.
    SqlStatement statement() {
        if (isKeyword("CREATE")) {
            advance();
            if (isKeyword("TABLE")) {
                advance();
                return createTable();
            }
            if (isKeyword("INDEX")) {
                advance();
                return createIndex();
            }
            failExpected(m_cur, "'TABLE' or 'INDEX'");
        }
        if (isKeyword("ALTER")) {
            advance();
            expectKeyword("TABLE");
            return alterAdd();
        }
        failExpected(m_cur, "'CREATE' or 'ALTER'");
    }

  private:
    void advance() { m_cur = m_lex.next(); }

    bool isKeyword(std::string_view keyword) const {
        return m_cur.kind == Tok::Ident && equalsKeyword(m_cur.text, keyword);
    }

    void expectKeyword(std::string_view keyword) {
        if (!isKeyword(keyword))
            failExpected(m_cur, "'" + std::string(keyword) + "'");
        advance();
    }

    void expect(Tok kind, std::string_view expected) {
        if (m_cur.kind != kind)
            failExpected(m_cur, expected);
        advance();
    }

    // After the statement proper: one optional ';', then nothing but whitespace.
    void finish(std::string_view alsoExpected) {
        // A second ';' is refused like any other token. alsoExpected goes in front of the
        // message's own list: "',', " gives "expected ',', ';' or end of text".
        if (m_cur.kind == Tok::Semicolon) {
            advance();
            if (m_cur.kind != Tok::End)
                failExpected(m_cur, "end of text");
            return;
        }
        if (m_cur.kind != Tok::End) {
            failExpected(m_cur, std::string(alsoExpected) + "';' or end of text");
        }
    }

    // A column, index or field name, upper-cased.
    std::string name(std::string_view what) {
        // Quoted names are refused here; only table() takes them.
        if (m_cur.kind != Tok::Ident)
            failExpected(m_cur, what);
        // 10 bytes pass and 11 are refused, never cut, since two long names could become the same
        // one.
        if (m_cur.text.size() > kMaxNameLength) {
            fail(m_cur, "name " + quote(m_cur) + " is longer than " +
                            std::to_string(kMaxNameLength) + " characters");
        }
        std::string out;
        out.reserve(m_cur.text.size());
        for (char c : m_cur.text) out += upper(c);
        advance();
        return out;
    }

    // A bare name keeps its case and has no length limit, unlike the names read by name().
    TableName table() {
        TableName out;
        if (m_cur.kind == Tok::Ident) {
            out.name = std::string(m_cur.text);
            advance();
            return out;
        }
        if (m_cur.kind != Tok::Quoted)
            failExpected(m_cur, "a table name");
        // The lexer lets a Quoted token through only with both quotes, so its size is at least 2
        // and the subtraction cannot wrap.
        const std::string_view inner = m_cur.text.substr(1, m_cur.text.size() - 2);
        if (inner.empty())
            fail(m_cur, "the table's file name is empty");
        // Line ends cannot get this far, as the lexer stops at them, but a tab or a zero byte can.
        // The cast keeps bytes from 0x80 up, letters in many code pages, from looking like control
        // characters where char is signed.
        for (char ch : inner) {
            if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) {
                fail(m_cur, "table file name " + quote(m_cur) + " contains a control character");
            }
        }
        // ".." is refused anywhere in the name, not just as a path step, so "a..b.dbf" fails too.
        if (inner.find_first_of("/\\:") != std::string_view::npos ||
            inner.find("..") != std::string_view::npos) {
            fail(m_cur,
                 "table file name " + quote(m_cur) + " must not contain '/', '\\', ':' or '..'");
        }
        out.name = std::string(inner);
        out.quoted = true;
        advance();
        return out;
    }

    // A non-negative decimal that fits an int; the token is left for range messages.
    int number(Token* at) {
        if (m_cur.kind != Tok::Number)
            failExpected(m_cur, "a number");
        int value = 0;
        for (char c : m_cur.text) {
            const int digit = c - '0';
            // Tested before the multiplication, which could otherwise overflow. With a 32-bit int
            // and value 214748364, the digit 7 gives a limit of 214748364 and passes, making
            // 2147483647; the digit 8 gives 214748363 and is refused.
            if (value > (INT_MAX - digit) / 10)
                fail(m_cur, "number " + quote(m_cur) + " is too large");
            value = value * 10 + digit;
        }
        *at = m_cur;
        advance();
        return value;
    }

    // Reads a name and its type. Errors about a range are reported at the number itself, through
    // the token that number() hands back, because m_cur has moved on by then.
    SqlColumn column() {
        SqlColumn col;
        col.name = name("a column name");
        Token at;
        if (isKeyword("CHAR")) {
            advance();
            expect(Tok::LParen, "'('");
            const int n = number(&at);
            if (n < 1 || n > kMaxCharWidth) {
                fail(at, "CHAR width must be 1 to " + std::to_string(kMaxCharWidth) +
                             " but found " + quote(at));
            }
            expect(Tok::RParen, "')'");
            col.type = 'C';
            col.width = n;
            col.declaredSize = n;
        } else if (isKeyword("BLOB")) {
            advance();
            expect(Tok::LParen, "'('");
            // Any size that fits an int is taken, 0 included. It is only recorded: the field's
            // width in the record does not depend on it.
            col.declaredSize = number(&at);
            expect(Tok::Comma, "','");
            const int subType = number(&at);
            if (subType != 1 && subType != 2) {
                fail(at, "BLOB sub-type must be 1 (memo) or 2 (binary) but found " + quote(at));
            }
            expect(Tok::RParen, "')'");
            col.type = subType == 1 ? 'M' : 'B';
            col.width = kMemoWidth;
        } else {
            failExpected(m_cur, "'CHAR' or 'BLOB'");
        }
        return col;
    }

    // Reads one column definition, refusing a name that the statement already used.
    void addColumn(std::vector<SqlColumn>& columns, std::unordered_set<std::string>& seen) {
        // Copied before column() moves past it, so that a duplicate is reported at its name and
        // not after its type.
        const Token at = m_cur;
        SqlColumn col = column();
        // Names arrive in upper case, so "Id" and "ID" clash. Only this statement's columns are
        // compared; whether an altered table already has the name is not known here.
        if (!seen.insert(col.name).second)
            fail(at, "duplicate column '" + col.name + "'");
        columns.push_back(std::move(col));
    }

    SqlCreateTable createTable() {
        SqlCreateTable out;
        TableName t = table();
        out.table = std::move(t.name);
        out.tableQuoted = t.quoted;
        expect(Tok::LParen, "'('");
        std::unordered_set<std::string> seen;
        // At least one column is required, and a comma must be followed by another: "(a CHAR(1),)"
        // fails at the ')' with "expected a column name".
        for (;;) {
            addColumn(out.columns, seen);
            if (m_cur.kind == Tok::Comma) {
                advance();
                continue;
            }
            if (m_cur.kind != Tok::RParen)
                failExpected(m_cur, "')' or ','");
            advance();
            break;
        }
        finish("");
        return out;
    }

    // Checks the form only; whether the table and the field exist is left to the caller.
    SqlCreateIndex createIndex() {
        SqlCreateIndex out;
        out.index = name("an index name");
        expectKeyword("ON");
        TableName t = table();
        out.table = std::move(t.name);
        out.tableQuoted = t.quoted;
        expect(Tok::LParen, "'('");
        out.field = name("a field name");
        expect(Tok::RParen, "')'");
        finish("");
        return out;
    }

    SqlAlterAdd alterAdd() {
        SqlAlterAdd out;
        TableName t = table();
        out.table = std::move(t.name);
        out.tableQuoted = t.quoted;
        std::unordered_set<std::string> seen;
        // The ADD is asked for on every round, so a comma followed directly by a column name fails
        // with "expected 'ADD'".
        for (;;) {
            expectKeyword("ADD");
            addColumn(out.columns, seen);
            if (m_cur.kind != Tok::Comma)
                break;
            advance();
        }
        // After a column a comma would have been valid too, so the message lists it; the other two
        // statements end in ')' and pass nothing.
        finish("',', ");
        return out;
    }

    Lexer m_lex;
    Token m_cur;
};

}  // namespace

// The result holds copies of all names, so text need only live until this returns.
SqlStatement parseSql(std::string_view text) {
    Parser parser(text);
    return parser.statement();
}

}  // namespace db
