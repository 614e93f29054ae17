// Tables that other tools wrote: the engine opens the dBASE III, IV and 5 tables among them and
// reads every record, memo and index tag as those tools stored them, refuses the rest with a
// message that says why, and never writes a table just by opening it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/core/Error.h"
#include "platform/data/Table.h"
#include "platform/dbase/FileIo.h"
#include "platform/dbase/TableFile.h"
#include "support/ForeignTables.h"
#include "support/TempDir.h"

using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

namespace fsys = std::filesystem;

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string fixture(const std::string& rel) {
    return testing_support::foreignTable(rel);
}

std::string stemOf(const std::string& name) {
    auto dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// The extensions of the files that other tools keep beside a table.
const char* const kCompanions[] = {".dbt", ".mdx", ".cdx", ".fpt", ".dct", ".dcx"};

// Copies the table (a path below the fixture folder) and its companion files into dir, writable
// by the owner; returns the path of the copied table.
std::string copyTable(const std::string& rel, const std::string& dir) {
    const fsys::path src = fixture(rel);
    const std::string stem = lower(stemOf(src.filename().string()));
    for (const auto& e : fsys::directory_iterator(src.parent_path())) {
        const std::string name = e.path().filename().string();
        bool wanted = name == src.filename().string();
        for (const char* ext : kCompanions) wanted = wanted || lower(name) == stem + ext;
        if (!wanted || !e.is_regular_file())
            continue;
        fsys::copy_file(e.path(), dir + "/" + name, fsys::copy_options::overwrite_existing);
        fsys::permissions(dir + "/" + name, fsys::perms::owner_read | fsys::perms::owner_write);
    }
    return dir + "/" + src.filename().string();
}

// The companion of table with extension ext (".dbt", ...), found ignoring case; empty if none.
std::string companion(const std::string& table, const std::string& ext) {
    const fsys::path p = table;
    const std::string want = lower(stemOf(p.filename().string())) + ext;
    for (const auto& e : fsys::directory_iterator(p.parent_path()))
        if (lower(e.path().filename().string()) == want)
            return e.path().string();
    return {};
}

using Snapshot = std::map<std::string, std::string>;  // file name -> bytes

Snapshot snapshot(const std::string& dir) {
    Snapshot s;
    for (const auto& e : fsys::directory_iterator(dir))
        s[e.path().filename().string()] = readFile(e.path().string());
    return s;
}

// What changed between two snapshots of a directory, file by file; bytes [allowFrom, allowTo) of
// files ending in ".mdx" (any case) are not compared (the engine keeps its note there).
std::string differences(const Snapshot& before, const Snapshot& after, std::size_t allowFrom = 0,
                        std::size_t allowTo = 0) {
    std::string out;
    for (const auto& [name, bytes] : after) {
        auto it = before.find(name);
        if (it == before.end()) {
            out += "new file " + name + "; ";
            continue;
        }
        std::string a = it->second, b = bytes;
        const bool isIndex =
            lower(name).size() > 4 && lower(name).substr(lower(name).size() - 4) == ".mdx";
        if (isIndex && a.size() == b.size() && a.size() >= allowTo) {
            std::fill(a.begin() + static_cast<long>(allowFrom),
                      a.begin() + static_cast<long>(allowTo), '\0');
            std::fill(b.begin() + static_cast<long>(allowFrom),
                      b.begin() + static_cast<long>(allowTo), '\0');
        }
        if (a != b) {
            std::size_t i = 0;
            while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
            out += name + " changed (" + std::to_string(a.size()) + " -> " +
                   std::to_string(b.size()) + " bytes, first difference at " + std::to_string(i) +
                   "); ";
        }
    }
    for (const auto& [name, bytes] : before)
        if (!after.count(name))
            out += "file " + name + " removed; ";
    return out;
}

// A change made to the copy before it is opened, to build a variant of a real table.
struct Patch {
    std::string ext;  // "" for the table file, else the companion's extension (".dbt")
    std::uint64_t offset = 0;
    std::string bytes;      // written at offset
    bool truncate = false;  // instead: cut the file at offset
};

Patch put(std::string ext, std::uint64_t offset, std::string bytes) {
    Patch p;
    p.ext = std::move(ext);
    p.offset = offset;
    p.bytes = std::move(bytes);
    return p;
}

Patch cutAt(std::uint64_t size) {
    Patch p;
    p.offset = size;
    p.truncate = true;
    return p;
}

void applyPatches(const std::string& table, const std::vector<Patch>& patches) {
    for (const Patch& p : patches) {
        const std::string file = p.ext.empty() ? table : companion(table, p.ext);
        ASSERT_FALSE(file.empty()) << "no " << p.ext << " beside " << table;
        std::string bytes = readFile(file);
        if (p.truncate) {
            bytes.resize(p.offset);
        } else {
            ASSERT_LE(p.offset + p.bytes.size(), bytes.size());
            bytes.replace(p.offset, p.bytes.size(), p.bytes);
        }
        writeFile(file, bytes);
    }
}

// One field of one record, as text (trailing blanks dropped for non-blob fields).
struct Spot {
    std::uint32_t recno = 0;  // 0: no spot check
    std::string field;
    std::string text;  // UTF-8: the start of the value, or all of it when exact
    bool exact = false;
    long blobBytes = -1;  // for a blob: its length in bytes (-1: not checked)
};

// The start of a field's text.
Spot starts(std::uint32_t recno, std::string field, std::string text, long blobBytes = -1) {
    return Spot{recno, std::move(field), std::move(text), false, blobBytes};
}
// All of a field's text.
Spot is(std::uint32_t recno, std::string field, std::string text, long blobBytes = -1) {
    return Spot{recno, std::move(field), std::move(text), true, blobBytes};
}

struct Case {
    std::string name;
    std::string path;                  // below the fixture folder
    std::vector<std::string> refusal;  // phrases of the refusal; empty: the table opens
    std::uint32_t physical = 0, live = 0;
    int fields = 0;
    int codePage = 0;
    Spot spot;
    std::vector<std::string> tags;       // the production index's tags, in order
    std::vector<std::uint32_t> deleted;  // records marked deleted
    std::string readOnlyBecause;         // writes refused, with this phrase; empty: writable
    std::string checkFault;              // what the consistency check reports; empty: nothing
    std::vector<Patch> patches;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// A table that opens: its counts (physical, live), fields, code page and one field's text.
Case opens(std::string name, std::string path, std::uint32_t physical, std::uint32_t live,
           int fields, int codePage, Spot spot = {}) {
    Case c;
    c.name = std::move(name);
    c.path = std::move(path);
    c.physical = physical;
    c.live = live;
    c.fields = fields;
    c.codePage = codePage;
    c.spot = std::move(spot);
    return c;
}

Case refused(std::string name, std::string path, std::vector<std::string> phrases) {
    Case c;
    c.name = std::move(name);
    c.path = std::move(path);
    c.refusal = std::move(phrases);
    return c;
}

Case withTags(Case c, std::vector<std::string> tags) {
    c.tags = std::move(tags);
    return c;
}
Case withDeleted(Case c, std::vector<std::uint32_t> deleted) {
    c.deleted = std::move(deleted);
    return c;
}
Case readOnlyBecause(Case c, std::string phrase) {
    c.readOnlyBecause = std::move(phrase);
    return c;
}
// The table is sound but for this (a phrase of the one fault the consistency check reports).
Case checkFinds(Case c, std::string phrase) {
    c.checkFault = std::move(phrase);
    return c;
}
// A variant of the real table, changed in the copy before it is opened.
Case patched(Case c, std::vector<Patch> patches) {
    c.patches = std::move(patches);
    return c;
}

std::string hx(const std::string& b) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (unsigned char c : b) {
        s += d[c >> 4];
        s += d[c & 15];
    }
    return s;
}

// The file offset of a byte of a record: record recno (1-based), byte fieldOffset within it.
std::uint64_t recordByte(std::uint32_t headerLength, std::uint32_t recordLength,
                         std::uint32_t recno, std::uint32_t fieldOffset) {
    return headerLength + std::uint64_t(recno - 1) * recordLength + fieldOffset;
}

const char* const kBug77 = "javadbf/bug-77-no-header-record-terminator/";

const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        // ---- dBASE III, IV and 5 tables of other tools: they open -------------------------
        opens("Tdbf_DBase3Plus_MemoInDBaseIIILayout", "tdbf/DBASE3+.dbf", 3, 3, 5, 1252,
              starts(1, "MEMO", "Dbase 3+ Record1\r\nDbase 3+ Record1\r\n")),
        opens(
            "Tdbf_DBase4_EmptyMemoFile1024", "tdbf/DBASE4.dbf", 4, 4, 6, 1252,
            is(1, "CHAR", "This dBase IV table has been created by the borland database desktop")),
        opens("Tdbf_DBaseWin_BinaryAndOleFields", "tdbf/DBASEWIN.dbf", 4, 4, 8, 1252,
              is(2, "CHAR", "Record 2")),
        opens(
            "Tdbf_VisualDBase_Memo1024ByteBlocks", "tdbf/VisualDBase.dbf", 3, 3, 8, 1252,
            starts(1, "MEMO", "Visual dbase memo record 1\r\nVisual dbase memo record 1\r\n", 252)),
        withTags(opens("Tdbf_Demo_RtfMemosAndWesternEuropeanIndex", "tdbf/TDBF_DEMO.DBF", 17, 17, 4,
                       1252, starts(2, "DESCR", "{\\rtf1\\ansi\\ansicpg1252\\deff0\\", 899)),
                 {"ID"}),
        withDeleted(withTags(opens("Tdbf_Disco_MultiLevelIndexAndDeletedRecord", "tdbf/disco.DBF",
                                   1561, 1560, 10, 1252, is(1, "AUTHOR", "2 IN A ROOM")),
                             {"AUTHOR"}),
                    {1561}),
        opens("Tdbf_Table1_Cp850MemosOverSeveralBlocks", "tdbf/table1.DBF", 9, 9, 3, 850,
              starts(1, "FIELD2", "<<<AA0 : 1 of 86 >>>\r\n<<<AA0 : 2 of 86 >>>\r\n", 1969)),
        patched(opens("Tdbf_Table1_Cp850Decoding", "tdbf/table1.DBF", 9, 9, 3, 850,
                      starts(1, "FIELD2", "\u00f8<<AA0 : 1 of 86 >>>\r\n", 1969)),
                {put(".dbt", 512 + 8, "\x9b")}),
        opens("Tdbf_Table1WithoutExtension", "tdbf/Table1", 100, 100, 2, 1252,
              is(1, "FIELD2", "I4493")),
        patched(opens("Tdbf_Table1WithoutExtension_Cp1252Decoding", "tdbf/Table1", 100, 100, 2,
                      1252, is(1, "FIELD2", "\u203a\u20ac493")),
                {put("", recordByte(97, 30, 1, 10), "\x9b\x80")}),
        readOnlyBecause(
            withTags(opens("Jdbfdriver_NumericTagMakesTableReadOnly", "jdbfdriver/index/TEST.DBF",
                           3, 3, 2, 437, is(3, "TEST1", "0test3")),
                     {"TEST1", "TEST2"}),
            "TEST2"),
        // The header says a production index exists, but none was ever published with it.
        checkFinds(
            opens(
                "DbfDataReader_Client_ZeroPaddedMemoPointersAndTrailingJunk",
                "dbfdatareader/client.dbf", 8, 8, 10, 1252,
                is(1, "CLIEN_HIST",
                   "85-200  08/02/85\r\n    C-300-400 BOOK CASE                535.00 1\r\n", 67)),
            "production index"),
        opens("Infused_DBase8b_ExactMemoLengths", "infused-dbf/dbase_8b.dbf", 10, 10, 6, 1252,
              is(2, "MEMO", "Second memo", 11)),
        opens("Infused_DBase83_DBaseIIIMemoAndCp1252Fallback", "infused-dbf/dbase_83.dbf", 67, 67,
              15, 1252, starts(2, "DESC", "Gift wrap you don't have to do\u2026Petits fours")),
        withDeleted(opens("DbdXBase_Test_DeletedRecordAndDBaseIIIMemo", "dbd-xbase/test.dbf", 3, 2,
                          5, 1252, is(2, "NOTE", "This is a memo for record 2", 27)),
                    {2}),
        // Its header flag means a FoxPro structural CDX, which is no production index of ours.
        checkFinds(opens("DbdXBase_Rooms_LineFeedTerminatorAndCdx", "dbd-xbase/rooms.dbf", 42, 42,
                         2, 1252, is(2, "ROOMNAME", "Bay  1")),
                   "production index"),
        checkFinds(patched(opens("DbdXBase_Rooms_Cp437Decoding", "dbd-xbase/rooms.dbf", 42, 42, 2,
                                 437, is(2, "ROOMNAME", "\u00a2ay  1")),
                           {put("", 29, "\x1b"), put("", recordByte(97, 21, 2, 1), "\x9b")}),
                   "production index"),
        opens("Javadbf_NoHeaderTerminator",
              std::string(kBug77) + "continents_no_header_record_terminator.dbf", 7, 7, 1, 1252,
              is(1, "name", "North America")),
        opens("Javadbf_NulHeaderTerminator",
              std::string(kBug77) + "continents-null-header-record-terminator.dbf", 7, 7, 1, 1252,
              is(2, "name", "South America")),
        // A memo file gone missing: every record reads, every memo reads empty, nothing is
        // written, and the check says what is missing.
        readOnlyBecause(checkFinds(opens("Infused_DBase83_MemoFileMissing",
                                         "infused-dbf/dbase_83_missing_memo.dbf", 67, 67, 15, 1252,
                                         is(2, "DESC", "", 0)),
                                   "dbase_83_missing_memo.dbt is missing"),
                        "memo file"),
        readOnlyBecause(
            checkFinds(opens("Javadbf_Student_MemoFileMissing", "javadbf/bug-49/student.dbf", 3, 3,
                             8, 1252, is(1, "address", "", 0)),
                       "student.dbt is missing"),
            "memo file"),
        opens("Infused_Polygon_NoFields", "infused-dbf/polygon.dbf", 1, 1, 0, 1252),
        opens("Javadbf_Agencias_NoRecords", "javadbf/bug-37/agencias.dbf", 0, 0, 102, 1252),

        // ---- refused, with the reason -------------------------------------------------------
        refused("Javadbf_Inventory_DBase7", "javadbf/inventory.dbf", {"dBASE 7"}),
        refused("Javadbf_TestDelete_DBase7NoMemo", "javadbf/test_delete.dbf", {"dBASE 7"}),
        refused("Infused_DBase30_VisualFoxPro", "infused-dbf/dbase_30.dbf", {"FoxPro", "0x30"}),
        refused("Infused_DBase31_VisualFoxProAutoincrement", "infused-dbf/dbase_31.dbf",
                {"FoxPro", "0x31"}),
        refused("Infused_DBase32_VisualFoxProVarchar", "infused-dbf/dbase_32.dbf",
                {"FoxPro", "0x32"}),
        refused("Infused_DBaseF5_FoxPro2", "infused-dbf/dbase_f5.dbf", {"FoxPro", "0xF5"}),
        refused("Infused_FoxProDatabaseContainer", "infused-dbf/foxprodb/FOXPRO-DB-TEST.DBC",
                {"FoxPro"}),
        patched(refused("DbdXBase_Rooms_FoxBase", "dbd-xbase/rooms.dbf", {"FoxPro", "0xFB"}),
                {put("", 0, "\xfb")}),
        refused("Infused_DBase02_DBaseII", "infused-dbf/dbase_02.dbf", {"version byte 0x02"}),
        refused("DbdXBase_Types_CurrencyField", "dbd-xbase/types.dbf",
                {"unknown type", "'Y'", "PAYMENT"}),
        patched(refused("DbdXBase_Rooms_DateTimeField", "dbd-xbase/rooms.dbf",
                        {"unknown type", "'T'", "FACILITY"}),
                {put("", 32 + 32 + 11, "T")}),
        patched(
            refused("DbdXBase_Rooms_FieldType7", "dbd-xbase/rooms.dbf", {"unknown type", "'7'"}),
            {put("", 32 + 11, "7")}),
        patched(refused("Tdbf_Disco_Truncated", "tdbf/disco.DBF", {"damaged", "1561"}),
                {cutAt(70000)}),
        patched(refused("DbdXBase_Rooms_RecordLengthDoesNotMatchFields", "dbd-xbase/rooms.dbf",
                        {"damaged", "record length"}),
                {put("", 10, "\x20")}),
        patched(refused("DbdXBase_Rooms_Encrypted", "dbd-xbase/rooms.dbf", {"encrypted"}),
                {put("", 15, "\x01")}),
    };
    return all;
}

