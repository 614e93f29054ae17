// Independent readers and writers from Debian against our tables: what the program stores reads the
// same in python3-dbfread and in Perl's XBase (records, memos, blobs, deletion flags and every tag
// of the production index), and a dBASE III table that python3-dbf wrote opens here, takes the
// program's indexes and attachments, and stays readable to the others.
//
// The Python and Perl parts are the small scripts in interop/; they print what they read (JSON,
// or "KEY|RECNO" lines with the key in hexadecimal) and the comparisons are made here.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/CodePage.h"
#include "platform/core/Error.h"
#include "platform/data/Table.h"
#include "platform/dbase/FileIo.h"
#include "platform/dbase/TableFile.h"
#include "store/EntryTable.h"
#include "support/EntryFixture.h"
#include "support/TempDir.h"

using namespace testing_support;

namespace {

namespace fsys = std::filesystem;

// The Debian interpreters: the modules of python3-dbfread, python3-dbf and libdbd-xbase-perl are
// installed for these, whatever other interpreter comes first on the PATH.
const char* const kPython = "/usr/bin/python3";
const char* const kPerl = "/usr/bin/perl";

// Looks for the script in the interop directory beside this source file, as the compiler was given
// its path in __FILE__. The source tree must therefore still be in that place when the tests run,
// and a relative __FILE__ makes the result relative to the working directory.
std::string scriptPath(const std::string& name) {
    return (fsys::path(__FILE__).parent_path() / "interop" / name).string();
}

// Wraps an argument in single quotes for the shell that popen starts, so blanks, dollar signs and
// backslashes reach the tool unchanged. A quote inside closes the string, adds an escaped quote
// and opens it again: it's becomes 'it'\''s'. An empty argument becomes '' and still counts as one
// argument.
std::string quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// What one finished tool left behind. The status is its exit code, and stays -1 when the tool
// could not be started or did not end by a normal exit, so comparing with 0 covers those cases
// too.
struct ToolRun {
    int status = -1;
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs a program with arguments; standard error goes to a file in scratchDir.
ToolRun runTool(const std::vector<std::string>& argv, const std::string& scratchDir) {
    // The counter gives each run in this process its own error file, so several runs can share one
    // scratch directory.
    static int serial = 0;
    const std::string errFile = scratchDir + "/stderr-" + std::to_string(++serial) + ".txt";
    std::string cmd;
    for (const std::string& a : argv) cmd += quote(a) + " ";
    // Only the redirection operator stays outside the quotes, since the shell must see it as
    // syntax. The pipe from popen carries standard output alone; without the redirection, messages
    // would go to the test's own console and be missing from r.err.
    cmd += "2>" + quote(errFile);
    ToolRun r;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p)
        return r;
    // Reads until fread returns 0, that is at the end of the output. The pipe has to be emptied
    // before pclose, because a tool that writes more than the pipe holds would otherwise never get
    // to its end. Appending by count keeps zero bytes.
    char buf[65536];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) r.out.append(buf, n);
    const int st = ::pclose(p);
    // pclose gives a wait status, not an exit code. The shell's exit code is that of the tool, or
    // 127 when the shell did not find the program.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    // Read only after pclose has waited for the tool, so the messages are complete.
    r.err = readFile(errFile);
    // With an error code argument a failed removal does not throw; a leftover file in the scratch
    // directory does not matter to a test.
    std::error_code ec;
    fsys::remove(errFile, ec);
    return r;
}

// Tries the import in a fresh interpreter: a module that is absent, or that fails while loading,
// ends Python with a nonzero exit code. A missing interpreter gives false in the same way.
bool pythonHas(const char* module) {
    TempDir scratch;
    return runTool({kPython, "-c", std::string("import ") + module}, scratch.path()).status == 0;
}

// The same trial for Perl: -M loads the module before the one-word program 1 runs, so exit code 0
// means that loading worked.
bool perlHas(const char* module) {
    TempDir scratch;
    return runTool({kPerl, std::string("-M") + module, "-e", "1"}, scratch.path()).status == 0;
}

// GTEST_SKIP returns from the function it stands in, so this belongs directly in a test body,
// ahead of the work that needs the module. In a helper it would leave only the helper. The
// expansion is an if without braces and takes its semicolon from the place of use.
#define REQUIRE_PYTHON_MODULE(module, package)                                                \
    if (!pythonHas(module))                                                                   \
    GTEST_SKIP() << "skipped: the Python module " << module << " (Debian package " << package \
                 << ") is not installed for " << kPython << "; scripts/setup installs it"
#define REQUIRE_PERL_MODULE(module, package)                                                \
    if (!perlHas(module))                                                                   \
    GTEST_SKIP() << "skipped: the Perl module " << module << " (Debian package " << package \
                 << ") is not installed for " << kPerl << "; scripts/setup installs it"

// Parses a tool's JSON output; on failure records the output and returns an empty object.
QJsonObject parseJson(const ToolRun& r, const std::string& what) {
    // These are EXPECT checks because the ASSERT forms need a function that returns void. The code
    // therefore runs on after a failure, and callers then get default values (0, empty string,
    // empty array) from the empty object.
    EXPECT_EQ(r.status, 0) << what << " failed:\n" << r.err;
    QJsonParseError e{};
    QJsonDocument d = QJsonDocument::fromJson(QByteArray::fromStdString(r.out), &e);
    EXPECT_EQ(e.error, QJsonParseError::NoError)
        << what << " printed no JSON: " << e.errorString().toStdString() << "\n"
        << r.out.substr(0, 2000) << "\n"
        << r.err;
    return d.object();
}

// The scripts pass raw bytes as hexadecimal because JSON strings hold text, not arbitrary bytes. A
// null or empty string gives no bytes, and zero bytes survive the conversion.
std::string fromHex(const QString& hex) {
    return QByteArray::fromHex(hex.toLatin1()).toStdString();
}

// Gives the bytes that a text has in the table. A character outside the code page fails the test
// here and yields an empty string, so test texts must keep to characters that cp1252 has.
std::string cp1252(const QString& s) {
    auto bytes = plat::CodePage::cp1252().encode(s);
    EXPECT_TRUE(bytes.has_value()) << s.toStdString();
    return bytes.value_or(std::string());
}

