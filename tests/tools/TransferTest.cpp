// ruva-check --export and --import: a table exported and imported into an empty one comes back
// byte for byte; a KeePassXC export comes in through the window's Save rules; a bad file is
// refused naming line and column, with nothing imported; a killed import leaves none or all.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "ToolFixture.h"
#include "platform/core/CodePage.h"
#include "platform/core/ListOrder.h"
#include "store/EntryTable.h"

using namespace testing_support;

namespace {

// Drives --export and --import of the built tool on real tables. fill writes test entries into a
// new table, the tool moves entries through a CSV or JSON file, and storedEntries or the raw files
// show what arrived. Refusals of bad files are checked by comparing table and memo byte for byte
// with copies taken before. The kill test first times one whole import and then spreads SIGKILLs
// over that time; there the table must be reopened before the entries are counted, because opening
// settles what the kill left.
std::string everyByte(int rounds) {
    std::string b;
    // 7 is odd, so i * 7 modulo 256 takes every byte value once per round, and r shifts the start:
    // round 0 begins 0, 7, 14 and round 1 begins 1, 8, 15. Three rounds make 768 bytes.
    for (int r = 0; r < rounds; ++r)
        for (int i = 0; i < 256; ++i) b.push_back(static_cast<char>((i * 7 + r) & 0xFF));
    return b;
}

// An empty sound or picture means the entry gets none, as fill leaves the field untouched.
struct Case {
    const char* name;
    EntryValues values;
    std::string sound, picture;
};

QString oneMegabyte() {
    QString s;
    // The limit counts characters. Whole lines of 25 are added, so the loop ends after 41,944
    // lines at 1,048,600, slightly over 1 << 20 = 1,048,576.
    s.reserve(1 << 20);
    while (s.size() < (1 << 20)) s += QStringLiteral("line of a long text, \u00e9\u20ac\r\n");
    return s;
}

// Other tests pick elements 0 and 2 by position, and the round trip expects the words "exported 8
// entries", so adding or moving a case affects them too. The two entries called "lines" differ in
// Key1, which is how the JSON check tells them apart. One sound contains a zero byte, so its
// length is passed explicitly; without it the string would end there.
std::vector<Case> cases() {
    return {
        {"commas and quotes",
         {QStringLiteral("a, \"quoted\" one"),
          QStringLiteral("K,1"),
          QStringLiteral("\"Q\""),
          {},
          {},
          {},
          QStringLiteral("one, two, \"three\"")}},
        {"line breaks",
         {QStringLiteral("lines"),
          {},
          {},
          {},
          {},
          {},
          QStringLiteral("first\r\nsecond\r\n\r\nlast\nlone LF\rlone CR")}},
        {"accents",
         {QStringLiteral("Caf\u00e9 M\u00fcller \u2013 5 \u20ac"),
          QStringLiteral("CAF\u00e9"),
          QStringLiteral("\u00e0 LA"),
          {},
          {},
          QStringLiteral("\u00bd"),
          QStringLiteral("Gr\u00fc\u00dfe \u2018quoted\u2019 \u00ff\u0152")}},
        {"empty text", {QStringLiteral("nothing in it"), QStringLiteral("EMPTY")}},
        {"1 MB text", {QStringLiteral("big"), {}, {}, {}, {}, {}, oneMegabyte()}},
        {"every byte value in the blobs",
         {QStringLiteral("blobs"), {}, {}, {}, {}, {}, QStringLiteral("with attachments")},
         everyByte(3),
         std::string("BM") + everyByte(2)},
        {"a sound alone",
         {QStringLiteral("Zz last"), {}, {}, {}, {}, {}, {}},
         std::string("\x1a\x1a\0x", 4),
         {}},
        {"the same description twice", {QStringLiteral("lines"), QStringLiteral("SECOND")}},
    };
}

void fill(const std::string& dir, const std::vector<Case>& all) {
    createEntryTable(dir);
    auto t = openEntryTable(dir);
    for (const Case& c : all) {
        addEntry(*t, c.values);
        // Attachments are set in a second step, on the record addEntry has just stored; an entry
        // without any is not edited again.
        if (!c.sound.empty() || !c.picture.empty()) {
            t->Edit();
            if (!c.sound.empty())
                t->FieldByName(QStringLiteral("Sound")).setBlob(c.sound);
            if (!c.picture.empty())
                t->FieldByName(QStringLiteral("Picture")).setBlob(c.picture);
            t->Post();
        }
    }
}

unsigned modeOf(const std::string& path) {
    // Zeroed first, so a missing file yields mode 0 and fails the comparison with 0600.
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

TEST(ExportImport, ARoundTripGivesBackEveryEntryExactly) {
    TempDir from, to, out;
    fill(from.path(), cases());
    const std::vector<StoredEntry> stored = storedEntries(from.path());
    ASSERT_EQ(stored.size(), cases().size());

    const std::string csv = out.file("entries.csv");
    ToolResult r = runTool({"--export", csv, from.path()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("exported 8 entries"), std::string::npos) << r.out;
    EXPECT_EQ(modeOf(csv), 0600u);

    createEntryTable(to.path());
    r = runTool({"--import", csv, to.path()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("exists; stored as"), std::string::npos)
        << "nothing is renamed into an empty table: " << r.out;
    // Entries with equal descriptions are compared in record order, so this also requires the
    // import to keep the order of the two "lines" entries.
    EXPECT_EQ(storedEntries(to.path()), stored);
    std::string report;
    EXPECT_EQ(runCheck(to.path(), &report), 0) << report;

    // The same as JSON, in the description list's order.
    const std::string json = out.file("entries.json");
    r = runTool({"--export", json, from.path(), "--export-format", "json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const QJsonArray arr =
        QJsonDocument::fromJson(QByteArray::fromStdString(readFile(json))).array();
    ASSERT_EQ(static_cast<std::size_t>(arr.size()), stored.size());
    const plat::CodePage& cp = plat::CodePage::cp1252();
    std::vector<QString> order;
    for (qsizetype i = 0; i < arr.size(); ++i) {
        const QJsonObject o = arr.at(i).toObject();
        order.push_back(o.value(QStringLiteral("Description")).toString());
        // Looked up by description and Key1 rather than by position, because the two sides are
        // ordered by different comparisons: compareKeys in storedEntries, while listLess is
        // expected of the export. For "lines", Key1 is empty in one entry and SECOND in the other.
        auto match = std::find_if(stored.begin(), stored.end(), [&](const StoredEntry& e) {
            return cp.decode(e.description) == order.back() &&
                   cp.decode(e.keys[0]) == o.value(QStringLiteral("Key1")).toString();
        });
        ASSERT_NE(match, stored.end()) << order.back().toStdString();
        EXPECT_EQ(o.value(QStringLiteral("Text")).toString(), cp.decode(match->text));
        EXPECT_EQ(QByteArray::fromBase64(o.value(QStringLiteral("Sound")).toString().toLatin1())
                      .toStdString(),
                  match->sound);
        EXPECT_EQ(QByteArray::fromBase64(o.value(QStringLiteral("Picture")).toString().toLatin1())
                      .toStdString(),
                  match->picture);
    }
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end(), plat::listLess));
}

TEST(ExportImport, AnExistingFileIsReplacedOnlyWithForce) {
    TempDir from, out;
    fill(from.path(), {cases()[0]});
    const std::string file = out.file("kept.csv");
    writeFile(file, "someone else's file");
    ToolResult r = runTool({"--export", file, from.path()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("the file exists"), std::string::npos) << r.err;
    EXPECT_EQ(readFile(file), "someone else's file");
    r = runTool({"--export", file, from.path(), "--force"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(readFile(file).find("Description"), std::string::npos);
    EXPECT_EQ(modeOf(file), 0600u);

    // Forced over something no file can replace: refused, and no copy of the entries is left.
    const std::string folder = out.file("a folder");
    std::filesystem::create_directory(folder);
    r = runTool({"--export", folder, from.path(), "--force"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("a folder"), std::string::npos) << r.err;
    // Listing the whole directory finds a temporary file under whatever name; sorting is needed
    // because directory iteration has no fixed order.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(out.path()))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a folder", "kept.csv"}));
}

TEST(ExportImport, AKeePassXCExportComesInThroughTheSaveRules) {
    TempDir dir, out;
    fill(dir.path(), {{"stored", {QStringLiteral("Mail")}}});
    const std::string file = out.file("keepassxc.csv");
    writeFile(
        file,
        "\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\",\"TOTP\",\"Icon\","
        "\"Last Modified\",\"Created\"\n"
        "\"Root/Internet/email\",\"Mail\",\"anna\",\"s3cr\"\"et,\",\"https://mail.example.org/"
        "login\",\"first note\nsecond note\",\"\",\"0\",\"2024-01-01T00:00:00Z\","
        "\"2024-01-01T00:00:00Z\"\n"
        "\"Root\",\"Mail\",\"bob\",\"pw\",\"\",\"\",\"\",\"0\",\"\",\"\"\n"
        "\"Root/Banking\",\"A title that is much longer than forty characters\",\"\",\"1234\","
        "\"bank.example\",\"\",\"\",\"0\",\"\",\"\"\n");
    const ToolResult r = runTool({"--import", file, dir.path()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("line 2: \"Mail\" exists; stored as \"Mail (2)\""), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("line 4: \"Mail\" exists; stored as \"Mail (3)\""), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("imported 3 entries"), std::string::npos) << r.out;

    // Fields not passed stay empty, so the comparison also demands that the import leaves Key3 to
    // Key5, sound and picture empty.
    auto entry = [](const char* d, const char* k1, const char* k2, const char* text) {
        StoredEntry e;
        e.description = d;
        e.keys[0] = k1;
        e.keys[1] = k2;
        e.text = text;
        return e;
    };
    // In description order, as storedEntries returns them. The long title is cut to 40 characters.
    // Key1 is the last part of the group in capitals, so Root/Internet/email gives EMAIL, and Key2
    // is the host of the URL, with or without a scheme. Empty columns add no line to the text:
    // bob's has neither URL nor Notes. The line break within the notes becomes CR LF.
    const std::vector<StoredEntry> want = {
        entry("A title that is much longer than forty c", "BANKING", "BANK.EXAMPLE",
              "Password: 1234\r\nURL: bank.example"),
        entry("Mail", "", "", ""),
        entry("Mail (2)", "EMAIL", "MAIL.EXAMPLE.ORG",
              "Username: anna\r\nPassword: s3cr\"et,\r\nURL: https://mail.example.org/login\r\n"
              "Notes: first note\r\nsecond note"),
        entry("Mail (3)", "ROOT", "", "Username: bob\r\nPassword: pw"),
    };
    std::vector<StoredEntry> got = storedEntries(dir.path());
    got[1].keys[0].clear();  // the entry stored before, with its own key word
    EXPECT_EQ(got, want);
    std::string report;
    EXPECT_EQ(runCheck(dir.path(), &report), 0) << report;
}

struct BadFile {
    const char* name;
    std::string csv;
    std::string message;  // a part of what the tool says
};

TEST(ExportImport, ABadFileIsRefusedNamingWhereAndNothingIsImported) {
    const std::string header =
        "\"Description\",\"Key1\",\"Key2\",\"Key3\",\"Key4\",\"Key5\",\"Text\"\r\n";
    const std::vector<BadFile> bad = {
        {"a character the code page lacks",
         header + "\"fine\",\"\",\"\",\"\",\"\",\"\",\"ok\"\r\n" +
             "\"second\",\"\",\"\",\"\",\"\",\"\",\"Greek \xce\xa9 omega\"\r\n",
         "line 3, column 7 (Text): the character \"\xce\xa9\" (U+03A9) has no place in the "
         "table's code page 1252; nothing was imported"},
        {"a quoted field cut short",
         header + "\"fine\",\"\",\"\",\"\",\"\",\"\",\"ok\"\r\n" +
             "\"cut\",\"\",\"\",\"\",\"\",\"\",\"the text\r\nends",
         "line 3, column 7: the quoted field that begins there has no closing quote"},
        {"columns of nobody", "\"Name\",\"Value\"\r\n\"a\",\"b\"\r\n",
         "its first line names neither"},
        {"a sound that is not base64", "\"Description\",\"Sound\"\r\n\"x\",\"@@@\"\r\n",
         "line 2, column 2 (Sound): not base64; nothing was imported"},
        {"a file saved in another encoding than UTF-8",
         header + "\"fine\",\"\",\"\",\"\",\"\",\"\",\"ok\"\r\n" +
             "\"Caf\xe9\",\"\",\"\",\"\",\"\",\"\",\"x\"\r\n",
         "line 3, column 1 (Description): the byte 0xE9 is not UTF-8; save the file as UTF-8"},
        {"a character beyond the first 65536",
         "\"Description\",\"Key1\"\r\n\"smile \xf0\x9f\x98\x80\",\"k\"\r\n",
         "line 2, column 1 (Description): the character \"\xf0\x9f\x98\x80\" (U+1F600) has no "
         "place"},
        {"a record ended by a lone CR", "\"Description\",\"Text\"\r\n\"a\",\"b\"\r\"c\",\"d\"\r\n",
         "line 2, column 2: text follows the closing quote of a field"},
    };
    for (const BadFile& b : bad) {
        SCOPED_TRACE(b.name);
        TempDir dir, out;
        fill(dir.path(), {cases()[0]});
        // Raw bytes are compared rather than entries, so a record added and then marked deleted
        // would show up too.
        const std::string table = readFile(dir.file("ruva_db.dbf"));
        const std::string memo = readFile(dir.file("ruva_db.dbt"));
        const std::string file = out.file("bad.csv");
        writeFile(file, b.csv);
        const ToolResult r = runTool({"--import", file, dir.path()});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(b.message), std::string::npos) << r.err;
        EXPECT_EQ(readFile(dir.file("ruva_db.dbf")), table);
        EXPECT_EQ(readFile(dir.file("ruva_db.dbt")), memo);
    }
}

TEST(ExportImport, AnImportIsRefusedWhileAnotherProgramHasTheTable) {
    TempDir dir, out;
    fill(dir.path(), {cases()[0]});
    const std::string file = out.file("one.csv");
    writeFile(file, "\"Description\"\r\n\"new one\"\r\n");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        auto t = openEntryTable(dir.path());
        ::write(ready[1], "x", 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    const ToolResult r = runTool({"--import", file, dir.path()});
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Cannot import into table"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("another program is using it"), std::string::npos) << r.err;
    EXPECT_EQ(storedEntries(dir.path()).size(), 1u);
}

// The tool killed at moments spread over an import of 100,000 entries: afterwards the table
// holds the entries of before and either none or all of the file's, and checks consistent.
TEST(ExportImport, AKilledImportLeavesNoneOrAllOfTheEntries) {
    TempDir base, out;
    fill(base.path(), {cases()[0], cases()[2]});
    const std::string file = out.file("many.csv");
    {
        std::string csv = "\"Description\",\"Key1\",\"Text\"\r\n";
        for (int i = 0; i < 100000; ++i)
            csv += "\"imported " + std::to_string(i) + "\",\"k" + std::to_string(i % 97) +
                   "\",\"text of entry " + std::to_string(i) + "\"\r\n";
        writeFile(file, csv);
    }
    auto copyBase = [&](const std::string& dir) {
        for (const char* f : {"ruva_db.dbf", "ruva_db.dbt", "ruva_db.mdx"})
            writeFile(dir + "/" + f, readFile(base.file(f)));
    };
    // Returns true when the tool exited by itself, whatever its status, and false when the signal
    // ended it. With a delay of 0 the loop is skipped and the kill follows the fork at once.
    auto runKilledAfter = [&](const std::string& dir, std::chrono::microseconds delay) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execl(RUVA_CHECK_EXE, RUVA_CHECK_EXE, "--import", file.c_str(), dir.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int st = 0;
        const auto until = std::chrono::steady_clock::now() + delay;
        while (std::chrono::steady_clock::now() < until) {
            // waitpid reaps the child here, so the function has to return: the pid is no longer
            // the child's to signal or wait for.
            if (::waitpid(pid, &st, WNOHANG) == pid)
                return WIFEXITED(st);  // it finished before the kill
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &st, 0);
        // The tool may have finished between the last poll and the kill. The signal then does
        // nothing and the status shows a normal exit, so the answer is still right.
        return WIFEXITED(st);
    };
    // How long a whole import takes here, to spread the kills over it.
    const auto start = std::chrono::steady_clock::now();
    {
        TempDir dir;
        copyBase(dir.path());
        // This run has 60 seconds to finish. The measured time includes copying the files and
        // counting the entries, so whole is somewhat longer than the import alone.
        ASSERT_TRUE(runKilledAfter(dir.path(), std::chrono::seconds(60)));
        ASSERT_EQ(storedEntries(dir.path()).size(), 100002u);
    }
    const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
    // The kills are spread over the calibrated time; on a loaded machine an import can take
    // longer than that, so rounds past it wait longer until one import has finished.
    int none = 0, all = 0;
    for (int round = 0; round < 12 || (all == 0 && round < 16); ++round) {
        TempDir dir;
        copyBase(dir.path());
        // Rounds 0 to 11 wait 0 to 1.1 times whole, round 5 for instance half of it. Rounds 12 to
        // 15 run while no import has gone through, and wait 4, 8, 16 and 32 times whole.
        const auto delay = round < 12 ? whole * round / 10 : whole * (1 << (round - 10));
        const bool finished = runKilledAfter(dir.path(), delay);
        auto t = openEntryTable(dir.path());  // finishes or drops what the kill left
        t.reset();
        const std::size_t n = storedEntries(dir.path()).size();
        EXPECT_TRUE(n == 2 || n == 100002) << "round " << round << ": " << n << " entries";
        // A killed run may hold all the entries as well, if the kill came after the import took
        // effect; a finished one has no such choice.
        if (finished) {
            EXPECT_EQ(n, 100002u);
        }
        (n == 2 ? none : all)++;
        std::string report;
        EXPECT_EQ(runCheck(dir.path(), &report), 0) << "round " << round << "\n" << report;
        for (const char* left :
             {"ruva_db.dbf.new", "ruva_db.dbt.new", "ruva_db.mdx.new", "ruva_db.dbf.swap"})
            EXPECT_FALSE(std::filesystem::exists(dir.file(left))) << left;
    }
    // Both outcomes must have occurred; otherwise the kills fell on one side of the decisive
    // moment and prove little.
    EXPECT_GT(none, 0);
    EXPECT_GT(all, 0);
}

}  // namespace
