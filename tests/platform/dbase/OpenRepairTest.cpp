// What creating and opening a table does with what it finds beside it: memo and index files
// without their table, indexes that lack tags or were built for another driver, left-overs of a
// killed rebuild; and what the checking tool says about each fault.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <future>
#include <regex>
#include <thread>

#include "platform/core/Error.h"
#include "platform/data/Table.h"
#include "platform/dbase/Dbf.h"
#include "platform/dbase/FileIo.h"
#include "platform/dbase/TableFile.h"
#include "store/EntryTable.h"
#include "support/EntryFixture.h"
#include "support/FaultyFileSystem.h"
#include "support/ForeignWriter.h"
#include "support/FullDisk.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

const char* const kSixTags[] = {"DESCRIPTIO", "KEY1INDEX", "KEY2INDEX",
                                "KEY3INDEX",  "KEY4INDEX", "KEY5INDEX"};

void run(const std::string& dir, const QStringList& sql) {
    data::Query q;
    q.setDirectory(dir);
    q.SQL = sql;
    q.ExecSQL();
}

// A table object on the entry table that knows nothing of its tags: what another tool sees.
std::unique_ptr<data::Table> plainTable(const std::string& dir) {
    auto t = std::make_unique<data::Table>();
    t->setTableName(store::kTableName);
    t->setDirectory(dir);
    t->Open();
    return t;
}

void addEntries(data::Table& t, int n) {
    for (int i = 0; i < n; ++i) {
        t.Insert();
        t.FieldByName(QStringLiteral("Descriptio")).setText(QStringLiteral("entry %1").arg(n - i));
        t.FieldByName(QStringLiteral("Key1")).setText(QStringLiteral("K%1").arg(i % 3));
        t.FieldByName(QStringLiteral("Text")).setText(QStringLiteral("secret %1").arg(i));
        t.Post();
    }
}

std::vector<std::string> tagsOf(const std::string& dir) {
    db::OpenOptions ro;
    ro.readOnly = true;
    auto t = db::TableFile::open(db::FileSystem::real(), dir + "/ruva_db.dbf", ro);
    std::vector<std::string> tags;
    for (int i = 0; i < t->tagCount(); ++i) tags.push_back(t->tagInfo(i).name);
    return tags;
}

void patchByte(const std::string& path, std::size_t off, char value) {
    std::string b = readFile(path);
    b[off] = value;
    writeFile(path, b);
}

// ---- creating a table beside files of its name -------------------------------------------------

struct OrphanCase {
    const char* name;
    std::vector<const char*> files;  // present before the table is created, without it
};
void PrintTo(const OrphanCase& c, std::ostream* os) {
    *os << c.name;
}

class CreatingBesideOrphans : public ::testing::TestWithParam<OrphanCase> {};