// Character fields fill their whole width in the record, so the padding has to go before a
// comparison with the original text. Blanks and zero bytes inside the text stay.
std::string rtrim(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

// Brings a key to the fixed width of its tag. resize also cuts, so a key longer than the width
// would lose its end.
std::string padded(std::string s, std::size_t width) {
    s.resize(width, ' ');
    return s;
}

// Makes bytes readable in failure messages without making different contents look alike: the
// backslash is escaped too, so equal output means equal input. The byte 0x1F, for example, becomes
// \x1f.
std::string printable(const std::string& b) {
    std::string s;
    static const char* d = "0123456789abcdef";
    // The unsigned type matters: with a signed char, bytes from 0x80 up would be negative and
    // index before the start of the digit table.
    for (unsigned char c : b) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            s += static_cast<char>(c);
        } else {
            s += "\\x";
            s += d[c >> 4];
            s += d[c & 15];
        }
    }
    return s;
}

// ---- the entries the program stores -----------------------------------------------------------

struct Entry {
    EntryValues values;  // as typed; key words in any case
    std::string sound, picture;
    bool deleted = false;
};

// Builds a memo of n numbered lines, each ending in CR LF, with %1 in the pattern replaced by 1 to
// n. With n of 0 the result is empty.
QString lines(const QString& line, int n) {
    QString s;
    for (int i = 1; i <= n; ++i) s += line.arg(i) + QStringLiteral("\r\n");
    return s;
}

// Returns rounds times 256 bytes; every round holds each byte value once and begins one value
// later than the round before. everyByte(2, 7) runs from 7 round to 6 and then starts again at 8.
// The result thus includes 0x1A and 0x1F, at which some readers end a memo.
std::string everyByte(int rounds, int start) {
    std::string b;
    for (int r = 0; r < rounds; ++r)
        for (int i = 0; i < 256; ++i) b.push_back(static_cast<char>((i + start + r) & 0xFF));
    return b;
}

// Builds six entries that become records 1 to 6, in this order. Together they cover accented text,
// attachments with any byte, a deleted entry, a memo that fills its block, an entry with a
// description only, and key words that differ only in case. Tests rely on the order, since
// position i is record i + 1.
std::vector<Entry> programEntries() {
    std::vector<Entry> e(6);
    e[0].values = {QStringLiteral("Caf\u00e9 M\u00fcller \u2013 5 \u20ac"),
                   QStringLiteral("caf\u00e9"),
                   QStringLiteral("m\u00fcller"),
                   QStringLiteral("bar"),
                   QString(),
                   QStringLiteral("k\u00f6ln"),
                   lines(QStringLiteral("Zeile %1: Gr\u00fc\u00dfe aus K\u00f6ln \u2013 5 \u20ac, "
                                        "\u00bd Portion"),
                         30)};
    // The length 16 is given because the literal holds zero bytes, at which a plain conversion
    // would stop. With three rounds of 256 bytes the sound has 784 bytes and needs more than one
    // memo block of 512.
    e[0].sound = std::string("RIFF\x24\x08\0\0WAVEfmt ", 16) + everyByte(3, 0);
    e[0].picture = std::string("\x89PNG\r\n\x1a\n", 8) + everyByte(2, 7);
    e[1].values = {QStringLiteral("Server login"),
                   QStringLiteral("ssh"),
                   QStringLiteral("root"),
                   QStringLiteral("Server"),
                   QString(),
                   QString(),
                   QStringLiteral("host: example.org\r\nuser: root\r\n")};
    // This entry gets deleted, yet it has a memo, a sound and key words like the others, so
    // readers can be checked on deleted records and the tags on keys that stay behind.
    e[2].values = {QStringLiteral("Zu l\u00f6schen"),
                   QStringLiteral("delete"),
                   QStringLiteral("ssh"),
                   QString(),
                   QString(),
                   QString(),
                   QStringLiteral("gone \u00e9")};
    e[2].sound = "short sound";
    e[2].deleted = true;
    // 504 bytes: the block header and the text fill exactly one block.
    e[3].values = {QStringLiteral("Another server"),
                   QStringLiteral("SSH"),
                   QStringLiteral("admin"),
                   QString(),
                   QString(),
                   QString(),
                   QString(504, QLatin1Char('y'))};
    // Only the description is set: the five key words are blank, and there is no memo or
    // attachment. This gives blank keys in the key word tags and empty block references in the
    // record.
    e[4].values.description = QStringLiteral("\u00e4hnlich ohne Text");
    e[5].values = {QStringLiteral("Zebra"),
                   QStringLiteral("zebra"),
                   QStringLiteral("ZEBRA"),
                   QString(),
                   QString(),
                   QString(),
                   QStringLiteral("x")};
    e[5].picture = "GIF89a tiny";
    return e;
}

// Field names by index 0 to 4, in step with keyOf and storedKey.
const char* const kKeyFields[] = {"KEY1", "KEY2", "KEY3", "KEY4", "KEY5"};

// Takes i from 0 to 4 without checking it. The tags and the CREATE INDEX statements count from 1
// instead.
QString keyOf(const EntryValues& v, int i) {
    const QString* k[] = {&v.key1, &v.key2, &v.key3, &v.key4, &v.key5};
    return *k[i];
}

// What the program stores for a key word: a to z in capitals.
QString storedKey(const EntryValues& v, int i) {
    // Letters outside a to z keep their case, so café is stored as CAFé. The expected values must
    // follow this and not a full Unicode upper case.
    return store::upperAsciiLetters(keyOf(v, i));
}

// Writes the entries through the program's own path; returns the table file's path.
std::string writeProgramTable(const std::string& dir, const std::vector<Entry>& entries) {
    // Each entry is added first and gets its attachments in a second edit, then is deleted if it
    // is marked so. This relies on addEntry leaving the new record as the current one.
    createEntryTable(dir);
    auto t = openEntryTable(dir);
    for (const Entry& e : entries) {
        addEntry(*t, e.values);
        if (!e.sound.empty() || !e.picture.empty()) {
            // Both attachments go into one Edit and Post pair, and an entry without any is not
            // edited again.
            t->Edit();
            if (!e.sound.empty())
                t->FieldByName(QStringLiteral("Sound")).setBlob(e.sound);
            if (!e.picture.empty())
                t->FieldByName(QStringLiteral("Picture")).setBlob(e.picture);
            t->Post();
        }
        // Deletion comes last, because the attachments have to be posted while the record is still
        // there to edit.
        if (e.deleted)
            t->Delete();
    }
    // The table is closed before its path is handed on, as the other readers work on the files
    // themselves. The search ignores case because the name on disk may be spelled differently from
    // the constant; an empty result means no such file.
    t->Close();
    return db::findCaseInsensitive(db::FileSystem::real(), dir, store::kTableName.toStdString());
}

