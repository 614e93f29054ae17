// The entry table as the program's statements create it, and the key-word rule.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/core/Error.h"
#include "platform/data/Table.h"
#include "store/EntryTable.h"
#include "support/EntryFixture.h"

using namespace testing_support;

namespace {

// The cast keeps bytes from 0x80 up, such as 0x8B, from turning negative where char is signed.
// at() throws when the index lies past the end.
unsigned byteAt(const std::string& s, std::size_t i) {
    return static_cast<unsigned char>(s.at(i));
}

// Checks the created files byte by byte, because other dBASE programs depend on this layout.
// Numbers of two bytes are stored low byte first.
TEST(EntryTable, StatementsCreateTheGenuineLayout) {
    TempDir dir;
    createEntryTable(dir.path());
    std::string dbf = readFile(dir.file("ruva_db.dbf"));
    // A 321-byte header and the end-of-file mark, with no records between them. Asserted, since
    // the reads below need these bytes.
    ASSERT_GE(dbf.size(), 322u);
    EXPECT_EQ(byteAt(dbf, 0), 0x8Bu);
    // 32 bytes of fixed header, nine field descriptors of 32 bytes and one terminator byte make
    // 321.
    EXPECT_EQ(byteAt(dbf, 8) | (byteAt(dbf, 9) << 8), 321u);    // header length, 9 fields
    // One byte for the deletion mark, 40 for the description, five times 20 for the key words and
    // three times 10 for the memo and binary fields make 171.
    EXPECT_EQ(byteAt(dbf, 10) | (byteAt(dbf, 11) << 8), 171u);  // record length
    EXPECT_EQ(byteAt(dbf, 28), 1u);                             // production index
    EXPECT_EQ(byteAt(dbf, 29), 0x57u);                          // Windows ANSI
    EXPECT_EQ(byteAt(dbf, 320), 0x0Du);
    EXPECT_EQ(byteAt(dbf, 321), 0x1Au);
    const char* names[] = {"DESCRIPTIO", "KEY1", "KEY2",  "KEY3",   "KEY4",
                           "KEY5",       "TEXT", "SOUND", "PICTURE"};
    const char types[] = {'C', 'C', 'C', 'C', 'C', 'C', 'M', 'B', 'B'};
    const unsigned lengths[] = {40, 20, 20, 20, 20, 20, 10, 10, 10};
    for (int i = 0; i < 9; ++i) {
        // The descriptors follow the fixed header, so the ninth starts at 288 and ends just before
        // the terminator at 320.
        std::size_t d = 32 + 32 * static_cast<std::size_t>(i);
        EXPECT_EQ(std::string(dbf.c_str() + d), names[i]);
        EXPECT_EQ(dbf[d + 11], types[i]);
        EXPECT_EQ(byteAt(dbf, d + 16), lengths[i]);
        // The first six fields have an index tag each, which agrees with the six tags counted in
        // the index file below.
        EXPECT_EQ(byteAt(dbf, d + 31), i < 6 ? 1u : 0u) << names[i];
    }
    std::string dbt = readFile(dir.file("ruva_db.dbt"));
    ASSERT_EQ(dbt.size(), 512u);
    EXPECT_EQ(byteAt(dbt, 20) | (byteAt(dbt, 21) << 8), 512u);
    std::string mdx = readFile(dir.file("ruva_db.mdx"));
    ASSERT_GE(mdx.size(), 2048u);
    EXPECT_EQ(byteAt(mdx, 28), 6u);  // tags in use
    EXPECT_EQ(std::string(mdx.c_str() + 544 + 4), "DESCRIPTIO");
    // Tag entries are 32 bytes long and start at 544, with the name four bytes in, so the sixth
    // name is at 708.
    EXPECT_EQ(std::string(mdx.c_str() + 544 + 5 * 32 + 4), "KEY5INDEX");
    for (const char* f : {"ruva_db.dbf", "ruva_db.dbt", "ruva_db.mdx"}) {
        struct stat st {};
        ASSERT_EQ(::stat(dir.file(f).c_str(), &st), 0);
        // The mask drops the file-type bits. Owner read and write is all that may be left.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << f;
    }
    EXPECT_EQ(runCheck(dir.path()), 0);
}

TEST(EntryTable, CreateTableNeverReplacesAnExistingTable) {
    TempDir dir;
    createEntryTable(dir.path());
    {
        // The block ends before the statement runs, so this table object does not stand in its
        // way.
        auto t = openEntryTable(dir.path());
        addEntry(*t, {QStringLiteral("kept")});
    }
    data::Query q;
    q.setDirectory(dir.path());
    q.SQL = store::CreateTable();
    EXPECT_THROW(q.ExecSQL(), plat::DatabaseError);
    auto t = openEntryTable(dir.path());
    EXPECT_EQ(t->RecordCount(), 1);
    EXPECT_EQ(t->FieldByName(QStringLiteral("Descriptio")).Text(), QStringLiteral("kept"));
}

TEST(EntryTable, AlterOnATableThatHasTheFieldFails) {
    TempDir dir;
    // With false the Sound and Picture fields are left out, so the first ALTER below can succeed
    // and its repetition must fail.
    createEntryTable(dir.path(), false);
    data::Query q;
    q.setDirectory(dir.path());
    q.SQL = store::CreateSound();
    q.ExecSQL();
    EXPECT_THROW(q.ExecSQL(), plat::DatabaseError);
}

TEST(EntryTable, AddingAttachmentsKeepsEveryEntry) {
    TempDir dir;
    createEntryTable(dir.path(), false);
    {
        auto t = openEntryTable(dir.path());
        for (int i = 0; i < 50; ++i)
            addEntry(*t, {QStringLiteral("entry %1").arg(i),
                          QStringLiteral("k%1").arg(i),
                          {},
                          {},
                          {},
                          {},
                          QStringLiteral("text of %1").arg(i)});
    }
    // The order matters: each statement appends its field, and the names are checked with SOUND
    // before PICTURE.
    for (const auto& sql : {store::CreateSound(), store::CreatePicture()}) {
        data::Query q;
        q.setDirectory(dir.path());
        q.SQL = sql;
        q.ExecSQL();
    }
    auto t = openEntryTable(dir.path());
    QStringList names;
    t->GetFieldNames(names);
    EXPECT_EQ(names.join(QLatin1Char(',')),
              QStringLiteral("DESCRIPTIO,KEY1,KEY2,KEY3,KEY4,KEY5,TEXT,SOUND,PICTURE"));
    t->setIndexName(store::kDescriptionIndex);
    // Finding the key through the index shows that the index still leads to the right record after
    // both alterations.
    ASSERT_TRUE(t->FindKey(QStringLiteral("entry 42")));
    EXPECT_EQ(t->FieldByName(QStringLiteral("Key1")).Text(), QStringLiteral("K42"));
    EXPECT_EQ(t->FieldByName(QStringLiteral("Text")).Text(), QStringLiteral("text of 42"));
    // Entries that were there before the field was added hold no value in it.
    EXPECT_TRUE(t->FieldByName(QStringLiteral("Sound")).IsNull());
    EXPECT_EQ(t->RecordCount(), 50);
    // Closes the table before the files are checked from outside.
    t.reset();
    EXPECT_EQ(runCheck(dir.path()), 0);
}

TEST(EntryTable, KeyWordRuleCapitalisesOnlyAtoZ) {
    // é and ß must come through unchanged, and ß must not grow into SS: "ß straße" becomes "ß
    // STRAßE".
    const struct {
        const char16_t* typed;
        const char16_t* stored;
    } cases[] = {
        {u"abc-é", u"ABC-é"}, {u"MiXed 12", u"MIXED 12"}, {u"", u""}, {u"ß straße", u"ß STRAßE"}};
    TempDir dir;
    createEntryTable(dir.path());
    auto t = openEntryTable(dir.path());
    for (const auto& c : cases) {
        t->Insert();
        // The description gets the same text and must keep its small letters, which shows that the
        // rule is limited to key words. The added "!" keeps it from being empty in the third case.
        t->FieldByName(QStringLiteral("Descriptio"))
            .setText(QString::fromUtf16(c.typed) + QStringLiteral("!"));
        t->FieldByName(QStringLiteral("Key3")).setText(QString::fromUtf16(c.typed));
        t->Post();
        EXPECT_EQ(t->FieldByName(QStringLiteral("Key3")).Text(), QString::fromUtf16(c.stored));
        EXPECT_EQ(t->FieldByName(QStringLiteral("Descriptio")).Text(),
                  QString::fromUtf16(c.typed) + QStringLiteral("!"));
    }
}

}  // namespace
