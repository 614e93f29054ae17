// Large blobs: a file chosen for a field is streamed into the memo blocks at the post, bytes in
// memory are stored without a copy and kept as the record's own afterwards, and a file that
// changes between the choice and the post is not stored.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/core/Error.h"
#include "platform/data/Table.h"
#include "support/EntryFixture.h"
#include "support/TempDir.h"

using namespace testing_support;

namespace {

std::string pattern(std::size_t n, int seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed) >> 3);
    return s;
}

// Lengths around the memo's 512-byte blocks (with their 8-byte header) and around the pieces of
// a megabyte the blocks are written in.
TEST(LargeBlobs, AreStoredWholeAtEveryBlockAndPieceBoundary) {
    const std::size_t mb = std::size_t(1) << 20;
    for (std::size_t n : {std::size_t(1), std::size_t(503), std::size_t(504), std::size_t(505),
                          mb - 9, mb - 8, mb - 7, mb, mb + 1, 3 * mb + 5}) {
        SCOPED_TRACE(n);
        TempDir dir;
        createEntryTable(dir.path());
        const std::string sound = pattern(n, 1), picture = pattern(n + 3, 2);
        writeFile(dir.file("sound.wav"), sound);
        auto t = openEntryTable(dir.path());
        t->Insert();
        t->FieldByName(QStringLiteral("Descriptio")).setText(QStringLiteral("big"));
        t->FieldByName(QStringLiteral("Sound"))
            .LoadFromFile(QString::fromStdString(dir.file("sound.wav")));
        auto held = std::make_shared<const std::string>(picture);
        t->FieldByName(QStringLiteral("Picture")).setBlob(held);
        t->Post();
        // Kept as the record's own, not read back.
        EXPECT_EQ(t->FieldByName(QStringLiteral("Picture")).blobData().get(), held.get());
        auto r = openEntryTable(dir.path(), true);
        EXPECT_TRUE(r->FieldByName(QStringLiteral("Sound")).blob() == sound);
        EXPECT_TRUE(r->FieldByName(QStringLiteral("Picture")).blob() == picture);
        r.reset();
        t.reset();
        EXPECT_EQ(runCheck(dir.path()), 0);
    }
}