// python3-dbfread reads a dBASE IV memo as the length word's worth of bytes after the block
// header (the word counts those 8 bytes too, so 8 bytes past the data) and cuts it at the first
// 0x1F; a dBASE III memo up to the first 0x1A. This is what it returns for the blob of field of
// record recno.
std::string dbfreadView(db::TableFile& t, const std::string& memoBytes, std::uint32_t recno,
                        const char* field) {
    std::string raw;
    EXPECT_TRUE(t.readRecord(recno, raw));
    const int f = t.header().fieldIndex(field);
    // Block 0 means that the record has no memo in this field, which matches the null that dbfread
    // reports.
    const std::uint32_t block = t.blobBlock(f, raw);
    if (block == 0)
        return {};
    // The older layout has no block header: the text starts right at the block, and its end mark
    // is the only sign of its length. If no mark is found, substr takes everything to the end of
    // the file.
    if (t.header().dbase3Memo()) {
        std::string s = memoBytes.substr(std::size_t(block) * 512);
        return s.substr(0, s.find('\x1a'));
    }
    // Skips the block header, so a memo at block 1 starts at byte 520.
    const std::size_t start = std::size_t(block) * 512 + 8;
    const std::string data = t.readBlob(f, raw);
    // The 8 extra bytes are what follows the data. For the text of 504 characters, which ends
    // exactly with its block, they come from the start of the next block; for shorter ones they
    // are the rest of the same block. At the end of the file substr returns fewer bytes.
    std::string s = memoBytes.substr(start, data.size() + 8);
    // The cut makes this a partial view of binary data. The first entry's sound has 16 leading
    // bytes and then 0x00, 0x01 and so on, so only 47 of its 784 bytes come back.
    return s.substr(0, s.find('\x1f'));
}

// The tags of the production index as they must be: every record's key (deleted records keep
// theirs), sorted by bytes, equal keys by record number.
std::map<std::string, std::vector<std::pair<std::string, std::uint32_t>>> expectedTags(
    const std::vector<EntryValues>& records, bool keysAsStored) {
    // With keysAsStored set, the key words are as typed and are put in capitals here first;
    // otherwise they are taken to be in the stored form already. Position r in records stands for
    // record r + 1, so the vector must include the deleted ones.
    std::map<std::string, std::vector<std::pair<std::string, std::uint32_t>>> tags;
    for (std::size_t r = 0; r < records.size(); ++r) {
        const std::uint32_t recno = static_cast<std::uint32_t>(r + 1);
        tags["DESCRIPTIO"].emplace_back(padded(cp1252(records[r].description), 40), recno);
        for (int k = 0; k < 5; ++k) {
            const QString key = keysAsStored ? storedKey(records[r], k) : keyOf(records[r], k);
            tags["KEY" + std::to_string(k + 1) + "INDEX"].emplace_back(padded(cp1252(key), 20),
                                                                       recno);
        }
    }
    // Pairs compare by key and then by record number. std::string compares its characters as
    // unsigned bytes, so é (0xE9) sorts after z. With the program's entries, records 2 and 4 both
    // have the first key SSH, and 2 comes first.
    for (auto& [name, entries] : tags) std::sort(entries.begin(), entries.end());
    return tags;
}

// Walks every tag of mdx with XBase::Index and compares it with the expected entries.
void checkTagsWithPerl(
    const std::string& mdx, const std::string& scratch,
    const std::map<std::string, std::vector<std::pair<std::string, std::uint32_t>>>& want) {
    // Without a tag name the script lists the tags, with one it walks that tag. The ASSERT checks
    // leave only this function, so a caller goes on after a failure; here the call is the last
    // step of each test.
    ToolRun list = runTool({kPerl, scriptPath("walk_mdx.pl"), mdx}, scratch);
    ASSERT_EQ(list.status, 0) << list.err;
    // The map iterates its names in byte order, DESCRIPTIO and then KEY1INDEX to KEY5INDEX, and
    // the script's list has to match in that order as well.
    std::string wantList;
    for (const auto& [name, entries] : want) wantList += "tag " + name + "\n";
    EXPECT_EQ(list.out, wantList);
    for (const auto& [name, entries] : want) {
        SCOPED_TRACE("tag " + name);
        ToolRun walk = runTool({kPerl, scriptPath("walk_mdx.pl"), mdx, name}, scratch);
        ASSERT_EQ(walk.status, 0) << walk.err;
        // One text for the whole tag checks keys, record numbers, order and count together. The
        // key SSH of record 2 gives 535348, then 20 seventeen times for the padding, then |2.
        std::string expected;
        for (const auto& [key, recno] : entries)
            expected += QByteArray::fromStdString(key).toHex().toStdString() + "|" +
                        std::to_string(recno) + "\n";
        EXPECT_EQ(walk.out, expected);
    }
}

// Keeps the key words as typed and the deleted entries in place, so the result goes to
// expectedTags with keysAsStored set to true.
std::vector<EntryValues> storedRecords(const std::vector<Entry>& entries) {
    std::vector<EntryValues> out;
    for (const Entry& e : entries) out.push_back(e.values);
    return out;
}

// ---- the program's table in the other readers -------------------------------------------------

class ProgramTableElsewhere : public ::testing::Test {
  protected:
    // Every test gets a newly written table, opened a second time, read-only, through the
    // lower-level TableFile. A failed ASSERT here keeps the test body from running, so the tests
    // can use m_table without checking it.
    void SetUp() override {
        m_entries = programEntries();
        m_path = writeProgramTable(m_dir.path(), m_entries);
        ASSERT_FALSE(m_path.empty());
        db::OpenOptions ro;
        ro.readOnly = true;
        m_table = db::TableFile::open(db::FileSystem::real(), m_path, ro);
        ASSERT_EQ(m_table->physicalCount(), m_entries.size());
        // dbfread chooses its decoding by this byte, so the text comparisons below depend on it.
        ASSERT_EQ(m_table->header().languageDriver, 0x57);
        // The raw memo file is kept because dbfreadView needs the bytes past the end of a memo,
        // which readBlob does not return.
        m_memo =
            readFile(db::findCaseInsensitive(db::FileSystem::real(), m_dir.path(), "RUVA_DB.DBT"));
    }
    // Drops the table before the temporary directories are destroyed along with the fixture.
    void TearDown() override { m_table.reset(); }