class ForeignTables : public ::testing::TestWithParam<Case> {};

QString fieldText(db::TableFile& t, int f, const std::string& raw, std::string* blob) {
    const db::FieldDef& fd = t.header().fields[static_cast<std::size_t>(f)];
    if (fd.isBlob()) {
        *blob = t.readBlob(f, raw);
        return t.codePage().decode(*blob);
    }
    QString s = t.codePage().decode(std::string_view(raw).substr(fd.offset, fd.length));
    while (!s.isEmpty() && (s.back() == QLatin1Char(' ') || s.back() == QChar(0))) s.chop(1);
    return s;
}

// Walks a tag forward and backward through the engine and checks its order and its entries
// against the records: every record once (dBASE keeps the keys of deleted records), keys in
// nondecreasing order, equal keys by record number, and for a tag on a character field each
// key the field's bytes.
void checkTag(db::TableFile& t, int tag) {
    const db::TagInfo& info = t.tagInfo(tag);
    SCOPED_TRACE("tag " + info.name);
    const std::uint32_t n = t.physicalCount();
    const std::size_t limit = std::size_t(n) * 2 + 10;

    std::vector<db::IndexEntry> forward;
    for (auto e = t.firstEntry(tag); e && forward.size() <= limit;
         e = t.seek(tag, e->key, e->recno + 1))
        forward.push_back(*e);
    std::vector<db::IndexEntry> backward;
    for (auto e = t.lastEntry(tag); e && backward.size() <= limit;
         e = t.seekBefore(tag, e->key, e->recno))
        backward.push_back(*e);

    ASSERT_EQ(forward.size(), n) << "one entry per record";
    ASSERT_EQ(backward.size(), n);
    std::reverse(backward.begin(), backward.end());
    std::set<std::uint32_t> seen;
    const int field = t.header().fieldIndex(info.expression);
    const bool onCharField = info.keyType == 'C' && field >= 0 &&
                             t.header().fields[static_cast<std::size_t>(field)].type == 'C';
    std::string raw;
    for (std::size_t i = 0; i < forward.size(); ++i) {
        const db::IndexEntry& e = forward[i];
        ASSERT_GE(e.recno, 1u) << "entry " << i;
        ASSERT_LE(e.recno, n) << "entry " << i;
        EXPECT_TRUE(seen.insert(e.recno).second) << "record " << e.recno << " twice";
        EXPECT_EQ(e.key.size(), info.keyLength) << "entry " << i;
        EXPECT_EQ(backward[i].recno, e.recno) << "backward walk differs at " << i;
        EXPECT_EQ(backward[i].key, e.key) << "backward walk differs at " << i;
        if (i > 0) {
            const db::IndexEntry& p = forward[i - 1];
            const int c = t.compareKeys(p.key, e.key);
            EXPECT_LE(c, 0) << "keys out of order at " << i << ": " << hx(p.key) << " > "
                            << hx(e.key);
            if (c == 0) {
                EXPECT_LT(p.recno, e.recno) << "equal keys out of record order at " << i;
            }
        }
        if (onCharField) {
            ASSERT_TRUE(t.readRecord(e.recno, raw));
            EXPECT_EQ(e.key, t.keyOf(tag, raw)) << "record " << e.recno;
        }
    }
    // A lookup of every key finds its first entry.
    for (std::size_t i = 0; i < forward.size(); ++i) {
        if (i > 0 && forward[i - 1].key == forward[i].key)
            continue;
        auto e = t.seek(tag, forward[i].key, 0);
        ASSERT_TRUE(e) << "seek of entry " << i;
        EXPECT_EQ(e->recno, forward[i].recno) << "seek of entry " << i;
    }
}

