// ruva-check --pack: deleted entries and old texts and attachments are gone from every file
// afterwards, the live entries read back exactly, the index is rebuilt; refused while another
// program has the table; failed or cut off at any point, the old table or the packed one is whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "ToolFixture.h"
#include "platform/core/Error.h"
#include "platform/dbase/TableRewrite.h"
#include "store/EntryTable.h"
#include "support/FaultyFileSystem.h"
#include "support/PowerCutFileSystem.h"

using namespace testing_support;

namespace {

namespace fsys = std::filesystem;

// Checks packing through the built tool and by calling db::packTable on file systems that fail.
// makeTable leaves seven live entries, one of them with replaced blobs, and one deleted entry; the
// constants here mark bytes a pack must remove. The tests compare storedEntries before and after
// the pack, while anyFileHolds searches the raw files for the marked bytes. The failure test
// copies one prepared directory for each trial and has to reopen the table before it reads the
// result.
const char kDeletedSecret[] = "deleted-secret-7Q";
const char kOldPassword[] = "old-password-3X";
const std::string kOldSound = "RIFF-old-sound-" + std::string(2000, '\x1a');

// Six entries with texts and attachments; one deleted, one whose text and sound were replaced
// (their old blocks stay behind in the memo file).
void makeTable(const std::string& dir) {
    createEntryTable(dir);
    auto t = openEntryTable(dir);
    for (int i = 0; i < 6; ++i) {
        // The descriptions run backwards, from entry 5 down to entry 0, so record order and
        // description order differ. The text grows with i: 7 characters for i = 0, and 201 repeats
        // of 7, or 1407, for i = 5.
        addEntry(*t, {QStringLiteral("entry %1").arg(5 - i),
                      QStringLiteral("k%1").arg(i),
                      {},
                      {},
                      {},
                      {},
                      QStringLiteral("text %1 ").arg(i).repeated(40 * i + 1)});
        // Entries 0, 2 and 4 get sounds of 700, 2100 and 3500 bytes, so some live records have no
        // sound. The sound for i = 0 is made of zero bytes, which must come back at full length.
        if (i % 2 == 0) {
            t->Edit();
            t->FieldByName(QStringLiteral("Sound")).setBlob(std::string(700 * (i + 1), char(i)));
            t->Post();
        }
    }
    addEntry(
        *t, {QStringLiteral("to delete"), {}, {}, {}, {}, {}, QString::fromLatin1(kDeletedSecret)});
    t->Delete();
    addEntry(*t,
             {QStringLiteral("changed"), {}, {}, {}, {}, {}, QString::fromLatin1(kOldPassword)});
    t->Edit();
    t->FieldByName(QStringLiteral("Sound")).setBlob(kOldSound);
    t->Post();
    // This second edit is what turns the first text and sound into leftovers: the record gets a
    // new text and no sound, and no live entry refers to the old bytes any more.
    t->Edit();
    t->FieldByName(QStringLiteral("Text")).setText(QStringLiteral("new password"));
    t->FieldByName(QStringLiteral("Picture")).setBlob("BM-new-picture");
    t->FieldByName(QStringLiteral("Sound")).Clear();
    t->Post();
}

void copyDir(const std::string& from, const std::string& to) {
    for (const auto& e : fsys::directory_iterator(from))
        fsys::copy_file(e.path(), to + "/" + e.path().filename().string());
}

TEST(Pack, LeavesOnlyTheLiveEntriesAndReportsWhatItFreed) {
    TempDir dir;
    makeTable(dir.path());
    const std::vector<StoredEntry> before = storedEntries(dir.path());
    ASSERT_EQ(before.size(), 7u);
    // Without these two checks the searches after the pack could succeed merely because the
    // secrets were not on disk to begin with.
    ASSERT_TRUE(anyFileHolds(dir.path(), kDeletedSecret));
    ASSERT_TRUE(anyFileHolds(dir.path(), kOldPassword));
    std::uintmax_t sizeBefore = 0;
    for (const auto& e : fsys::directory_iterator(dir.path())) sizeBefore += e.file_size();

    const ToolResult r = runTool({"--pack", dir.path()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::uintmax_t sizeAfter = 0;
    for (const auto& e : fsys::directory_iterator(dir.path())) sizeAfter += e.file_size();
    EXPECT_NE(r.out.find("removed 1 deleted record(s); 7 record(s) kept"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("freed " + std::to_string(sizeBefore - sizeAfter) + " bytes"),
              std::string::npos)
        << r.out;

    EXPECT_EQ(storedEntries(dir.path()), before);
    EXPECT_FALSE(anyFileHolds(dir.path(), kDeletedSecret)) << "a deleted entry is still there";
    EXPECT_FALSE(anyFileHolds(dir.path(), kOldPassword)) << "a replaced text is still there";
    EXPECT_FALSE(anyFileHolds(dir.path(), kOldSound)) << "a replaced sound is still there";
    std::string report;
    EXPECT_EQ(runCheck(dir.path(), &report), 0) << report;
    EXPECT_EQ(std::set<std::string>({"ruva_db.dbf", "ruva_db.dbt", "ruva_db.mdx"}), [&] {
        std::set<std::string> names;
        for (const auto& e : fsys::directory_iterator(dir.path()))
            names.insert(e.path().filename().string());
        return names;
    }());
    for (const char* f : {"ruva_db.dbf", "ruva_db.dbt", "ruva_db.mdx"}) {
        struct stat st {};
        ASSERT_EQ(::stat(dir.file(f).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << f;
    }
    // The rebuilt index finds entries as before.
    auto t = openEntryTable(dir.path(), true);
    t->setIndexName(store::kDescriptionIndex);
    ASSERT_TRUE(t->FindKey(QStringLiteral("changed")));
    EXPECT_EQ(t->FieldByName(QStringLiteral("Text")).Text(), QStringLiteral("new password"));
    EXPECT_FALSE(t->FindKey(QStringLiteral("to delete")));
    // Closed here because the tool refuses to pack a table that another process holds open.
    t.reset();

    // Packing again frees nothing more and changes no entry.
    const ToolResult again = runTool({"--pack", dir.path()});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("removed 0 deleted"), std::string::npos) << again.out;
    EXPECT_EQ(storedEntries(dir.path()), before);
}

TEST(Pack, IsRefusedWhileAnotherProgramHasTheTableOpen) {
    TempDir dir;
    makeTable(dir.path());
    const std::string table = readFile(dir.file("ruva_db.dbf"));
    const std::string memo = readFile(dir.file("ruva_db.dbt"));
    // The pipe fixes the order: the parent's read returns once the child has opened the table. If
    // the child dies first, the read gives 0 instead of blocking, because the parent has closed
    // its own write end.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        auto t = openEntryTable(dir.path());  // as the window program keeps it, idle
        ::write(ready[1], "x", 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    const ToolResult r = runTool({"--pack", dir.path()});
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Cannot pack table"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("another program is using it"), std::string::npos) << r.err;
    EXPECT_EQ(readFile(dir.file("ruva_db.dbf")), table);
    EXPECT_EQ(readFile(dir.file("ruva_db.dbt")), memo);
    EXPECT_EQ(runTool({"--pack", dir.path()}).status, 0) << "once the other program is gone";
}

// A write failing at each point in turn, and a power cut at each sync point (every unsynced
// write lost, or a random part of them): afterwards the entries are those of before, the index
// agrees, and nothing of the pack is left lying about.
TEST(Pack, FailedOrCutOffAnywhereLeavesTheOldOrThePackedTableWhole) {
    TempDir base;
    makeTable(base.path());
    const std::vector<StoredEntry> entries = storedEntries(base.path());
    const std::string path = "/ruva_db.dbf";
    auto verify = [&](const std::string& dir, bool packed, const std::string& where) {
        auto t = openEntryTable(dir);  // finishes an interrupted swap, drops left-overs
        t.reset();
        EXPECT_EQ(storedEntries(dir), entries) << where;
        std::string report;
        EXPECT_EQ(runCheck(dir, &report), 0) << where << "\n" << report;
        // Checked in one direction only. After an error the table may be the old one or the packed
        // one, so the secret may still be there; once packTable has returned it must be gone.
        const bool secretsGone = !anyFileHolds(dir, kDeletedSecret);
        if (packed) {
            EXPECT_TRUE(secretsGone) << where << ": the pack had returned";
        }
        for (const auto& e : fsys::directory_iterator(dir)) {
            const std::string n = e.path().filename().string();
            EXPECT_TRUE(n == "ruva_db.dbf" || n == "ruva_db.dbt" || n == "ruva_db.mdx")
                << where << ": " << n << " left behind";
        }
    };
    // The number of writes isn't known beforehand, so failAt rises from 0 until a pack completes
    // without meeting the failure. The limit of 500 stops the loop should no pack succeed.
    for (int failAt = 0;; ++failAt) {
        TempDir dir;
        copyDir(base.path(), dir.path());
        FaultyFileSystem fs(failAt);
        bool packed = false;
        try {
            db::packTable(fs, dir.path() + path);
            packed = true;
        } catch (const plat::Error&) {
        }
        verify(dir.path(), packed, "failing at write " + std::to_string(failAt));
        if (packed)
            break;
        ASSERT_LT(failAt, 500);
    }
    using Lost = PowerCutFileSystem::Lost;
    for (const auto& [lost, seed] :
         {std::pair{Lost::Everything, 0u}, std::pair{Lost::RandomPart, 1u},
          std::pair{Lost::RandomPart, 2u}}) {
        for (int cutAt = 0;; ++cutAt) {
            TempDir dir;
            copyDir(base.path(), dir.path());
            bool packed = false;
            {
                // The seed differs for each cut, for example 2 + 100 * 3 = 302, so random losses
                // vary between trials yet repeat from run to run. The inner scope destroys this
                // file system before verify reads the directory.
                PowerCutFileSystem fs(cutAt, lost, seed + 100 * cutAt);
                try {
                    db::packTable(fs, dir.path() + path);
                    packed = true;
                    // Power also fails right after a successful return, so whatever packTable had
                    // not synced by then is lost and verify would notice. packed is set first, as
                    // the pack has already reported success.
                    fs.cutNow();
                } catch (const plat::Error&) {
                    // An error without a power cut would come from the pack itself and must not
                    // pass as a power failure.
                    ASSERT_TRUE(fs.cut());
                }
            }
            verify(dir.path(), packed,
                   "power cut at sync " + std::to_string(cutAt) + ", seed " + std::to_string(seed));
            if (packed)
                break;
            ASSERT_LT(cutAt, 100);
        }
    }
}

}  // namespace