    TempDir m_dir;
    TempDir m_scratch;
    std::vector<Entry> m_entries;
    std::string m_path;
    std::shared_ptr<db::TableFile> m_table;
    std::string m_memo;
};

TEST_F(ProgramTableElsewhere, DbfreadReadsTheSame) {
    REQUIRE_PYTHON_MODULE("dbfread", "python3-dbfread");
    const QJsonObject doc =
        parseJson(runTool({kPython, scriptPath("read_dbfread.py"), m_path}, m_scratch.path()),
                  "read_dbfread.py");
    EXPECT_EQ(doc.value(QStringLiteral("encoding")).toString(), QStringLiteral("cp1252"))
        << "dbfread picks the code page from the table's language driver";
    const QJsonArray live = doc.value(QStringLiteral("records")).toArray();
    const QJsonArray deleted = doc.value(QStringLiteral("deleted")).toArray();

    // The script returns live and deleted records in two lists, each in record order, so each list
    // has its own position. Record 3 is deleted and stands at deleted[0]; record 4 is then at
    // live[2].
    std::size_t nLive = 0, nDeleted = 0;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const Entry& e = m_entries[i];
        const std::uint32_t recno = static_cast<std::uint32_t>(i + 1);
        SCOPED_TRACE("record " + std::to_string(recno));
        const QJsonArray& from = e.deleted ? deleted : live;
        const std::size_t at = e.deleted ? nDeleted++ : nLive++;
        ASSERT_LT(at, static_cast<std::size_t>(from.size()));
        const QJsonObject rec = from.at(static_cast<qsizetype>(at)).toObject();

        // A missing or null field yields an empty string here, just like an empty one. For the
        // memo and the attachments null is therefore checked separately.
        auto text = [&](const char* name) {
            return rec.value(QString::fromLatin1(name))
                .toObject()
                .value(QStringLiteral("text"))
                .toString();
        };
        EXPECT_EQ(text("DESCRIPTIO"), e.values.description);
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ(text(kKeyFields[k]), storedKey(e.values, k)) << kKeyFields[k];

        // The memo text: what dbfread returns is the text and then the 8 bytes that follow it.
        const QJsonValue memo = rec.value(QStringLiteral("TEXT"));
        if (e.values.text.isEmpty()) {
            EXPECT_TRUE(memo.isNull());
        } else {
            const std::string bytes =
                fromHex(memo.toObject().value(QStringLiteral("hex")).toString());
            // Compares the raw bytes with what the memo file should make dbfread return, trailing
            // bytes and the cut at 0x1F included.
            EXPECT_EQ(printable(bytes), printable(dbfreadView(*m_table, m_memo, recno, "TEXT")));
            // left drops the bytes that follow the memo. Counting characters works because each
            // cp1252 byte decodes to one character.
            EXPECT_EQ(
                memo.toObject().value(QStringLiteral("text")).toString().left(e.values.text.size()),
                e.values.text);
        }
        for (const char* blobField : {"SOUND", "PICTURE"}) {
            const std::string& stored = std::string(blobField) == "SOUND" ? e.sound : e.picture;
            const QJsonValue v = rec.value(QString::fromLatin1(blobField));
            if (stored.empty()) {
                EXPECT_TRUE(v.isNull()) << blobField;
                continue;
            }
            const std::string bytes = fromHex(v.toObject().value(QStringLiteral("hex")).toString());
            // Attachments hold 0x1F, so this covers them only up to that byte. The full contents
            // are compared in the Perl test.
            EXPECT_EQ(printable(bytes), printable(dbfreadView(*m_table, m_memo, recno, blobField)))
                << blobField;
        }
    }
    // The loop looks only at the positions it expects; the totals show any surplus record in
    // either list.
    EXPECT_EQ(static_cast<std::size_t>(live.size()), nLive);
    EXPECT_EQ(static_cast<std::size_t>(deleted.size()), nDeleted);
}

TEST_F(ProgramTableElsewhere, PerlXBaseReadsTheSame) {
    REQUIRE_PERL_MODULE("XBase", "libdbd-xbase-perl");
    const QJsonObject doc = parseJson(
        runTool({kPerl, scriptPath("read_xbase.pl"), m_path}, m_scratch.path()), "read_xbase.pl");
    EXPECT_EQ(doc.value(QStringLiteral("version")).toInt(), 0x8B);
    // Unlike dbfread's script, this one returns a single list with a deleted flag, so index i is
    // record i + 1 for deleted entries too.
    const QJsonArray recs = doc.value(QStringLiteral("records")).toArray();
    ASSERT_EQ(static_cast<std::size_t>(recs.size()), m_entries.size());
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const Entry& e = m_entries[i];
        SCOPED_TRACE("record " + std::to_string(i + 1));
        const QJsonObject rec = recs.at(static_cast<qsizetype>(i)).toObject();
        EXPECT_EQ(rec.value(QStringLiteral("deleted")).toInt(), e.deleted ? 1 : 0);
        const QJsonObject values = rec.value(QStringLiteral("values")).toObject();
        // Keeps a field without a value apart from an empty one. The callers replace the former
        // with (none), so a missing character field fails even where an empty text is expected.
        auto bytes = [&](const char* name) -> std::optional<std::string> {
            const QJsonValue v = values.value(QString::fromLatin1(name));
            if (v.isNull() || v.isUndefined())
                return std::nullopt;
            return fromHex(v.toString());
        };
        EXPECT_EQ(bytes("DESCRIPTIO").value_or("(none)"), cp1252(e.values.description));
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ(bytes(kKeyFields[k]).value_or("(none)"), cp1252(storedKey(e.values, k)))
                << kKeyFields[k];
        // Memos and blobs exactly; a field without one reads as nothing.
        auto blob = [&](const char* name, const std::string& want) {
            const auto got = bytes(name);
            if (want.empty()) {
                EXPECT_TRUE(!got || got->empty()) << name << ": " << printable(got.value_or(""));
            } else {
                EXPECT_EQ(printable(got.value_or("(none)")), printable(want)) << name;
            }
        };
        blob("TEXT", cp1252(e.values.text));
        blob("SOUND", e.sound);
        blob("PICTURE", e.picture);
    }
}

