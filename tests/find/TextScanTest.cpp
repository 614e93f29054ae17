// The text scan on worker threads against a plain walk of the table through the table object:
// the same records, the same answers, in the same order, over a table of awkward texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "find/Search.h"
#include "find/TextMatcher.h"
#include "platform/data/BlobScan.h"
#include "platform/data/Table.h"
#include "platform/dbase/Dbf.h"
#include "platform/dbase/TableFile.h"
#include "platform/ui/Gauge.h"
#include "platform/ui/ListBox.h"
#include "store/EntryTable.h"
#include "support/EntryFixture.h"
#include "support/ForeignWriter.h"

using namespace testing_support;

namespace {

struct Seen {
    std::uint32_t recno;
    bool found;
    QString description;
    bool operator==(const Seen&) const = default;
};

std::string latin1(const char* utf8) {
    return QString::fromUtf8(utf8).toLatin1().toStdString();
}

// The texts, stored in Windows-1252 as the program stores them. A memo block holds 512 bytes,
// the first 8 of them its header, so a text's byte 504 starts its second block.
std::vector<std::string> texts() {
    std::vector<std::string> t;
    t.push_back(std::string(500, '.') + "BoUnDaRy" + std::string(100, '.'));  // across blocks
    t.push_back(std::string(2000, '-') + "at the very END");
    t.push_back("x");
    t.push_back("");
    t.push_back(
        latin1("caf\xc3\xa9 CAF\xc3\x89 na\xc3\xafve"));  // accented letters keep their case
    t.push_back(
        latin1("Gr\xc3\xb6\xc3\x9f"
               "e"));
    t.push_back("first line\r\nsecond line");
    t.push_back("end");
    return t;
}

class TextScan : public ::testing::Test {
  protected:
    static constexpr std::uint32_t kEntries = 3100;  // several workers' parts

    void SetUp() override {
        createEntryTable(dir.path());
        auto& disk = db::FileSystem::real();
        auto file = db::TableFile::open(
            disk, db::findCaseInsensitive(disk, dir.path(), store::kTableName.toStdString()));
        const db::DbfHeader& h = file->header();
        const db::FieldDef& descr = h.fields[static_cast<std::size_t>(h.fieldIndex("DESCRIPTIO"))];
        const int text = h.fieldIndex("TEXT");
        const std::vector<std::string> all = texts();
        std::uint32_t i = 0;
        file->appendBulk([&](std::string& raw, std::vector<db::BlobWrite>& blobs) {
            if (i == kEntries)
                return false;
            raw.assign(h.recordLength, ' ');
            const std::string d = "Entry " + std::to_string(i % 1000);  // descriptions repeat
            std::memcpy(raw.data() + descr.offset, d.data(), d.size());
            // One text longer than the workers' read window, in record 8.
            blobs.push_back(
                db::BlobWrite{text, i == 7 ? std::string(700 * 1024, 'z') + "deep in a long text"
                                           : all[i % all.size()]});
            ++i;
            return true;
        });
        file.reset();
        dbf = db::findCaseInsensitive(disk, dir.path(), "RUVA_DB.DBF");
        dbt = db::findCaseInsensitive(disk, dir.path(), "RUVA_DB.DBT");
        ASSERT_FALSE(dbf.empty());
        ASSERT_FALSE(dbt.empty());
        // Deleted records among the live ones, one at the very start and one at a part's edge.
        for (std::uint32_t r : {1u, 2u, 500u, 1024u, 1025u, 2049u, kEntries}) foreignDelete(dbf, r);
        damagePointers();
        table = openEntryTable(dir.path(), true);
    }

    // Two records whose text pointers lead where no block header is: past the end of the memo
    // file, and into the middle of another text (which the engine reads the old way, up to an
    // end mark).
    void damagePointers() {
        const std::string& path = dbf;
        std::string bytes = readFile(path);
        const std::string memo = readFile(dbt);
        db::DbfHeader h = db::parseDbfHeader(path, bytes, bytes.size());
        const db::FieldDef& text = h.fields[static_cast<std::size_t>(h.fieldIndex("TEXT"))];
        auto pointerAt = [&](std::uint32_t recno) {
            return bytes.data() + h.headerLength + (recno - 1) * h.recordLength + text.offset;
        };
        const std::string past =
            db::blockPointerText(static_cast<std::uint32_t>(memo.size() / 512 + 10));
        std::memcpy(pointerAt(10), past.data(), past.size());
        // Record 8 holds the long text; its second block is plain text.
        std::string raw(pointerAt(8) - text.offset, h.recordLength);
        const std::uint32_t inside = db::blockPointerOf(text, raw) + 1;
        const std::string mid = db::blockPointerText(inside);
        std::memcpy(pointerAt(11), mid.data(), mid.size());
        writeFile(path, bytes);
    }