TEST_P(ForeignTables, OpenOrRefuse) {
    RUVA_SKIP_WITHOUT_FOREIGN_TABLE(GetParam().path);
    const Case& c = GetParam();
    TempDir dir;
    const std::string path = copyTable(c.path, dir.path());
    applyPatches(path, c.patches);
    if (HasFatalFailure())
        return;
    const Snapshot before = snapshot(dir.path());

    if (!c.refusal.empty()) {
        try {
            db::TableFile::open(db::FileSystem::real(), path);
            ADD_FAILURE() << c.path << " opened; it should be refused";
        } catch (const plat::DatabaseError& e) {
            const std::string msg = e.what();
            for (const std::string& phrase : c.refusal)
                EXPECT_NE(msg.find(phrase), std::string::npos) << msg;
            EXPECT_NE(msg.find(db::baseName(path)), std::string::npos)
                << "the message names the table: " << msg;
        }
        EXPECT_EQ(differences(before, snapshot(dir.path())), "");
        return;
    }

    std::shared_ptr<db::TableFile> t;
    try {
        t = db::TableFile::open(db::FileSystem::real(), path);
    } catch (const plat::Error& e) {
        FAIL() << c.path << " refused: " << e.what();
    }
    // Nothing but the engine's note in the index header is ever written by an open.
    EXPECT_EQ(differences(before, snapshot(dir.path()), 64, 128), "");
    EXPECT_FALSE(t->indexRebuiltAtOpen()) << "the other tool's index was rebuilt";

    EXPECT_EQ(t->physicalCount(), c.physical);
    EXPECT_EQ(t->liveCount(), c.live);
    EXPECT_EQ(static_cast<int>(t->header().fields.size()), c.fields);
    EXPECT_EQ(t->codePage().number(), c.codePage);
    if (!c.readOnlyBecause.empty()) {
        EXPECT_FALSE(t->writable());
        EXPECT_NE(t->readOnlyReason().find(c.readOnlyBecause), std::string::npos)
            << t->readOnlyReason();
    } else {
        EXPECT_TRUE(t->writable()) << t->readOnlyReason();
    }

    // Every record and every memo reads; exactly the expected records are marked deleted.
    std::vector<std::uint32_t> deleted;
    std::string raw;
    for (std::uint32_t r = 1; r <= t->physicalCount(); ++r) {
        ASSERT_TRUE(t->readRecord(r, raw)) << "record " << r;
        EXPECT_TRUE(raw[0] == ' ' || raw[0] == '*') << "record " << r;
        if (db::TableFile::isDeleted(raw))
            deleted.push_back(r);
        for (std::size_t f = 0; f < t->header().fields.size(); ++f) {
            if (!t->header().fields[f].isBlob())
                continue;
            try {
                t->readBlob(static_cast<int>(f), raw);
            } catch (const plat::Error& e) {
                ADD_FAILURE() << "record " << r << " field " << t->header().fields[f].name << ": "
                              << e.what();
            }
        }
    }
    EXPECT_EQ(deleted, c.deleted);

    if (c.spot.recno != 0) {
        const int f = t->header().fieldIndex(c.spot.field);
        ASSERT_GE(f, 0) << c.spot.field;
        ASSERT_TRUE(t->readRecord(c.spot.recno, raw));
        std::string blob;
        const QString text = fieldText(*t, f, raw, &blob);
        const QString want = QString::fromStdString(c.spot.text);
        if (c.spot.exact) {
            EXPECT_EQ(text, want);
        } else {
            EXPECT_TRUE(text.startsWith(want)) << text.left(want.size() + 20).toStdString();
        }
        if (c.spot.blobBytes >= 0) {
            EXPECT_EQ(static_cast<long>(blob.size()), c.spot.blobBytes);
        }
    }

    std::vector<std::string> tags;
    for (int i = 0; i < t->tagCount(); ++i) tags.push_back(t->tagInfo(i).name);
    EXPECT_EQ(tags, c.tags);
    for (int i = 0; i < t->tagCount(); ++i) checkTag(*t, i);

    // Reading changed nothing either.
    EXPECT_EQ(differences(before, snapshot(dir.path()), 64, 128), "");
}