TEST_F(ProgramTableElsewhere, PerlXBaseIndexWalksEveryTag) {
    REQUIRE_PERL_MODULE("XBase::Index", "libdbd-xbase-perl");
    const std::string mdx =
        db::findCaseInsensitive(db::FileSystem::real(), m_dir.path(), "RUVA_DB.MDX");
    ASSERT_FALSE(mdx.empty());
    // The entries hold key words as typed, so the expected keys are put in capitals first. Record
    // 3 is deleted and still has to appear in all tags.
    checkTagsWithPerl(mdx, m_scratch.path(), expectedTags(storedRecords(m_entries), true));
}

// ---- a table that python3-dbf wrote -----------------------------------------------------------

struct PyRecord {
    // One value per field, in the order of the field list given to writeWithPythonDbf.
    std::vector<QString> values;
    bool deleted = false;
};

// Writes a dBASE III table with python3-dbf; returns its note of what it wrote (codepage, version
// byte, language driver).
QJsonObject writeWithPythonDbf(const std::string& path, const QString& fields,
                               const std::vector<PyRecord>& records, const std::string& scratch) {
    // The whole job goes into a JSON file and only its path onto the command line, so accents and
    // line ends do not pass through the shell. The file name is fixed, so a second call with the
    // same scratch directory replaces the first job.
    QJsonArray recs;
    for (const PyRecord& r : records) {
        QJsonArray values;
        for (const QString& v : r.values) values.append(v);
        recs.append(QJsonObject{{QStringLiteral("values"), values},
                                {QStringLiteral("deleted"), r.deleted}});
    }
    const QJsonObject wanted{{QStringLiteral("path"), QString::fromStdString(path)},
                             {QStringLiteral("fields"), fields},
                             {QStringLiteral("codepage"), QStringLiteral("cp1252")},
                             {QStringLiteral("records"), recs}};
    const std::string wantedFile = scratch + "/table.json";
    writeFile(wantedFile, QJsonDocument(wanted).toJson().toStdString());
    // If the script fails, the result is an empty object, and a caller's check of the version byte
    // then sees 0.
    return parseJson(runTool({kPython, scriptPath("write_pydbf.py"), wantedFile}, scratch),
                     "write_pydbf.py");
}

// The 25 lines come to 866 bytes in cp1252, so this memo runs over the end of a 512-byte block.
QString memoText() {
    return lines(QStringLiteral("Notiz %1: \u00e0 la carte \u2013 Gr\u00fc\u00dfe, 5 \u20ac"), 25);
}

TEST(PythonDbfTable, OpensAndReadsTheSameHere) {
    REQUIRE_PYTHON_MODULE("dbf", "python3-dbf");
    TempDir dir, scratch;
    const std::string path = dir.file("pydbf.dbf");
    const std::vector<PyRecord> records = {
        {{QStringLiteral("Caf\u00e9 M\u00fcller \u2013 5 \u20ac"), QStringLiteral("stra\u00dfe"),
          memoText()}},
        {{QStringLiteral("Zweiter Eintrag"), QStringLiteral("ZWEI"), QStringLiteral("weg")}, true},
        {{QStringLiteral("Third"), QStringLiteral("x"),
          QStringLiteral("kurz \u00e9\r\nzwei Zeilen")}},
        {{QStringLiteral("Ohne Notiz"), QString(), QString()}},
    };
    const QJsonObject wrote = writeWithPythonDbf(
        path, QStringLiteral("NAME C(40); KEY1 C(20); NOTE M"), records, scratch.path());
    ASSERT_EQ(wrote.value(QStringLiteral("version")).toInt(), 0x83)
        << "python3-dbf writes dBASE III";
    // The language driver is taken from what the library reports and not fixed here; what matters
    // is that the table opens with that byte and is read as cp1252.
    const int ldid = wrote.value(QStringLiteral("ldid")).toInt();
    EXPECT_TRUE(
        wrote.value(QStringLiteral("codepage")).toString().startsWith(QStringLiteral("cp1252")));

    // Taken before the first open, as the state that both ways of reading below must leave as it
    // is.
    const std::string tableBytes = readFile(path);
    auto t = db::TableFile::open(db::FileSystem::real(), path);
    EXPECT_EQ(t->header().version, 0x83);
    EXPECT_EQ(t->header().languageDriver, ldid);
    EXPECT_EQ(t->codePage().number(), 1252) << "language driver " << ldid;
    EXPECT_EQ(t->physicalCount(), records.size());
    // One of the four records is deleted: it counts as physical but not as live.
    EXPECT_EQ(t->liveCount(), records.size() - 1);
    std::string raw;
    for (std::size_t r = 0; r < records.size(); ++r) {
        SCOPED_TRACE("record " + std::to_string(r + 1));
        ASSERT_TRUE(t->readRecord(static_cast<std::uint32_t>(r + 1), raw));
        EXPECT_EQ(db::TableFile::isDeleted(raw), records[r].deleted);
        // The three fields are NAME, KEY1 and NOTE. A character field is cut out of the record
        // itself and loses its padding; for the memo the record holds only a reference, and the
        // text comes through readBlob.
        for (int f = 0; f < 3; ++f) {
            const db::FieldDef& fd = t->header().fields[static_cast<std::size_t>(f)];
            const std::string stored =
                fd.isBlob() ? t->readBlob(f, raw) : rtrim(raw.substr(fd.offset, fd.length));
            EXPECT_EQ(t->codePage().decode(stored), records[r].values[static_cast<std::size_t>(f)])
                << fd.name;
        }
    }
    EXPECT_TRUE(t->check().empty());
    // The table is released before the file is read again, so a write made on closing would show
    // up too.
    t.reset();
    EXPECT_EQ(readFile(path), tableBytes) << "opening wrote the table";

    // And through a table object, in natural order without the deleted record.
    data::Table obj;
    obj.setDirectory(dir.path());
    obj.setTableName(QStringLiteral("pydbf.dbf"));
    obj.Open();
    // The table object leaves out deleted records, so it counts three where TableFile counts four
    // in all.
    EXPECT_EQ(obj.RecordCount(), 3);
    std::vector<QString> names, notes;
    for (obj.First(); !obj.Eof(); obj.Next()) {
        names.push_back(obj.FieldByName(QStringLiteral("NAME")).Text());
        notes.push_back(obj.FieldByName(QStringLiteral("NOTE")).Text());
    }
    EXPECT_EQ(names, (std::vector<QString>{records[0].values[0], records[2].values[0],
                                           records[3].values[0]}));
    EXPECT_EQ(notes, (std::vector<QString>{records[0].values[2], records[2].values[2],
                                           records[3].values[2]}));
    obj.Close();
    EXPECT_EQ(readFile(path), tableBytes) << "reading wrote the table";
}

