/*
 * Builds, fills, opens and checks entry tables for the tests, using the store's own SQL and
 * settings. createEntryTable must run first; openEntryTable then gives the table object that
 * addEntry posts through, and runCheck examines the resulting files from a separate process.
 */
#include "EntryFixture.h"

#include <cstdio>

#include "platform/data/Table.h"
#include "store/EntryTable.h"

namespace testing_support {

void createEntryTable(const std::string& dir, bool withAttachments) {
    auto run = [&](const QStringList& sql) {
        data::Query q;
        q.setDirectory(dir);
        q.SQL = sql;
        q.ExecSQL();
    };
    // The table has to exist before the index statements and the later additions can refer to it.
    run(store::CreateTable());
    run(store::CreatePrimary());
    for (int i = 1; i <= 5; ++i) run(store::CreateIndexes(i));
    if (withAttachments) {
        run(store::CreateSound());
        run(store::CreatePicture());
    }
}

void addEntry(data::Table& t, const EntryValues& v) {
    t.Insert();
    t.FieldByName(QStringLiteral("Descriptio")).setText(v.description);
    t.FieldByName(QStringLiteral("Key1")).setText(v.key1);
    t.FieldByName(QStringLiteral("Key2")).setText(v.key2);
    t.FieldByName(QStringLiteral("Key3")).setText(v.key3);
    t.FieldByName(QStringLiteral("Key4")).setText(v.key4);
    t.FieldByName(QStringLiteral("Key5")).setText(v.key5);
    t.FieldByName(QStringLiteral("Text")).setText(v.text);
    // An empty attachment's field is not even looked up, so entries without attachments also suit
    // a table created without those fields.
    if (!v.sound.empty())
        t.FieldByName(store::kSoundField).setBlob(v.sound);
    if (!v.picture.empty())
        t.FieldByName(store::kPictureField).setBlob(v.picture);
    t.Post();
}

std::unique_ptr<data::Table> openEntryTable(const std::string& dir, bool readOnly) {
    auto t = std::make_unique<data::Table>();
    store::configureEntryTable(*t);
    t->setDirectory(dir);
    t->setReadOnly(readOnly);
    // A read-only table posts nothing and gets no rule.
    if (!readOnly)
        t->BeforePost = store::VelloTableBeforePost;
    t->Open();
    return t;
}

int runCheck(const std::string& dir, std::string* out) {
    std::string cmd = std::string(RUVA_CHECK_EXE) + " '" + dir + "' 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p)
        return -1;
    std::string text;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) text.append(buf, n);
    int st = ::pclose(p);
    if (out)
        *out = text;
    // A tool ended by a signal has no exit status and gives -1, as a failed popen does.
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

}  // namespace testing_support