TEST(LargeBlobs, AFileThatChangesBetweenTheChoiceAndThePostIsNotStored) {
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> change;
        const char* message;  // %s: the file
    };
    const char* changed =
        "The file %s changed after it was chosen, so it was not stored: choose it again.";
    const Case cases[] = {
        {"grown", [](const std::string& p) { writeFile(p, pattern(5000, 9)); }, changed},
        {"cut short", [](const std::string& p) { writeFile(p, pattern(100, 9)); }, changed},
        {"rewritten at its size",
         [](const std::string& p) {
             writeFile(p, pattern(3000, 9));
             std::filesystem::last_write_time(
                 p, std::filesystem::last_write_time(p) + std::chrono::seconds(2));
         },
         changed},
        {"removed", [](const std::string& p) { std::filesystem::remove(p); },
         "Cannot open file %s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        createEntryTable(dir.path());
        const std::string path = dir.file("sound.wav");
        writeFile(path, pattern(3000, 1));
        auto t = openEntryTable(dir.path());
        t->Insert();
        t->FieldByName(QStringLiteral("Descriptio")).setText(QStringLiteral("entry"));
        t->Post();
        t->Edit();
        data::Field& sound = t->FieldByName(QStringLiteral("Sound"));
        sound.LoadFromFile(QString::fromStdString(path));
        EXPECT_FALSE(sound.IsNull());
        EXPECT_TRUE(sound.blob() == pattern(3000, 1));  // what a reader of the pending field sees
        c.change(path);
        std::string message = c.message;
        message.replace(message.find("%s"), 2, path);
        try {
            t->Post();
            ADD_FAILURE() << "stored";
        } catch (const plat::Error& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
        EXPECT_EQ(t->state(), data::State::Edit);  // still pending, nothing lost
        auto r = openEntryTable(dir.path(), true);
        EXPECT_TRUE(r->FieldByName(QStringLiteral("Sound")).IsNull());
        r.reset();
        // Chosen again, it is stored as it now is.
        writeFile(path, pattern(4000, 5));
        sound.LoadFromFile(QString::fromStdString(path));
        t->Post();
        EXPECT_TRUE(openEntryTable(dir.path(), true)->FieldByName(QStringLiteral("Sound")).blob() ==
                    pattern(4000, 5));
        t.reset();
        EXPECT_EQ(runCheck(dir.path()), 0);
    }
}

TEST(LargeBlobs, AnEmptyFileEmptiesTheFieldAndADirectoryCannotBeOpened) {
    TempDir dir;
    createEntryTable(dir.path());
    writeFile(dir.file("empty.wav"), "");
    auto t = openEntryTable(dir.path());
    t->Insert();
    t->FieldByName(QStringLiteral("Sound")).setBlob("old");
    t->FieldByName(QStringLiteral("Sound"))
        .LoadFromFile(QString::fromStdString(dir.file("empty.wav")));
    EXPECT_TRUE(t->FieldByName(QStringLiteral("Sound")).IsNull());
    try {
        t->FieldByName(QStringLiteral("Sound")).LoadFromFile(QString::fromStdString(dir.path()));
        ADD_FAILURE() << "a directory loaded";
    } catch (const plat::IoError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open file " + dir.path());
    }
    EXPECT_TRUE(t->FieldByName(QStringLiteral("Sound")).IsNull());
}

// A blob read once stays the record's own while nothing else writes the memo file: beginning an
// edit, storing the entry with the blob untouched or cancelling does not read it again (a large
// one would be held twice meanwhile). Once another program has written the memo file, even in
// place under the same block number and within one step of the file's time (which then stays
// as it was), what it wrote is what the field gives, whether the picture was just stored by
// this program or read from the file.
TEST(LargeBlobs, AreReadAgainOnlyWhenTheMemoFileChanged) {
    enum class Rewrite { Later, SameTimeStep };
    const std::string picture = pattern(20000, 4), other = pattern(20000, 5);
    const auto rewriteInPlace = [&](const std::string& dir, Rewrite how) {
        const std::string dbt = dir + "/ruva_db.dbt";
        const auto time = std::filesystem::last_write_time(dbt);
        const std::string memo = readFile(dbt);
        const std::size_t at = memo.find(picture);
        ASSERT_NE(at, std::string::npos);
        std::fstream f(dbt, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(at));
        f.write(other.data(), static_cast<std::streamsize>(other.size()));
        f.close();
        std::filesystem::last_write_time(
            dbt, how == Rewrite::Later ? time + std::chrono::seconds(2) : time);
    };
    struct Case {
        const char* name;
        std::function<void(data::Table& t, const std::string& dir)> step;
        bool readAgain;
    };
    const auto editAndPostAnotherField = [](data::Table& t) {
        t.Edit();
        t.FieldByName(QStringLiteral("Descriptio")).setText(QStringLiteral("renamed"));
        t.Post();
    };
    const Case cases[] = {
        {"edit and post",
         [](data::Table& t, const std::string&) {
             t.Edit();
             t.Post();
         },
         false},
        {"edit and cancel",
         [](data::Table& t, const std::string&) {
             t.Edit();
             t.Cancel();
         },
         false},
        {"another field stored",
         [](data::Table& t, const std::string&) {
             t.Edit();
             t.FieldByName(QStringLiteral("Descriptio")).setText(QStringLiteral("renamed"));
             t.FieldByName(QStringLiteral("Sound")).setBlob(pattern(3000, 6));
             t.FieldByName(QStringLiteral("Text")).setText(QStringLiteral("a new text"));
             t.Post();
         },
         false},
        {"rewritten in place by another program, then an edit",
         [&](data::Table& t, const std::string& dir) {
             rewriteInPlace(dir, Rewrite::Later);
             t.Edit();
         },
         true},
        {"rewritten in place by another program during an edit, then a post",
         [&](data::Table& t, const std::string& dir) {
             t.Edit();
             rewriteInPlace(dir, Rewrite::Later);
             t.Post();
         },
         true},
        {"rewritten in place within the time step, then an edit",
         [&](data::Table& t, const std::string& dir) {
             rewriteInPlace(dir, Rewrite::SameTimeStep);
             t.Edit();
         },
         true},
        {"rewritten in place within the time step, then another field stored",
         [&](data::Table& t, const std::string& dir) {
             rewriteInPlace(dir, Rewrite::SameTimeStep);
             editAndPostAnotherField(t);
         },
         true},
        {"rewritten in place within the time step during an edit, then another field stored",
         [&](data::Table& t, const std::string& dir) {
             t.Edit();
             rewriteInPlace(dir, Rewrite::SameTimeStep);
             t.FieldByName(QStringLiteral("Descriptio")).setText(QStringLiteral("renamed"));
             t.Post();
         },
         true},
    };
    for (bool readFromFile : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (readFromFile ? ", read from the file" : ""));
            TempDir dir;
            createEntryTable(dir.path());
            auto t = openEntryTable(dir.path());
            addEntry(*t, {QStringLiteral("big"),
                          {},
                          {},
                          {},
                          {},
                          {},
                          QStringLiteral("text"),
                          "sound",
                          picture});
            if (readFromFile) {
                t.reset();
                t = openEntryTable(dir.path());
            }
            t->First();
            data::Field& f = t->FieldByName(QStringLiteral("Picture"));
            const auto held = f.blobData();
            ASSERT_TRUE(*held == picture);
            c.step(*t, dir.path());
            const auto now = f.blobData();
            EXPECT_EQ(now.get() != held.get(), c.readAgain);
            EXPECT_TRUE(*now == (c.readAgain ? other : picture));
            auto r = openEntryTable(dir.path(), true);
            EXPECT_TRUE(r->FieldByName(QStringLiteral("Picture")).blob() == *now);
        }
    }
}

}  // namespace