    std::vector<Seen> plainWalk(const QString& term) {
        find::TextMatcher m;
        m.setTerm(term);
        std::vector<Seen> out;
        data::Field& text = table->FieldByName(store::kTextField);
        data::Field& description = table->FieldByName(store::kDescriptionField);
        table->setIndexName(QString());
        for (table->First(); !table->Eof(); table->Next()) {
            bool found = false;
            try {
                found = m.foundIn(text);
            } catch (const std::exception&) {
            }
            out.push_back({table->RecNo(), found, found ? description.Text() : QString()});
        }
        return out;
    }

    std::vector<Seen> scan(const QString& term, std::uint32_t stretch) {
        find::TextMatcher m;
        m.setTerm(term);
        data::BlobScan s(*table, store::kTextField, store::kDescriptionField);
        EXPECT_TRUE(s.usable());
        const std::function<QString(std::string_view)> decode = [&](std::string_view b) {
            return s.decode(b);
        };
        std::vector<Seen> out;
        for (std::uint32_t after = 0;;) {
            const std::uint32_t last = s.run(
                after, stretch, [&](std::string_view b) { return m.foundInStored(b, decode); },
                [&](std::uint32_t r, bool found, const QString& d) {
                    out.push_back({r, found, d});
                });
            if (last == after)
                break;
            after = last;
        }
        return out;
    }

    TempDir dir;
    std::string dbf, dbt;
    std::unique_ptr<data::Table> table;
};

TEST_F(TextScan, FindsWhatAPlainWalkFindsInTheSameOrder) {
    const char* terms[] = {
        "boundary",  // across a block boundary
        "very end",
        "END",  // at the very end of a text
        "x",
        "X",  // a text of one byte
        "caf\xc3\xa9",
        "CAF\xc3\x89",  // an accented letter matches only itself
        "cafe",
        "na\xc3\x8fve",  // and never its plain or other-case letter
        "GR\xc3\x96\xc3\x9f",
        "gr\xc3\xb6\xc3\x9f",
        "x x",
        "at the very END and more",  // longer than a text
        "deep in a long text",
        "line\r\nSECOND",
        "",
        "nowhere at all",
    };
    for (const char* t : terms) {
        const QString term = QString::fromUtf8(t);
        SCOPED_TRACE(t);
        const std::vector<Seen> plain = plainWalk(term);
        ASSERT_EQ(plain.size(), kEntries - 7u);
        for (std::uint32_t stretch : {1u, 700u, 5000u}) {
            SCOPED_TRACE(stretch);
            EXPECT_EQ(scan(term, stretch), plain);
        }
    }
    // The two damaged records hold nothing that is found; the second one's pointer leads into
    // the long text, which the engine reads to the end of the file.
    const std::vector<Seen> deep = plainWalk(QStringLiteral("deep in"));
    EXPECT_FALSE(deep[10 - 3].found);
    EXPECT_EQ(deep[11 - 3].recno, 11u);
    EXPECT_TRUE(deep[11 - 3].found);
}

// Through the dialog: slices of many records on the workers, with the loop's turns between
// them, list the same matches as a turn after every entry, and the gauge ends full.
TEST_F(TextScan, TheDialogListsTheSameMatchesWhateverTheSlice) {
    data::setStartupDirectory(dir.path());
    QPlainTextEdit memo;
    TSearchForm form(*table, &memo);
    form.show();
    for (const char* term : {"boundary", "x", "END", "caf\xc3\xa9", "nowhere"}) {
        SCOPED_TRACE(term);
        QStringList found[2];
        for (int slice : {0, 10}) {
            TSearchForm::setTextScanSlice(slice);
            form.SearchForBox->setText(QString::fromUtf8(term));
            form.IncludeTextCheck->setChecked(true);
            form.SearchButtonClick();
            found[slice == 0 ? 0 : 1] = form.MatchList->items();
            EXPECT_EQ(form.ProgressGauge->Progress(), 100);
        }
        EXPECT_EQ(found[1], found[0]);
    }
    TSearchForm::setTextScanSlice(10);
}

}  // namespace
