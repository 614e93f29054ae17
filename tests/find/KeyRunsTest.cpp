// Gathering the records of a key run first and reading them in one pass (on several threads for
// a large set) against the table object's own walk: FindKey, then Next while the key holds.
#include <gtest/gtest.h>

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
        std::uint32_t i = 0;
        file->appendBulk([&](std::string& raw, std::vector<db::BlobWrite>&) {
            if (i == kEntries)
                return false;
            raw.assign(h.recordLength, ' ');
            const std::string d = "Entry " + std::to_string(i);
            // Runs of every density: every other record, every 7th, every 1000th, one record.
            const std::string k = i % 2 == 0      ? "EVEN"
                                  : i % 7 == 0    ? "SEVENS"
                                  : i % 1000 == 1 ? "RARE"
                                  : i == 39999    ? "LAST"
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
    for (const char* value : {"EVEN", "SEVENS", "RARE", "LAST", "OTHER", "NONE", "EVEN "}) {
        SCOPED_TRACE(value);
        const QString v = QString::fromLatin1(value);
        std::vector<Seen> walk;
        if (table->FindKey(v))
            for (; !table->Eof() && key.Text() == v; table->Next())
                walk.push_back({table->RecNo(), description.Text()});
        const std::uint32_t current = table->RecNo();
        std::vector<std::uint32_t> records = table->recordsWithKey(v);
        std::sort(records.begin(), records.end());
        std::vector<Seen> read;
        table->forEachRecord(records, [&](const data::StoredRecord& r) {
            if (r.text(key) == v)
                read.push_back({r.recno(), r.text(description)});
        });
        EXPECT_EQ(read, walk);
        EXPECT_EQ(table->RecNo(), current) << "the current record stays";
    }
}

}  // namespace