TEST_P(CreatingBesideOrphans, KeepsEachUnderANameOfItsOwnAndSaysWhere) {
    TempDir dir;
    std::map<std::string, std::string> before;
    for (const char* f : GetParam().files) {
        before[f] = std::string("what another copy of the table stored in ") + f;
        writeFile(dir.file(f), before[f]);
    }
    data::Query q;
    q.setDirectory(dir.path());
    q.SQL = store::CreateTable();
    q.ExecSQL();
    ASSERT_EQ(q.SetAside().size(), before.size());
    const std::regex kept(R"((RUVA_DB|ruva_db)-orphaned-\d{8}-\d{6}\.(DBT|MDX|dbt|mdx))");
    for (const auto& [from, to] : q.SetAside()) {
        const std::string name = fs::path(from.toStdString()).filename();
        const std::string keptName = fs::path(to.toStdString()).filename();
        EXPECT_TRUE(std::regex_match(keptName, kept)) << keptName;
        EXPECT_EQ(fs::path(to.toStdString()).parent_path(), fs::path(dir.path()));
        EXPECT_EQ(readFile(to.toStdString()), before.at(name)) << name;
    }
    // The rest of the first start makes a whole new table, with nothing of the kept files.
    run(dir.path(), store::CreatePrimary());
    for (int i = 1; i <= 5; ++i) run(dir.path(), store::CreateIndexes(i));
    run(dir.path(), store::CreateSound());
    run(dir.path(), store::CreatePicture());
    auto t = openEntryTable(dir.path());
    EXPECT_EQ(t->RecordCount(), 0);
    EXPECT_EQ(tagsOf(dir.path()).size(), 6u);
    t.reset();
    std::string report;
    EXPECT_EQ(runCheck(dir.path(), &report), 0) << report;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CreatingBesideOrphans,
    ::testing::Values(OrphanCase{"MemoOnly", {"RUVA_DB.DBT"}},
                      OrphanCase{"IndexOnly", {"RUVA_DB.MDX"}},
                      OrphanCase{"MemoAndIndex", {"RUVA_DB.DBT", "RUVA_DB.MDX"}},
                      OrphanCase{"LowerCaseNames", {"ruva_db.dbt", "ruva_db.mdx"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CreatingATable, NeverTakesTheNameOfAFileKeptEarlier) {
    TempDir dir;
    writeFile(dir.file("RUVA_DB.DBT"), "the newest lost memo");
    // Names that a file kept in this second or the next two would get are taken already.
    std::vector<std::string> taken;
    for (int s = 0; s < 3; ++s) {
        std::time_t t = std::time(nullptr) + s;
        std::tm local{};
        localtime_r(&t, &local);
        char when[32];
        std::strftime(when, sizeof when, "%Y%m%d-%H%M%S", &local);
        taken.push_back(dir.file(std::string("RUVA_DB-orphaned-") + when + ".DBT"));
        writeFile(taken.back(), "kept before, second " + std::to_string(s));
    }
    data::Query q;
    q.setDirectory(dir.path());
    q.SQL = store::CreateTable();
    q.ExecSQL();
    ASSERT_EQ(q.SetAside().size(), 1u);
    EXPECT_TRUE(q.SetAside()[0].second.endsWith(QStringLiteral("-2.DBT")))
        << q.SetAside()[0].second.toStdString();
    EXPECT_EQ(readFile(q.SetAside()[0].second.toStdString()), "the newest lost memo");
    for (int s = 0; s < 3; ++s)
        EXPECT_EQ(readFile(taken[s]), "kept before, second " + std::to_string(s));
}

// The files are renamed first; a create that fails after that (a full disk, a crash at any of its
// writes) still says where each of them went, and each is there under that name, byte for byte.
TEST(CreatingATable, ThatFailsAfterKeepingFilesStillSaysWhereEachOneIs) {
    const std::map<std::string, std::string> before = {
        {"RUVA_DB.DBT", "every information text stored so far"}, {"RUVA_DB.MDX", "its index"}};
    auto check = [&](const TempDir& dir, const data::Query& q, const std::string& when) {
        std::map<std::string, std::string> listed;
        for (const auto& [from, to] : q.SetAside())
            listed[fs::path(from.toStdString()).filename()] = to.toStdString();
        for (const auto& [name, bytes] : before) {
            if (fs::exists(dir.file(name))) {
                EXPECT_EQ(readFile(dir.file(name)), bytes) << when << name;
                EXPECT_EQ(listed.count(name), 0u) << when << name;
            } else {
                ASSERT_EQ(listed.count(name), 1u) << when << name << " moved without a word";
                EXPECT_EQ(readFile(listed[name]), bytes) << when << name;
            }
        }
    };
    {
        TempDir dir;
        for (const auto& [name, bytes] : before) writeFile(dir.file(name), bytes);
        FullDisk disk;
        disk.full = true;
        data::Query q;
        q.setDirectory(dir.path());
        q.setFileSystem(&disk);
        q.SQL = store::CreateTable();
        EXPECT_THROW(q.ExecSQL(), plat::IoError);
        EXPECT_EQ(q.SetAside().size(), 2u);
        check(dir, q, "full disk: ");
    }
    bool completed = false;
    for (int failAt = 0; !completed && failAt < 50; ++failAt) {
        TempDir dir;
        for (const auto& [name, bytes] : before) writeFile(dir.file(name), bytes);
        FaultyFileSystem faulty(failAt);
        data::Query q;
        q.setDirectory(dir.path());
        q.setFileSystem(&faulty);
        q.SQL = store::CreateTable();
        try {
            q.ExecSQL();
            completed = true;
        } catch (const plat::Error&) {
        }
        check(dir, q, "failing at step " + std::to_string(failAt) + ": ");
    }
    EXPECT_TRUE(completed);
}

TEST(CreatingATable, ThroughALinkThatLeadsNowhereChangesNothing) {
    TempDir dir;
    ASSERT_EQ(
        ::symlink((dir.path() + "/unmounted/RUVA_DB.DBF").c_str(), dir.file("RUVA_DB.DBF").c_str()),
        0);
    writeFile(dir.file("RUVA_DB.DBT"), "texts of the table the link leads to");
    writeFile(dir.file("RUVA_DB.MDX"), "its index");
    data::Query q;
    q.setDirectory(dir.path());
    q.SQL = store::CreateTable();
    try {
        q.ExecSQL();
        FAIL() << "a table was created through a dangling link";
    } catch (const plat::DatabaseError& e) {
        EXPECT_NE(std::string(e.what()).find("link to a file that does not exist"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_TRUE(q.SetAside().empty());
    EXPECT_EQ(readFile(dir.file("RUVA_DB.DBT")), "texts of the table the link leads to");
    EXPECT_EQ(readFile(dir.file("RUVA_DB.MDX")), "its index");
    EXPECT_TRUE(fs::is_symlink(dir.file("RUVA_DB.DBF")));
    EXPECT_FALSE(fs::exists(dir.path() + "/unmounted"));
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 3);
    // Opening says what is wrong with the name, too.
    data::Table t;
    t.setTableName(store::kTableName);
    t.setDirectory(dir.path());
    try {
        t.Open();
        FAIL() << "opened a dangling link";
    } catch (const plat::Error& e) {
        EXPECT_NE(std::string(e.what()).find("link to a file that does not exist"),
                  std::string::npos)
            << e.what();
    }
}

// ---- tags the index lacks --------------------------------------------------------------------

struct TagCase {
    const char* name;
    int keyIndexes;      // how many of CreateIndexes1..5 ran after CreatePrimary (-1: not even it)
    bool extraTag;       // another tool added a tag of its own
    bool dropIndexFile;  // the index file is gone afterwards
    bool clearFlags;     // the table does not say it has an index (as python3-dbf writes it)
};
void PrintTo(const TagCase& c, std::ostream* os) {
    *os << c.name;
}

class MissingTags : public ::testing::TestWithParam<TagCase> {};

TEST_P(MissingTags, AreAddedAtOpenAsTheStatementsWouldAndOtherTagsStay) {
    const TagCase& c = GetParam();
    TempDir dir;
    run(dir.path(), store::CreateTable());
    if (c.keyIndexes >= 0)
        run(dir.path(), store::CreatePrimary());
    for (int i = 1; i <= c.keyIndexes; ++i) run(dir.path(), store::CreateIndexes(i));
    if (c.extraTag)
        run(dir.path(), {QStringLiteral("CREATE INDEX OTHERKEY ON \"ruva_db.dbf\" (KEY2);")});
    run(dir.path(), store::CreateSound());
    run(dir.path(), store::CreatePicture());
    addEntries(*plainTable(dir.path()), 12);
    if (c.dropIndexFile)
        fs::remove(dir.file("ruva_db.mdx"));
    if (c.clearFlags) {
        std::string b = readFile(dir.file("ruva_db.dbf"));
        b[28] = 0;
        for (std::size_t f = 32; b[f] != 0x0D; f += 32) b[f + 31] = 0;
        writeFile(dir.file("ruva_db.dbf"), b);
    }
    if (c.keyIndexes < 5 || c.dropIndexFile) {
        std::string report;
        EXPECT_EQ(runCheck(dir.path(), &report), 1) << report;
        EXPECT_NE(report.find("the production index lacks the tag KEY5INDEX on KEY5"),
                  std::string::npos)
            << report;
    }

    auto t = openEntryTable(dir.path());
    std::vector<std::string> tags = tagsOf(dir.path());
    for (const char* tag : kSixTags)
        EXPECT_NE(std::find(tags.begin(), tags.end(), tag), tags.end()) << tag;
    EXPECT_EQ(tags.size(), c.extraTag && !c.dropIndexFile ? 7u : 6u);
    // Each tag is in use at once, in the order the statements give.
    for (int i = 1; i <= 5; ++i) {
        t->setIndexName(QStringLiteral("Key%1Index").arg(i));
        t->First();
    }
    t->setIndexName(store::kDescriptionIndex);
    t->First();
    EXPECT_EQ(t->FieldByName(QStringLiteral("Descriptio")).Text(), QStringLiteral("entry 1"));
    EXPECT_TRUE(t->FindKey(QStringLiteral("entry 7")));
    t.reset();
    // The table says it has an index, and which fields it covers, as CREATE INDEX leaves it.
    const std::string b = readFile(dir.file("ruva_db.dbf"));
    EXPECT_EQ(b[28] & 1, 1);
    for (int f = 0; f < 6; ++f) EXPECT_EQ(b[32 + 32 * f + 31], 1) << "field " << f;
    std::string report;
    EXPECT_EQ(runCheck(dir.path(), &report), 0) << report;
}

INSTANTIATE_TEST_SUITE_P(Cases, MissingTags,
                         ::testing::Values(TagCase{"NoIndexStatementRan", -1, false, false, false},
                                           TagCase{"TwoTagsOnly", 1, false, false, false},
                                           TagCase{"FiveTagsAndAForeignOne", 4, true, false, false},
                                           TagCase{"IndexFileGone", 5, false, true, false},
                                           TagCase{"WrittenWithoutIndexByAnotherTool", 5, false,
                                                   true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- indexes of other drivers, left-overs ---------------------------------------------------

std::string makeTableWithEntries(const TempDir& dir) {
    createEntryTable(dir.path());
    addEntries(*openEntryTable(dir.path()), 20);
    return dir.file("ruva_db.mdx");
}

TEST(ForeignIndex, BuiltForADriverOfTheSameOrderIsKept) {
    TempDir dir;
    const std::string mdx = makeTableWithEntries(dir);
    patchByte(mdx, 31, 0x1B);  // DOS code page 437: byte order, like the table's 0x57
    std::string report;
    EXPECT_EQ(runCheck(dir.path(), &report), 0) << report;
    auto t = db::TableFile::open(db::FileSystem::real(), dir.file("ruva_db.dbf"));
    EXPECT_FALSE(t->indexRebuiltAtOpen());
    EXPECT_EQ(t->tagCount(), 6);
    EXPECT_TRUE(t->check().empty());
}

TEST(ForeignIndex, BuiltInAnotherOrderIsNamedAsSuchAndRebuilt) {
    TempDir dir;
    const std::string mdx = makeTableWithEntries(dir);
    patchByte(mdx, 31, 0x58);  // Western European ANSI order: a < A < b
    std::string report;
    EXPECT_EQ(runCheck(dir.path(), &report), 1) << report;
    EXPECT_NE(report.find("was built for language driver 0x58, whose key order differs from the "
                          "table's (language driver 0x57)"),
              std::string::npos)
        << report;
    EXPECT_EQ(report.find("missing"), std::string::npos) << report;
    {
        auto t = db::TableFile::open(db::FileSystem::real(), dir.file("ruva_db.dbf"));
        EXPECT_TRUE(t->indexRebuiltAtOpen());
    }
    EXPECT_EQ(readFile(mdx)[31], 0x57);
    EXPECT_EQ(runCheck(dir.path(), &report), 0) << report;
}

// ---- indexes out of step ---------------------------------------------------------------------

// Another program changed a key behind the index: whichever tag that puts out of step, the open
// finds it and writes the index anew, the tags checked before it and the ones after it too. A
// table that was only touched keeps its index.
struct StepCase {
    const char* name;
    const char* field;  // the field changed behind the index; null: the table only touched
};
void PrintTo(const StepCase& c, std::ostream* os) {
    *os << c.name;
}
class IndexAtOpen : public ::testing::TestWithParam<StepCase> {};

TEST_P(IndexAtOpen, IsRebuiltWholeWhenAnyTagIsOutOfStepAndKeptWhenNone) {
    TempDir dir;
    makeTableWithEntries(dir);
    const std::string dbf = dir.file("ruva_db.dbf");
    if (GetParam().field)
        foreignChange(dbf, 7, GetParam().field, "ZZ CHANGED ELSEWHERE");
    else
        foreignTouch(dbf);
    const std::string before = readFile(dir.file("ruva_db.mdx"));
    std::string report;
    EXPECT_EQ(runCheck(dir.path(), &report), GetParam().field ? 1 : 0) << report;
    {
        auto t = db::TableFile::open(db::FileSystem::real(), dbf);
        EXPECT_EQ(t->indexRebuiltAtOpen(), GetParam().field != nullptr);
        EXPECT_TRUE(t->check().empty());
    }
    if (!GetParam().field) {
        EXPECT_EQ(readFile(dir.file("ruva_db.mdx")).substr(128), before.substr(128))
            << "an index in step was written beyond its note";
    }
    EXPECT_EQ(runCheck(dir.path(), &report), 0) << report;
}

INSTANTIATE_TEST_SUITE_P(Cases, IndexAtOpen,
                         ::testing::Values(StepCase{"FirstTag", "DESCRIPTIO"},
                                           StepCase{"MiddleTag", "KEY3"},
                                           StepCase{"LastTag", "KEY5"}, StepCase{"NoTag", nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LeftOver, AKilledRebuildsFileGoesAtTheNextOpenThatMayWrite) {
    TempDir dir;
    makeTableWithEntries(dir);
    const std::string tmp = dir.file("ruva_db.mdx.tmp");
    writeFile(tmp, std::string(50000, 'k'));
    std::string report;
    runCheck(dir.path(), &report);  // a checking tool writes nothing
    EXPECT_TRUE(fs::exists(tmp));
    auto t = openEntryTable(dir.path());
    EXPECT_FALSE(fs::exists(tmp));
    EXPECT_EQ(t->RecordCount(), 20);
}

// ---- faults the checking tool names ---------------------------------------------------------

TEST(CheckingTool, NamesAnIndexOutOfStepAfterTheTableWasOverwrittenInPlace) {
    TempDir dir, other;
    makeTableWithEntries(dir);
    createEntryTable(other.path());
    {
        auto t = openEntryTable(other.path());
        for (const char* d : {"zz other", "aa other", "mm other"})
            addEntry(*t, {QString::fromLatin1(d),
                          {},
                          {},
                          {},
                          {},
                          {},
                          QStringLiteral("a much longer text than any of the first table's, "
                                         "reaching further into its memo file")});
        for (int i = 0; i < 30; ++i) addEntry(*t, {QStringLiteral("x%1").arg(i)});
    }
    // Another table copied over this one's file, keeping the file (as cp does).
    const std::string bytes = readFile(other.file("ruva_db.dbf"));
    {
        FILE* f = std::fopen(dir.file("ruva_db.dbf").c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    std::string report;
    EXPECT_EQ(runCheck(dir.path(), &report), 1) << report;
    EXPECT_NE(report.find("FAULT: the index does not match the records"), std::string::npos)
        << report;
}

TEST(CheckingTool, NamesABlobPointerPastTheMemoFilesEnd) {
    TempDir dir;
    makeTableWithEntries(dir);
    // Record 3's text points far past the end of the memo file.
    std::string b = readFile(dir.file("ruva_db.dbf"));
    const std::size_t headerLength = std::uint8_t(b[8]) | (std::uint8_t(b[9]) << 8);
    const std::size_t recordLength = std::uint8_t(b[10]) | (std::uint8_t(b[11]) << 8);
    const std::size_t textOffset = 1 + 40 + 5 * 20;
    b.replace(headerLength + 2 * recordLength + textOffset, 10, "    999999");
    writeFile(dir.file("ruva_db.dbf"), b);
    std::string report;
    EXPECT_EQ(runCheck(dir.path(), &report), 1) << report;
    EXPECT_NE(report.find("record 3 field TEXT"), std::string::npos) << report;
    EXPECT_NE(report.find("lies past the end of the file"), std::string::npos) << report;
}

TEST(CheckingTool, WaitsForAWriteInFlightInsteadOfCallingItDamage) {
    TempDir dir;
    makeTableWithEntries(dir);
    const std::string whole = readFile(dir.file("ruva_db.dbf"));
    // Another program holds the write lock while its write is half done: a description is
    // changed in place and the index does not have it yet.
    const int fd = ::open(dir.file("ruva_db.dbf").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(db::kHeaderLockOffset);
    fl.l_len = 1;
    ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &fl), 0);
    std::string b = whole;
    const std::size_t headerLength = std::uint8_t(b[8]) | (std::uint8_t(b[9]) << 8);
    b.replace(headerLength + 1, 8, "zzz     ");
    writeFile(dir.file("ruva_db.dbf"), b);
    std::string report;
    auto checked = std::async(std::launch::async, [&] { return runCheck(dir.path(), &report); });
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    // The write ends as the writer meant it (here: back as it was), and the lock is let go.
    writeFile(dir.file("ruva_db.dbf"), whole);
    fl.l_type = F_UNLCK;
    ::fcntl(fd, F_OFD_SETLK, &fl);
    ::close(fd);
    EXPECT_EQ(checked.get(), 0) << report;
    EXPECT_NE(report.find("consistent"), std::string::npos) << report;
}

// ---- an index the disk cannot take ----------------------------------------------------------

struct UnwritableCase {
    const char* name;
    void (*damage)(const TempDir&);  // leaves the index in need of work at the next open
    bool full;                       // the disk is full (else: the table may only be read)
    const char* because;
    const char* onlyFile = nullptr;  // only the file of this ending may only be read
};
void PrintTo(const UnwritableCase& c, std::ostream* os) {
    *os << c.name;
}

void nothingDamaged(const TempDir&) {}
void indexGone(const TempDir& dir) {
    fs::remove(dir.file("ruva_db.mdx"));
}
void keyChangedByAnotherTool(const TempDir& dir) {
    // Record 5's description rewritten in place, without the index: "entry 16" becomes "zzz".
    std::string b = readFile(dir.file("ruva_db.dbf"));
    const std::size_t headerLength = std::uint8_t(b[8]) | (std::uint8_t(b[9]) << 8);
    const std::size_t recordLength = std::uint8_t(b[10]) | (std::uint8_t(b[11]) << 8);
    b.replace(headerLength + 4 * recordLength + 1, 8, "zzz     ");
    writeFile(dir.file("ruva_db.dbf"), b);
}
void tagsMissing(const TempDir& dir) {
    // Only two of the six tags, as a first start on a nearly full disk leaves it.
    fs::remove(dir.file("ruva_db.mdx"));
    std::string b = readFile(dir.file("ruva_db.dbf"));
    b[28] = 0;
    writeFile(dir.file("ruva_db.dbf"), b);
    run(dir.path(), store::CreatePrimary());
    run(dir.path(), store::CreateIndexes(1));
}

class UnwritableIndex : public ::testing::TestWithParam<UnwritableCase> {};

TEST_P(UnwritableIndex, IsBuiltInMemoryTheTableOpensReadOnlyAndTheNextOpenWithSpaceRebuildsIt) {
    const UnwritableCase& c = GetParam();
    TempDir dir;
    makeTableWithEntries(dir);
    c.damage(dir);
    const std::string indexBefore =
        fs::exists(dir.file("ruva_db.mdx")) ? readFile(dir.file("ruva_db.mdx")) : std::string();
    const std::string tableBefore = readFile(dir.file("ruva_db.dbf"));
    FullDisk disk;
    disk.full = c.full;
    disk.readOnly = !c.full && !c.onlyFile;
    if (c.onlyFile)
        disk.readOnlyEndings = {c.onlyFile};
    {
        data::Table t;
        store::configureEntryTable(t);
        t.setDirectory(dir.path());
        t.setFileSystem(&disk);
        t.Open();
        EXPECT_FALSE(t.CanModify());
        EXPECT_NE(t.readOnlyReason().toStdString().find(c.because), std::string::npos)
            << t.readOnlyReason().toStdString();
        EXPECT_EQ(t.RecordCount(), 20);
        // Every tag the program uses answers, from the records as they are now.
        for (int i = 1; i <= 5; ++i) t.setIndexName(QStringLiteral("Key%1Index").arg(i));
        t.setIndexName(store::kDescriptionIndex);
        t.First();
        EXPECT_EQ(t.FieldByName(QStringLiteral("Descriptio")).Text(), QStringLiteral("entry 1"));
        EXPECT_TRUE(t.FindKey(QStringLiteral("entry 7")));
        EXPECT_EQ(t.FieldByName(QStringLiteral("Text")).Text(), QStringLiteral("secret 13"));
        t.Last();
        const QString last = t.FieldByName(QStringLiteral("Descriptio")).Text();
        EXPECT_EQ(last, c.damage == keyChangedByAnotherTool ? QStringLiteral("zzz")
                                                            : QStringLiteral("entry 9"));
        EXPECT_THROW(t.Edit(), plat::DatabaseError);
    }
    // Nothing on the disk changed, and nothing was left behind.
    EXPECT_TRUE(readFile(dir.file("ruva_db.dbf")) == tableBefore);
    EXPECT_TRUE((fs::exists(dir.file("ruva_db.mdx")) ? readFile(dir.file("ruva_db.mdx")) : "") ==
                indexBefore);
    EXPECT_FALSE(fs::exists(dir.file("ruva_db.mdx.tmp")));
    // With space (or write access) again, the next open rebuilds the index on the disk.
    {
        auto t = openEntryTable(dir.path());
        EXPECT_TRUE(t->CanModify());
        t->setIndexName(store::kDescriptionIndex);
        EXPECT_TRUE(t->FindKey(QStringLiteral("entry 7")));
    }
    std::string report;
    EXPECT_EQ(runCheck(dir.path(), &report), 0) << report;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnwritableIndex,
    ::testing::Values(
        UnwritableCase{"FullDiskIndexGone", indexGone, true,
                       "is open read-only: changes cannot be stored until space is freed. Its "
                       "disk needs about 1 MB free to rebuild its index"},
        UnwritableCase{"FullDiskIndexOutOfStep", keyChangedByAnotherTool, true,
                       "needs about 1 MB free to rebuild its index"},
        UnwritableCase{"FullDiskTagsMissing", tagsMissing, true,
                       "needs about 1 MB free to rebuild its index"},
        UnwritableCase{"ReadOnlyIndexOutOfStep", keyChangedByAnotherTool, false, "is read-only"},
        UnwritableCase{"ReadOnlyIndexGone", indexGone, false, "is read-only"},
        // The table file may be written, but its memo or its index may only be read: nothing
        // is written, since no change could be stored whole.
        UnwritableCase{"OnlyTheMemoFileReadOnly", nothingDamaged, false,
                       "is read-only: its memo file", ".dbt"},
        UnwritableCase{"OnlyTheIndexFileReadOnly", nothingDamaged, false, "is read-only: its index",
                       ".mdx"},
        UnwritableCase{"OnlyTheIndexFileReadOnlyAndOutOfStep", keyChangedByAnotherTool, false,
                       "ruva_db.mdx may only be read", ".mdx"},
        UnwritableCase{"OnlyTheIndexFileReadOnlyAndTagsMissing", tagsMissing, false,
                       "ruva_db.mdx may only be read", ".mdx"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