// Opened read-only (as the checking tool opens), the engine writes nothing at all, and the
// consistency check finds nothing wrong with tables other tools wrote (but what is really
// missing).
class ForeignTablesReadOnly : public ::testing::TestWithParam<Case> {};

TEST_P(ForeignTablesReadOnly, WritesNothingAndChecksClean) {
    RUVA_SKIP_WITHOUT_FOREIGN_TABLE(GetParam().path);
    const Case& c = GetParam();
    TempDir dir;
    const std::string path = copyTable(c.path, dir.path());
    applyPatches(path, c.patches);
    if (HasFatalFailure())
        return;
    const Snapshot before = snapshot(dir.path());
    db::OpenOptions ro;
    ro.readOnly = true;
    std::shared_ptr<db::TableFile> t;
    try {
        t = db::TableFile::open(db::FileSystem::real(), path, ro);
    } catch (const plat::Error& e) {
        FAIL() << c.path << " refused read-only: " << e.what();
    }
    EXPECT_FALSE(t->writable());
    EXPECT_EQ(t->physicalCount(), c.physical);
    EXPECT_EQ(t->liveCount(), c.live);
    std::vector<std::string> faults = t->check();
    std::string all;
    for (const auto& f : faults) all += f + "; ";
    if (c.checkFault.empty()) {
        EXPECT_TRUE(faults.empty()) << all;
    } else {
        ASSERT_EQ(faults.size(), 1u) << all;
        EXPECT_NE(faults[0].find(c.checkFault), std::string::npos) << all;
    }
    t.reset();
    EXPECT_EQ(differences(before, snapshot(dir.path())), "");
}

