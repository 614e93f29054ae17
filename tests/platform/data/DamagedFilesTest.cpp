// Damaged table, memo and index files: each gives a clear error or an index rebuild, and the
// table file itself is never written.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>

#include "platform/core/Error.h"
#include "platform/data/Table.h"
#include "store/EntryTable.h"
#include "support/EntryFixture.h"

using namespace testing_support;

namespace {

// One row of the damage list. The test reads the message columns as a sequence: a set openError
// ends the case at the open, and readError and checkFault count only for a table that opens. A
// null column claims the absence of that failure, so a row with nulls throughout demands that the
// damage be repaired or harmless.
struct Damage {
    const char* name;
    std::function<void(const std::string& dir)> harm;
    const char* openError;  // the open fails with a message holding this; nullptr: it opens
    const char* readError;  // reading every field of every entry fails with this; nullptr: fine
    const char* checkFault = nullptr;  // the check reports a fault holding this as well
};
// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Damage. Without it a failure would print the struct as raw bytes.
void PrintTo(const Damage& d, std::ostream* os) {
    *os << d.name;
}

std::string dbfPath(const std::string& dir) {
    return dir + "/ruva_db.dbf";
}

// Overwrites in place: as many bytes go out as come in, so the file keeps its size and later
// offsets still hold. Near the end of the file fewer bytes would be replaced and the file would
// grow; an offset past the end throws std::out_of_range.
void patch(const std::string& path, std::size_t off, const std::string& bytes) {
    std::string s = readFile(path);
    s.replace(off, bytes.size(), bytes);
    writeFile(path, s);
}

// The size must lie below the present one, since resize_file would otherwise extend the file with
// zeros instead of cutting it.
void cut(const std::string& path, std::size_t size) {
    std::filesystem::resize_file(path, size);
}

// Record r (1-based) starts here in the entry table; DESCRIPTIO is at +1, TEXT at +141.
std::size_t rec(int r) {
    // The header takes 32 bytes, nine field descriptors of 32 bytes and one closing byte: 32 + 288
    // + 1 = 321. So rec(4) is 321 + 3 * 171 = 834. The result is the deletion flag, which is why
    // the first field begins one byte later. An r below 1 would wrap around, the type being
    // unsigned.
    return 321 + 171 * static_cast<std::size_t>(r - 1);
}

class DamagedFiles : public ::testing::TestWithParam<Damage> {};

// Builds an intact table, closes it, damages the files and then opens, reads and checks them in
// turn. A case that fails at the open skips the reading and the check, but still has its table
// bytes compared at the end.
TEST_P(DamagedFiles, ClearErrorOrRebuildAndTheTableIsNotWritten) {
    const Damage& d = GetParam();
    TempDir dir;
    createEntryTable(dir.path());
    {
        // The inner scope closes the table before the harm is done, so the damage falls on
        // finished files and the later open starts from disk. Entry 00 becomes record 1, entry 29
        // record 30.
        auto t = openEntryTable(dir.path());
        for (int i = 0; i < 30; ++i)
            addEntry(*t, {QStringLiteral("entry %1").arg(i, 2, 10, QLatin1Char('0')),
                          QStringLiteral("k"),
                          {},
                          {},
                          {},
                          {},
                          QStringLiteral("text %1").arg(i)});
    }
    d.harm(dir.path());
    // Taken after the harm, because several cases damage the table file itself; what counts is
    // that opening, reading and checking add no change of their own.
    const std::string before = readFile(dbfPath(dir.path()));
    std::unique_ptr<data::Table> t;
    try {
        t = openEntryTable(dir.path());
        EXPECT_EQ(d.openError, nullptr) << "opened although damaged";
    } catch (const plat::Error& e) {
        // An ASSERT, since an unexpected error leaves no message to search for: the next line
        // would build a string from a null pointer.
        ASSERT_NE(d.openError, nullptr) << e.what();
        EXPECT_NE(std::string(e.what()).find(d.openError), std::string::npos) << e.what();
    }
    if (t) {
        std::string readFailure;
        try {
            t->setIndexName(store::kDescriptionIndex);
            // Each field is read so that a bad memo reference in a single record is met too. The
            // first error leaves the loop and skips the key search below it.
            for (t->First(); !t->Eof(); t->Next())
                for (int f = 0; f < t->FieldCount(); ++f) t->fieldAt(f).Text();
            // Reading in index order would not show that a search works, so one key from the
            // middle is looked up as well. No row of the list alters entry 17.
            EXPECT_TRUE(t->FindKey(QStringLiteral("entry 17")));
        } catch (const plat::Error& e) {
            readFailure = e.what();
        }
        if (d.readError)
            EXPECT_NE(readFailure.find(d.readError), std::string::npos) << readFailure;
        else
            EXPECT_EQ(readFailure, "");
        // Closes the table before the check and the final comparison, so both also cover whatever
        // closing writes.
        t.reset();
        std::string report;
        int rc = runCheck(dir.path(), &report);
        // The check must pass exactly when neither fault column is set. A missing memo file shows
        // why there are two: its fields read without error, yet the check has to report it.
        EXPECT_EQ(rc == 0, d.readError == nullptr && d.checkFault == nullptr) << report;
        if (d.checkFault) {
            EXPECT_NE(report.find(d.checkFault), std::string::npos) << report;
        }
    }
    EXPECT_EQ(readFile(dbfPath(dir.path())), before) << "the table file was written";
}

// The harms work on byte offsets of the layout that createEntryTable and the 30 entries produce. A
// change to the fields, their widths or the number of entries shifts these offsets and the
// expected messages with them.
const Damage kDamages[] = {
    {"TruncatedHeader", [](const std::string& d) { cut(dbfPath(d), 20); }, "too short", nullptr},
    {"HeaderCutInFields", [](const std::string& d) { cut(dbfPath(d), 200); }, "header length",
     nullptr},
    {"WrongRecordLength",
     [](const std::string& d) { patch(dbfPath(d), 10, std::string("\xAC\x00", 2)); },
     "record length", nullptr},
    {"RecordsCutOff", [](const std::string& d) { cut(dbfPath(d), rec(20) + 50); },
     "should hold 30 records", nullptr},
    {"UnknownFieldType", [](const std::string& d) { patch(dbfPath(d), 32 + 32 * 2 + 11, "Y"); },
     "field KEY2 has the unknown type 'Y'", nullptr},
    {"DBase7Table", [](const std::string& d) { patch(dbfPath(d), 0, "\x8C"); }, "dBASE 7", nullptr},
    {"MemoMissing", [](const std::string& d) { std::filesystem::remove(d + "/ruva_db.dbt"); },
     nullptr, nullptr, "ruva_db.dbt is missing"},
    {"MemoPointerPastTheEnd",
     [](const std::string& d) { patch(dbfPath(d), rec(5) + 141, "     99999"); }, nullptr,
     "lies past the end"},
    {"MemoLengthPastTheEnd",
     [](const std::string& d) {
         // The length is stored low byte first, so FF FF 00 00 claims 65535 bytes, far more than
         // the short texts take up. The explicit count of 4 is needed because a plain literal
         // would end at its first zero byte.
         patch(d + "/ruva_db.dbt", 512 * 3 + 4, std::string("\xFF\xFF\x00\x00", 4));
     },
     nullptr, "runs past the end"},
    {"IndexMissing", [](const std::string& d) { std::filesystem::remove(d + "/ruva_db.mdx"); },
     nullptr, nullptr},
    {"IndexGarbage",
     [](const std::string& d) { writeFile(d + "/ruva_db.mdx", std::string(5000, '\x7F')); },
     nullptr, nullptr},
    {"IndexTruncated", [](const std::string& d) { cut(d + "/ruva_db.mdx", 3000); }, nullptr,
     nullptr},
    {"IndexNodeGarbage",
     [](const std::string& d) { patch(d + "/ruva_db.mdx", 512 * 6, std::string(1024, '\x55')); },
     nullptr, nullptr},
    {"TableChangedByAnotherTool",
     [](const std::string& d) {
         // A tool that ignores the index renames entry 03 and appends a record by hand.
         patch(dbfPath(d), rec(4) + 1, "changed by hand");
         std::string s = readFile(dbfPath(d));
         // The new record starts as a copy of record 1, which gives it a valid deletion flag and
         // key fields without spelling them out.
         std::string r = s.substr(rec(1), 171);
         // 13 letters and 27 spaces fill the 40 bytes of DESCRIPTIO exactly; another length would
         // shift the fields behind it.
         r.replace(1, 40, std::string("added by hand") + std::string(27, ' '));
         // Blanks the memo reference, or the new record would share the text block of entry 00.
         r.replace(141, 10, std::string(10, ' '));
         // Cuts at the end of record 30, offset 321 + 30 * 171 = 5451, so that an end mark there
         // does not end up in front of the new record.
         s.resize(rec(31));
         s += r;
         s += '\x1A';
         // The record count is a little-endian number from byte 4 on. Setting the low byte alone
         // is enough while the count stays under 256.
         s[4] = 31;
         writeFile(dbfPath(d), s);
     },
     nullptr, nullptr},
};

// Row names become test names, so they must be unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(Files, DamagedFiles, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

// A set, because directory_iterator gives no fixed order; two listings can then be compared
// directly. Subdirectories are not entered.
std::set<std::string> filesIn(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

// A table restored without its memo file lists every entry, read-only, and creates no memo file
// over the gap the old one may be restored into.
TEST(DamagedFiles, AMissingMemoFileLeavesEveryEntryReadableAndNothingWritten) {
    TempDir dir;
    createEntryTable(dir.path());
    {
        auto t = openEntryTable(dir.path());
        addEntry(*t, {QStringLiteral("alpha"),
                      QStringLiteral("one"),
                      {},
                      {},
                      {},
                      {},
                      QStringLiteral("the alpha text"),
                      "RIFF sound",
                      "BM picture"});
        addEntry(*t, {QStringLiteral("beta"),
                      QStringLiteral("two"),
                      {},
                      {},
                      {},
                      {},
                      QStringLiteral("the beta text")});
    }
    std::filesystem::remove(dir.path() + "/ruva_db.dbt");
    // The listing and both contents are taken once, ahead of the loop, so the comparisons at the
    // end cover both ways of opening and the closing after each.
    const std::set<std::string> files = filesIn(dir.path());
    const std::string table = readFile(dbfPath(dir.path()));
    const std::string index = readFile(dir.path() + "/ruva_db.mdx");

    // Asking for a writable table must end in the same read-only state as asking for a read-only
    // one, with the missing file as the stated reason both times.
    for (bool readOnly : {false, true}) {
        auto t = openEntryTable(dir.path(), readOnly);
        EXPECT_FALSE(t->CanModify());
        EXPECT_TRUE(t->memoMissing());
        EXPECT_NE(t->readOnlyReason().indexOf(QStringLiteral("ruva_db.dbt is missing")), -1)
            << t->readOnlyReason().toStdString();
        t->setIndexName(store::kDescriptionIndex);
        QStringList descriptions;
        for (t->First(); !t->Eof(); t->Next()) {
            descriptions << t->FieldByName(QStringLiteral("DESCRIPTIO")).Text().trimmed();
            EXPECT_EQ(t->FieldByName(QStringLiteral("TEXT")).Text(), QString());
            for (const char* blob : {"SOUND", "PICTURE"}) {
                // Either no data at all or an empty buffer is accepted for a lost blob; an
                // exception would fail the test.
                auto bytes = t->FieldByName(QLatin1String(blob)).blobData();
                EXPECT_TRUE(!bytes || bytes->empty()) << blob;
            }
        }
        EXPECT_EQ(descriptions, (QStringList{QStringLiteral("alpha"), QStringLiteral("beta")}));
        t->setIndexName(QStringLiteral("Key1Index"));
        // Entered as "two" and found as "TWO": the key search works on the upper-case form, and
        // needs no memo file.
        EXPECT_TRUE(t->FindKey(QStringLiteral("TWO")));

        EXPECT_THROW(t->Edit(), plat::Error);
        EXPECT_THROW(t->Insert(), plat::Error);
    }
    EXPECT_EQ(filesIn(dir.path()), files) << "a file was created";
    EXPECT_EQ(readFile(dbfPath(dir.path())), table) << "the table file was written";
    EXPECT_EQ(readFile(dir.path() + "/ruva_db.mdx"), index) << "the index was written";
}

TEST(DamagedFiles, AnIndexRebuiltByHandFindsWhatAnotherToolChanged) {
    TempDir dir;
    createEntryTable(dir.path());
    {
        auto t = openEntryTable(dir.path());
        addEntry(*t, {QStringLiteral("alpha"), QStringLiteral("one")});
        addEntry(*t, {QStringLiteral("beta"), QStringLiteral("two")});
    }
    // Five letters cover "beta" and one padding space, so nothing of the old name is left behind.
    patch(dbfPath(dir.path()), rec(2) + 1, "gamma");
    auto t = openEntryTable(dir.path());
    t->setIndexName(store::kDescriptionIndex);
    // No rebuild is called for in between: opening and searching must already work from the
    // changed record. The old key has to be gone as well, and the index on the untouched key has
    // to survive.
    EXPECT_TRUE(t->FindKey(QStringLiteral("gamma")));
    EXPECT_FALSE(t->FindKey(QStringLiteral("beta")));
    t->setIndexName(QStringLiteral("Key1Index"));
    EXPECT_TRUE(t->FindKey(QStringLiteral("TWO")));
}

}  // namespace