// An entry table that python3-dbf wrote (no index, no attachment fields) takes the program's
// CREATE INDEX and ALTER statements, then works as the program's own table: found through the
// description tag, checked clean, extended with a new entry with attachments, and still read the
// same by dbfread and by Perl's XBase::Index.
TEST(PythonDbfTable, TakesTheProgramsStatementsAndStaysReadable) {
    REQUIRE_PYTHON_MODULE("dbf", "python3-dbf");
    REQUIRE_PYTHON_MODULE("dbfread", "python3-dbfread");
    TempDir dir, scratch;
    const std::string path = dir.file("ruva_db.dbf");
    // The key words are written as the program would store them, with a to z in capitals and ü
    // left alone (MüLLER). The rows can then be compared with the table directly, and the second
    // one becomes the deleted record.
    std::vector<EntryValues> rows = {
        {QStringLiteral("Caf\u00e9 M\u00fcller \u2013 5 \u20ac"), QStringLiteral("KAFFEE"),
         QStringLiteral("M\u00fcLLER"), QString(), QString(), QString(), memoText()},
        {QStringLiteral("Gone"), QStringLiteral("OLD"), QString(), QString(), QString(), QString(),
         QStringLiteral("deleted one")},
        {QStringLiteral("Bank"), QStringLiteral("PIN"), QStringLiteral("KONTO"),
         QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("Z"), QStringLiteral("1234\r\n")},
        {QStringLiteral("Anmerkung"), QString(), QString(), QString(), QString(), QString(),
         QString()},
    };
    std::vector<PyRecord> records;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const EntryValues& v = rows[i];
        records.push_back(
            {{v.description, v.key1, v.key2, v.key3, v.key4, v.key5, v.text}, i == 1});
    }
    const QJsonObject wrote = writeWithPythonDbf(
        path,
        QStringLiteral("DESCRIPTIO C(40); KEY1 C(20); KEY2 C(20); KEY3 C(20); KEY4 C(20); "
                       "KEY5 C(20); TEXT M"),
        records, scratch.path());
    ASSERT_EQ(wrote.value(QStringLiteral("version")).toInt(), 0x83);

    // Each statement runs in a query object of its own, which is gone before the next one starts.
    auto run = [&](const QStringList& sql) {
        data::Query q;
        q.setDirectory(dir.path());
        q.SQL = sql;
        q.ExecSQL();
    };
    try {
        // The indexes come first and the two attachment fields after them, so the tags have to
        // stay right when the table gets new fields. The later searches, the check and the walk
        // with Perl all depend on that.
        run(store::CreatePrimary());
        for (int i = 1; i <= 5; ++i) run(store::CreateIndexes(i));
        run(store::CreateSound());
        run(store::CreatePicture());
    } catch (const plat::Error& e) {
        FAIL() << "the program's statements failed on the python3-dbf table: " << e.what();
    }

    {
        // The inner block closes the table before runCheck opens the same files.
        auto t = openEntryTable(dir.path());
        EXPECT_EQ(t->RecordCount(), 3);
        t->setIndexName(store::kDescriptionIndex);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(rows[i].description.toStdString());
            const bool found = t->FindKey(rows[i].description);
            // The deleted row keeps its key in the tag, so it is FindKey that has to pass over it.
            EXPECT_EQ(found, i != 1) << "the deleted entry is not found, the others are";
            if (!found)
                continue;
            EXPECT_EQ(t->FieldByName(QStringLiteral("Descriptio")).Text(), rows[i].description);
            EXPECT_EQ(t->FieldByName(QStringLiteral("Key1")).Text(), rows[i].key1);
            EXPECT_EQ(t->FieldByName(QStringLiteral("Key2")).Text(), rows[i].key2);
            EXPECT_EQ(t->FieldByName(QStringLiteral("Text")).Text(), rows[i].text);
            // Rows written before the fields existed have to read as having no attachment.
            EXPECT_TRUE(t->FieldByName(QStringLiteral("Sound")).IsNull());
        }
    }
    std::string report;
    EXPECT_EQ(runCheck(dir.path(), &report), 0) << report;

    // A new entry with attachments, through the program's path.
    const EntryValues added{QStringLiteral("Neu \u00fcber das Programm"),
                            QStringLiteral("neu"),
                            QString(),
                            QString(),
                            QString(),
                            QString(),
                            QStringLiteral("Text \u00e9\r\n")};
    // A sound holds any byte, the dBASE III end mark 0x1A too.
    const std::string sound =
        std::string("RIFF\x10\0\0\0WAVE", 12) + everyByte(1, 0) + "\x1a\x1a tail";
    // The explicit length works as for the other literals here: 8 leading bytes first, then plain
    // text.
    const std::string picture = std::string("\x89PNG\r\n\x1a\n", 8) + "picture bytes";
    {
        auto t = openEntryTable(dir.path());
        // The same steps as in writeProgramTable: the entry is added, then edited again for its
        // attachments.
        addEntry(*t, added);
        t->Edit();
        t->FieldByName(QStringLiteral("Sound")).setBlob(sound);
        t->FieldByName(QStringLiteral("Picture")).setBlob(picture);
        t->Post();
    }
    {
        // A second open, so the values come back from the files and not from the object that wrote
        // them.
        auto t = openEntryTable(dir.path(), true);
        t->setIndexName(store::kDescriptionIndex);
        ASSERT_TRUE(t->FindKey(added.description));
        EXPECT_EQ(t->FieldByName(QStringLiteral("Key1")).Text(), QStringLiteral("NEU"));
        EXPECT_EQ(t->FieldByName(QStringLiteral("Text")).Text(), added.text);
        EXPECT_EQ(printable(t->FieldByName(QStringLiteral("Sound")).blob()), printable(sound));
        EXPECT_EQ(printable(t->FieldByName(QStringLiteral("Picture")).blob()), printable(picture));
    }
    EXPECT_EQ(runCheck(dir.path(), &report), 0) << report;

    // dbfread still reads every record as stored.
    rows.push_back(added);
    // The new key word was typed as neu and is stored as NEU. With this change rows holds stored
    // values throughout, which is why expectedTags is called with false at the end.
    rows.back().key1 = store::upperAsciiLetters(added.key1);
    const QJsonObject doc = parseJson(
        runTool({kPython, scriptPath("read_dbfread.py"), path}, scratch.path()), "read_dbfread.py");
    EXPECT_EQ(doc.value(QStringLiteral("encoding")).toString(), QStringLiteral("cp1252"));
    const QJsonArray live = doc.value(QStringLiteral("records")).toArray();
    const QJsonArray gone = doc.value(QStringLiteral("deleted")).toArray();
    ASSERT_EQ(live.size(), 4);
    ASSERT_EQ(gone.size(), 1);
    // Maps the position in dbfread's live list to the row: row 1 is deleted, and row 4 is the
    // entry just added.
    const std::vector<std::size_t> liveRows = {0, 2, 3, 4};
    for (std::size_t i = 0; i < liveRows.size(); ++i) {
        const EntryValues& v = rows[liveRows[i]];
        SCOPED_TRACE(v.description.toStdString());
        const QJsonObject rec = live.at(static_cast<qsizetype>(i)).toObject();
        auto text = [&](const char* name) {
            const QJsonValue f = rec.value(QString::fromLatin1(name));
            return f.isNull() ? QString() : f.toObject().value(QStringLiteral("text")).toString();
        };
        EXPECT_EQ(text("DESCRIPTIO"), v.description);
        for (int k = 0; k < 5; ++k) EXPECT_EQ(text(kKeyFields[k]), keyOf(v, k)) << kKeyFields[k];
        // Adding the binary fields moved the memos to the dBASE IV layout, so dbfread now returns
        // the 8 bytes past each memo's end as well (zeros here: the rest of the block).
        EXPECT_EQ(text("TEXT"), v.text.isEmpty() ? QString() : v.text + QString(8, QChar(0)));
    }
    EXPECT_EQ(gone.at(0)
                  .toObject()
                  .value(QStringLiteral("DESCRIPTIO"))
                  .toObject()
                  .value(QStringLiteral("text"))
                  .toString(),
              rows[1].description);

    // A plain return and not a skip: the checks above have already run, and GTEST_SKIP would
    // report the whole test as skipped.
    if (!perlHas("XBase::Index")) {
        std::printf(
            "note: libdbd-xbase-perl is not installed; the index was not walked with Perl\n");
        return;
    }
    const std::string mdx =
        db::findCaseInsensitive(db::FileSystem::real(), dir.path(), "RUVA_DB.MDX");
    ASSERT_FALSE(mdx.empty());
    // The rows include the deleted one and the added one, so each tag must have five entries.
    checkTagsWithPerl(mdx, scratch.path(), expectedTags(rows, false));
}