std::vector<Case> openingCases() {
    std::vector<Case> out;
    for (const Case& c : cases())
        if (c.refusal.empty())
            out.push_back(c);
    return out;
}

std::string caseName(const ::testing::TestParamInfo<Case>& i) {
    return i.param.name;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ForeignTables, ::testing::ValuesIn(cases()), caseName);
INSTANTIATE_TEST_SUITE_P(Fixtures, ForeignTablesReadOnly, ::testing::ValuesIn(openingCases()),
                         caseName);

// ---- through table objects ----------------------------------------------------------------

std::unique_ptr<data::Table> openObject(const std::string& path) {
    auto t = std::make_unique<data::Table>();
    t->setDirectory(db::dirName(path));
    t->setTableName(QString::fromStdString(db::baseName(path)));
    return t;
}

TEST(ForeignTableObjects, TdbfDemoInIdOrderWithRtfMemos) {
    RUVA_SKIP_WITHOUT_FOREIGN_TABLE("tdbf/TDBF_DEMO.DBF");
    TempDir dir;
    const std::string path = copyTable("tdbf/TDBF_DEMO.DBF", dir.path());
    const Snapshot before = snapshot(dir.path());
    auto t = openObject(path);
    t->setIndexName(QStringLiteral("ID"));
    t->Open();
    EXPECT_EQ(t->RecordCount(), 17);
    EXPECT_EQ(t->FieldCount(), 4);
    QStringList ids;
    for (t->First(); !t->Eof(); t->Next()) {
        ids << t->FieldByName(QStringLiteral("ID")).Text();
        const QString descr = t->FieldByName(QStringLiteral("DESCR")).Text();
        EXPECT_TRUE(descr.startsWith(QStringLiteral("{\\rtf1\\ansi"))) << ids.back().toStdString();
        ASSERT_LE(ids.size(), 17);
    }
    QStringList sorted = ids;
    sorted.sort();
    EXPECT_EQ(ids, sorted);
    EXPECT_EQ(ids.size(), 17);
    EXPECT_EQ(ids.value(0), QStringLiteral("a5"));

    ASSERT_TRUE(t->FindKey(QStringLiteral("b2")));
    EXPECT_EQ(t->FieldByName(QStringLiteral("TITLE")).Text(), QStringLiteral("Simple program *"));
    EXPECT_EQ(t->FieldByName(QStringLiteral("DEMO")).Text(), QStringLiteral("simple"));
    EXPECT_FALSE(t->FindKey(QStringLiteral("zz")));
    t->Close();
    EXPECT_EQ(differences(before, snapshot(dir.path()), 64, 128), "");
}

