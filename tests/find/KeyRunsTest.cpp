// Gathering the records of a key run first and reading them in one pass (on several threads for
// a large set) against the table object's own walk: FindKey, then Next while the key holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/data/Table.h"
#include "platform/dbase/TableFile.h"
#include "store/EntryTable.h"
#include "support/EntryFixture.h"
#include "support/ForeignWriter.h"

using namespace testing_support;

namespace {

struct Seen {
    std::uint32_t recno;
    QString description;
    bool operator==(const Seen&) const = default;
};

TEST(KeyRuns, ReadInOnePassGiveWhatTheWalkGives) {
    // Enough records that the commonest key's records take several workers' reads.
    constexpr std::uint32_t kEntries = 40000;
    TempDir dir;
    createEntryTable(dir.path());
    auto& disk = db::FileSystem::real();
    const std::string dbf = db::findCaseInsensitive(disk, dir.path(), "RUVA_DB.DBF");
    {
        auto file = db::TableFile::open(disk, dbf);
        const db::DbfHeader& h = file->header();
        const db::FieldDef& descr = h.fields[static_cast<std::size_t>(h.fieldIndex("DESCRIPTIO"))];
        const db::FieldDef& key1 = h.fields[static_cast<std::size_t>(h.fieldIndex("KEY1"))];
        const QString accented = QString::fromUtf8("\xC3\x89T\xC3\x89");  // ÉTÉ
        const std::string accentedBytes = file->codePage().encode(accented).value();
        std::uint32_t i = 0;
        file->appendBulk([&](std::string& raw, std::vector<db::BlobWrite>&) {
            if (i == kEntries)
                return false;
            raw.assign(h.recordLength, ' ');
            const std::string d = "Entry " + std::to_string(i);
            // Runs of every density: every other record, every 7th, every 1000th, one record;
            // and a key with letters of the code page's upper half.
            const std::string k = i % 2 == 0      ? "EVEN"
                                  : i % 7 == 0    ? "SEVENS"
                                  : i % 1000 == 1 ? "RARE"
                                  : i == 39999    ? "LAST"
                                  : i % 500 == 3  ? accentedBytes
                                                  : "OTHER";
            std::memcpy(raw.data() + descr.offset, d.data(), d.size());
            std::memcpy(raw.data() + key1.offset, k.data(), k.size());
            ++i;
            return true;
        });
    }
    for (std::uint32_t r : {1u, 2u, 4000u, 4001u, 39999u}) foreignDelete(dbf, r);
    auto table = openEntryTable(dir.path(), true);
    table->setIndexName(store::keyIndex(1));
    data::Field& description = table->FieldByName(store::kDescriptionField);
    data::Field& key = table->FieldByName(store::keyField(1));
    // A value that begins a key ("EVE") or that a key begins ("EVENS") is not that key.
    for (const char* value : {"EVEN", "SEVENS", "RARE", "LAST", "OTHER", "NONE", "EVEN ", "EVE",
                              "EVENS", "\xC3\x89T\xC3\x89"}) {
        const QString v = QString::fromUtf8(value);
        SCOPED_TRACE(v.toStdString());
        std::vector<Seen> walk;
        if (table->FindKey(v))
            for (; !table->Eof() && key.Text() == v; table->Next())
                walk.push_back({table->RecNo(), description.Text()});
        const std::uint32_t current = table->RecNo();
        std::vector<std::uint32_t> records = table->recordsWithKey(v);
        std::sort(records.begin(), records.end());
        // The run is the records whose key is the one FindKey looks for (trailing blanks count
        // for nothing in a key); the walk stops at the first whose text differs from the value.
        QString inKey = v;
        while (inKey.endsWith(QLatin1Char(' '))) inKey.chop(1);
        std::vector<Seen> read;
        bool runRight = true;
        table->forEachRecord(records, [&](const data::StoredRecord& r) {
            runRight = runRight && r.text(key) == inKey;
            if (r.text(key) == v)
                read.push_back({r.recno(), r.text(description)});
        });
        EXPECT_EQ(read, walk);
        EXPECT_TRUE(runRight);
        EXPECT_EQ(table->RecNo(), current) << "the current record stays";

        // A test on the reading threads passes on only what it keeps, told where each record
        // stands in the list asked for; comparing a field without making its text gives the
        // same answers as comparing its text.
        QString unaccented = v;
        for (QChar& c : unaccented)
            if (c.unicode() >= 0x80)
                c = QLatin1Char('E');
        const QString others[] = {v, v.toLower(), unaccented, v + QLatin1Char(' '), QString()};
        std::vector<Seen> kept;
        bool placesRight = true, comparesRight = true;
        table->forEachRecord(
            records,
            [&](const data::StoredRecord& r) {
                kept.push_back({r.recno(), r.text(description)});
            },
            {&description},
            [&](std::size_t at, const data::StoredRecord& r) {
                placesRight = placesRight && records[at] == r.recno();
                for (const QString& other : others)
                    comparesRight =
                        comparesRight && r.textEquals(key, other) == (r.text(key) == other);
                return r.textEquals(key, v) && at % 2 == 1;
            });
        std::vector<Seen> wanted;
        for (const Seen& s : walk) {
            const auto at = std::lower_bound(records.begin(), records.end(), s.recno);
            if ((at - records.begin()) % 2 == 1)
                wanted.push_back(s);
        }
        EXPECT_EQ(kept, wanted);
        EXPECT_TRUE(placesRight);
        EXPECT_TRUE(comparesRight);
    }
}

}  // namespace