// The same table opened by the program without running any statement: the six tags are made at
// open, as CREATE INDEX would, and Perl's XBase::Index walks each of them to the same entries.
TEST(PythonDbfTable, GainsTheProgramsTagsAtOpenForEveryReader) {
    REQUIRE_PYTHON_MODULE("dbf", "python3-dbf");
    REQUIRE_PERL_MODULE("XBase::Index", "libdbd-xbase-perl");
    TempDir dir, scratch;
    const std::string path = dir.file("ruva_db.dbf");
    std::vector<EntryValues> rows = {
        {QStringLiteral("Zugang"), QStringLiteral("ROUTER"), QString(), QString(), QString(),
         QString(), QStringLiteral("admin / geheim")},
        {QStringLiteral("Alt"), QStringLiteral("WEG"), QString(), QString(), QString(), QString(),
         QStringLiteral("deleted")},
        {QStringLiteral("Bank"), QStringLiteral("PIN"), QStringLiteral("KONTO"), QString(),
         QString(), QStringLiteral("Z"), QStringLiteral("1234")},
    };
    std::vector<PyRecord> records;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const EntryValues& v = rows[i];
        records.push_back(
            {{v.description, v.key1, v.key2, v.key3, v.key4, v.key5, v.text}, i == 1});
    }
    writeWithPythonDbf(path,
                       QStringLiteral("DESCRIPTIO C(40); KEY1 C(20); KEY2 C(20); KEY3 C(20); "
                                      "KEY4 C(20); KEY5 C(20); TEXT M"),
                       records, scratch.path());
    // Makes sure that the tags found later come from the program's open and not from the library
    // that wrote the table.
    ASSERT_TRUE(db::findCaseInsensitive(db::FileSystem::real(), dir.path(), "RUVA_DB.MDX").empty())
        << "python3-dbf wrote an index";
    {
        // Opening is the step under test; the search then needs the description tag that it made.
        // The block ends before the check and the Perl walk read the files.
        auto t = openEntryTable(dir.path());
        t->setIndexName(store::kDescriptionIndex);
        EXPECT_TRUE(t->FindKey(QStringLiteral("Bank")));
    }
    std::string report;
    EXPECT_EQ(runCheck(dir.path(), &report), 0) << report;
    const std::string mdx =
        db::findCaseInsensitive(db::FileSystem::real(), dir.path(), "RUVA_DB.MDX");
    ASSERT_FALSE(mdx.empty());
    // The key words are in capitals already, so passing true changes nothing here. In the
    // description tag the order is Alt (record 2, deleted), Bank (3), Zugang (1).
    checkTagsWithPerl(mdx, scratch.path(), expectedTags(rows, true));
}