TEST(ForeignTableObjects, ClientMemosAndDeletedRecordsSkipped) {
    RUVA_SKIP_WITHOUT_FOREIGN_TABLE("dbfdatareader/client.dbf");
    RUVA_SKIP_WITHOUT_FOREIGN_TABLE("dbd-xbase/test.dbf");
    TempDir dir;
    auto t = openObject(copyTable("dbfdatareader/client.dbf", dir.path()));
    t->Open();
    EXPECT_EQ(t->RecordCount(), 8);
    EXPECT_EQ(t->FieldByName(QStringLiteral("CLIENT")).Text(),
              QStringLiteral("WRIGHT & SONS, LTD."));
    EXPECT_TRUE(t->FieldByName(QStringLiteral("CLIEN_HIST"))
                    .Text()
                    .startsWith(QStringLiteral("85-200  08/02/85\r\n")));

    TempDir dir2;
    auto d = openObject(copyTable("dbd-xbase/test.dbf", dir2.path()));
    d->Open();
    EXPECT_EQ(d->RecordCount(), 2);
    QStringList notes;
    for (d->First(); !d->Eof(); d->Next()) notes << d->FieldByName(QStringLiteral("NOTE")).Text();
    EXPECT_EQ(notes, QStringList({QStringLiteral("This is a memo for record no one"),
                                  QStringLiteral("This is a memo for record 3")}));
}