// A python3-dbf table whose texts hold a lone 0x1A (python3-dbf ends a dBASE III memo with 1A 1A)
// keeps every text whole through the program's upgrade, and every reader then reads the same:
// this program, dbfread and Perl's XBase. The
// memo file holds only dBASE IV blocks, the first at block 1, where LibreOffice's dBASE driver
// looks to decide the layout; and the files the upgrade wrote are owner-only.
TEST(PythonDbfTable, ALoneEndMarkSurvivesTheUpgradeForEveryReader) {
    REQUIRE_PYTHON_MODULE("dbf", "python3-dbf");
    REQUIRE_PYTHON_MODULE("dbfread", "python3-dbfread");
    TempDir dir, scratch;
    const std::string path = dir.file("ruva_db.dbf");
    // The literal is split after \x1a because a hexadecimal escape takes in all hex digits that
    // follow, and the a and f of after would become part of it.
    const QString lone = QStringLiteral(
        "Before the byte\x1a"
        "after the byte");
    // The mark sits at position 600, beyond the first 512 bytes, so a reader that handles it only
    // in the first block would lose the second half.
    const QString longLone =
        QString(600, QLatin1Char('a')) + QStringLiteral("\x1a") + QString(600, QLatin1Char('b'));
    // Covers a mark in the middle, none at all, one in a later block, an empty text, and a mark as
    // the very first byte, where cutting would leave nothing. The second text belongs to the
    // deleted record.
    const std::vector<QString> textsIn = {lone, QStringLiteral("plain\r\ntext"), longLone,
                                          QString(),
                                          QStringLiteral("\x1a"
                                                         "starts with it")};
    std::vector<PyRecord> records;
    for (std::size_t i = 0; i < textsIn.size(); ++i)
        records.push_back({{QStringLiteral("entry %1").arg(i), QString(), QString(), QString(),
                            QString(), QString(), textsIn[i]},
                           i == 1});
    writeWithPythonDbf(path,
                       QStringLiteral("DESCRIPTIO C(40); KEY1 C(20); KEY2 C(20); KEY3 C(20); "
                                      "KEY4 C(20); KEY5 C(20); TEXT M"),
                       records, scratch.path());
    // The first byte of a table file is its version. It must be the dBASE III one here, or the
    // statements below would have no memo layout to change.
    ASSERT_EQ(readFile(path)[0], '\x83');
    for (const QStringList& sql : {store::CreateSound(), store::CreatePicture()}) {
        data::Query q;
        q.setDirectory(dir.path());
        q.SQL = sql;
        q.ExecSQL();
    }

    // This program, every record in natural order, the deleted one included.
    auto t = db::TableFile::open(db::FileSystem::real(), path);
    EXPECT_EQ(t->header().version, 0x8B);
    const int text = t->header().fieldIndex("TEXT");
    std::string raw;
    // Starts at 1 for block 0, which holds the memo file's own header; the first memo follows at
    // block 1.
    std::uint64_t blocks = 1;
    for (std::uint32_t r = 1; r <= textsIn.size(); ++r) {
        SCOPED_TRACE("record " + std::to_string(r));
        ASSERT_TRUE(t->readRecord(r, raw));
        const std::string stored = t->readBlob(text, raw);
        EXPECT_EQ(printable(stored), printable(cp1252(textsIn[r - 1])));
        // Rounds the text and its 8-byte header up to whole blocks. The long text has 1201 bytes,
        // and (1201 + 8 + 511) / 512 gives 3. The three short ones take one block each and the
        // empty one none, so with block 0 the sum is 7 blocks, or 3584 bytes.
        if (!stored.empty())
            blocks += (stored.size() + 8 + 511) / 512;
    }
    EXPECT_TRUE(t->check().empty());
    t.reset();
    const std::string memoPath =
        db::findCaseInsensitive(db::FileSystem::real(), dir.path(), "ruva_db.dbt");
    const std::string memo = readFile(memoPath);
    // An exact size shows that neither of the two statements left old copies of the memos behind.
    EXPECT_EQ(memo.size(), blocks * 512) << "the memo holds blocks no record points to";
    // Reads the start of block 1, at byte 512, where a dBASE IV block has these four bytes ahead
    // of its length word. In the dBASE III layout the text itself would begin here.
    EXPECT_EQ(printable(memo.substr(512, 4)), printable(std::string("\xff\xff\x08\x00", 4)))
        << "block 1 does not hold a dBASE IV block";
    for (const std::string& f : {path, memoPath}) {
        struct stat st {};
        ASSERT_EQ(::stat(f.c_str(), &st), 0);
        // The mask removes the file type bits, leaving the permissions: read and write for the
        // owner, nothing for group and others.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << f;
    }

    // dbfread returns a dBASE IV memo with the 8 bytes after it (zeros: the rest of the block).
    const QJsonObject doc = parseJson(
        runTool({kPython, scriptPath("read_dbfread.py"), path}, scratch.path()), "read_dbfread.py");
    const QJsonArray live = doc.value(QStringLiteral("records")).toArray();
    ASSERT_EQ(live.size(), 4);
    // The second record is deleted, so the live list skips row 1.
    const std::vector<std::size_t> liveRows = {0, 2, 3, 4};
    for (std::size_t i = 0; i < liveRows.size(); ++i) {
        const QJsonValue f = live.at(qsizetype(i)).toObject().value(QStringLiteral("TEXT"));
        const QString got =
            f.isNull() ? QString() : f.toObject().value(QStringLiteral("text")).toString();
        const QString& want = textsIn[liveRows[i]];
        // As in the test above, the zeros hold because each of these texts leaves at least 8 bytes
        // free in its last block.
        EXPECT_EQ(got, want.isEmpty() ? QString() : want + QString(8, QChar(0)))
            << "dbfread, row " << i;
    }

    // Returns without a skip, so the results for the program and for dbfread still count when the
    // Perl module is absent.
    if (!perlHas("XBase")) {
        std::printf("note: libdbd-xbase-perl is not installed; XBase did not read the table\n");
        return;
    }
    const QJsonObject xb = parseJson(
        runTool({kPerl, scriptPath("read_xbase.pl"), path}, scratch.path()), "read_xbase.pl");
    const QJsonArray recs = xb.value(QStringLiteral("records")).toArray();
    ASSERT_EQ(static_cast<std::size_t>(recs.size()), textsIn.size());
    for (std::size_t i = 0; i < textsIn.size(); ++i) {
        // This list includes the deleted record, so index i goes straight to textsIn[i] without
        // liveRows.
        const QJsonValue v = recs.at(qsizetype(i))
                                 .toObject()
                                 .value(QStringLiteral("values"))
                                 .toObject()
                                 .value(QStringLiteral("TEXT"));
        // The empty text may come back as null, which is taken as no bytes. The others are
        // compared as raw cp1252 bytes, so the lone mark and what follows it must be there.
        const std::string got = v.isNull() ? std::string() : fromHex(v.toString());
        EXPECT_EQ(printable(got), printable(cp1252(textsIn[i]))) << "XBase, record " << i + 1;
    }
}

}  // namespace