// A production index with a tag the engine cannot keep (a numeric key): the table reads and
// finds through its character tag, and every write is refused with a message naming the tag,
// before anything is written.
TEST(ForeignTableObjects, NumericTagTableReadsButRefusesWrites) {
    RUVA_SKIP_WITHOUT_FOREIGN_TABLE("jdbfdriver/index/TEST.DBF");
    TempDir dir;
    const std::string path = copyTable("jdbfdriver/index/TEST.DBF", dir.path());
    const Snapshot before = snapshot(dir.path());
    auto t = openObject(path);
    t->setIndexName(QStringLiteral("TEST1"));
    t->Open();
    EXPECT_EQ(t->RecordCount(), 3);
    ASSERT_TRUE(t->FindKey(QStringLiteral("test2")));
    EXPECT_EQ(t->FieldByName(QStringLiteral("TEST2")).Text(), QStringLiteral("20"));
    QStringList order;
    for (t->First(); !t->Eof(); t->Next()) order << t->FieldByName(QStringLiteral("TEST1")).Text();
    EXPECT_EQ(order, QStringList({QStringLiteral("0test3"), QStringLiteral("test1"),
                                  QStringLiteral("test2")}));

    auto refused = [](const std::function<void()>& op) -> std::string {
        try {
            op();
        } catch (const plat::DatabaseError& e) {
            return e.what();
        }
        return "(no failure)";
    };
    const std::string insert = refused([&] { t->Insert(); });
    EXPECT_NE(insert.find("TEST2"), std::string::npos) << insert;
    t->First();
    const std::string edit = refused([&] { t->Edit(); });
    EXPECT_NE(edit.find("TEST2"), std::string::npos) << edit;
    const std::string del = refused([&] { t->Delete(); });
    EXPECT_NE(del.find("TEST2"), std::string::npos) << del;

    auto file = db::TableFile::open(db::FileSystem::real(), path);
    std::string raw;
    ASSERT_TRUE(file->readRecord(1, raw));
    const std::string append = refused([&] { file->append(raw, {}); });
    EXPECT_NE(append.find("TEST2"), std::string::npos) << append;
    const std::string update = refused([&] { file->update(1, raw, {}, raw); });
    EXPECT_NE(update.find("TEST2"), std::string::npos) << update;
    const std::string erase = refused([&] { file->erase(1, raw); });
    EXPECT_NE(erase.find("TEST2"), std::string::npos) << erase;
    file.reset();
    t->Close();
    EXPECT_EQ(differences(before, snapshot(dir.path())), "") << "nothing may be written";
}

}  // namespace
