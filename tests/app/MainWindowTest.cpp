// The main window's creation sequence, settings, description list and shutdown, headless.
#include <gtest/gtest.h>

#include <QFile>
#include <QTest>
#include <QTimer>

#include <unistd.h>

#include <filesystem>
#include <memory>

#include "app/Ruvar1.h"
#include "find/Search.h"
#include "platform/core/Error.h"
#include "platform/ui/Application.h"
#include "platform/ui/FormGeometry.h"
#include "store/EntryTable.h"
#include "support/EntryFixture.h"
#include "support/ForeignWriter.h"
#include "support/FullDisk.h"
#include "support/MainWindowFixture.h"

using namespace testing_support;

namespace {

// The directory holds no table file when the program starts, so the start itself has to run the
// creating statements, open the result and show the window. A clean run leaves both recorders
// empty: errors collects error messages, boxes collects message boxes.
TEST(StartUp, FirstStartInAnEmptyDirectoryCreatesTheWholeTable) {
    TempDir dir;
    Program p({}, {.dir = dir.path(), .create = false});
    p.start();
    EXPECT_TRUE(p.rec.errors.isEmpty()) << p.rec.errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(p.rec.boxes.isEmpty());
    // A table consists of three files that belong together: the records (.dbf), the memo texts
    // (.dbt) and the index tags (.mdx). A start that made just the first would still open but
    // could not hold texts or look entries up.
    for (const char* f : {"ruva_db.dbf", "ruva_db.dbt", "ruva_db.mdx"})
        EXPECT_TRUE(std::filesystem::exists(dir.file(f))) << f;
    // This is an ASSERT because the field list and the record-bound controls below mean nothing
    // while the table is closed.
    ASSERT_TRUE(p.form->VelloTable.Active());
    QStringList names;
    p.form->VelloTable.GetFieldNames(names);
    // SOUND and PICTURE come from two statements of their own that run after the one creating the
    // table, so finding both shows that the sequence ran to its end.
    EXPECT_TRUE(names.contains(QStringLiteral("SOUND")) &&
                names.contains(QStringLiteral("PICTURE")));
    EXPECT_EQ(p.form->DescriptionList->count(), 0);
    EXPECT_EQ(p.form->DescriptionList->ItemIndex(), -1);
    EXPECT_TRUE(p.form->DescriptionList->isEnabled());
    EXPECT_EQ(p.form->DescriptionBox->text(), QString());
    EXPECT_TRUE(p.form->isVisible());
}

// Passing false to createEntryTable leaves out the SOUND and PICTURE fields, which is the shape
// the start has to recognise and widen. The 25 numbered entries make a lost, doubled or mixed-up
// record show up in the count or in a text.
TEST(StartUp, AnOlderTableGainsSoundAndPictureAndKeepsEveryEntry) {
    TempDir dir;
    createEntryTable(dir.path(), false);
    {
        // The inner block ends the life of this table object before the program starts, so the
        // program meets finished files and no second user of them.
        auto t = openEntryTable(dir.path());
        for (int i = 0; i < 25; ++i)
            addEntry(*t, {QStringLiteral("old %1").arg(i),
                          QStringLiteral("k%1").arg(i),
                          {},
                          {},
                          {},
                          {},
                          QStringLiteral("text %1").arg(i)});
    }
    Program p({}, {.dir = dir.path(), .create = false});
    p.start();
    EXPECT_TRUE(p.rec.errors.isEmpty()) << p.rec.errors.join(QLatin1Char('\n')).toStdString();
    QStringList names;
    p.form->VelloTable.GetFieldNames(names);
    // The full list is compared, not just the presence of the names, because the order counts too:
    // the new fields go behind TEXT, SOUND first, and the seven older ones keep their places.
    EXPECT_EQ(names.join(QLatin1Char(',')),
              QStringLiteral("DESCRIPTIO,KEY1,KEY2,KEY3,KEY4,KEY5,TEXT,SOUND,PICTURE"));
    EXPECT_EQ(p.form->DescriptionList->count(), 25);
    // The first entry is the one shown after a start without a stored description. Reading its
    // text shows that the memo reference still leads to the right text after the widening. The
    // lookup by "Text" also shows that field names match whatever their case.
    EXPECT_EQ(p.form->VelloTable.FieldByName(QStringLiteral("Text")).Text(),
              QStringLiteral("text 0"));
    EXPECT_TRUE(p.form->VelloTable.FieldByName(QStringLiteral("Sound")).IsNull());
    // The table is closed before the checker reads the same files, so the check sees what was
    // finally stored and not a state in between.
    p.form->VelloTable.Close();
    std::string report;
    EXPECT_EQ(runCheck(dir.path(), &report), 0) << report;
    // This second reading uses a library that shares no code with the program, so an error made
    // alike in writing and reading would still be noticed. It is optional: without the library a
    // note is printed and the test can still pass.
    if (std::filesystem::exists("/usr/lib/python3/dist-packages/dbfread")) {
        std::string cmd = "/usr/bin/python3 -c \"import dbfread; t = dbfread.DBF('" +
                          dir.file("ruva_db.dbf") +
                          "', encoding='cp1252'); print(len(list(t)), t.field_names[-1])\"";
        FILE* f = ::popen(cmd.c_str(), "r");
        // The buffer starts zeroed, so a script that fails before printing leaves an empty string
        // and the comparison fails. On success print puts a space between the count and the last
        // field name, which gives "25 PICTURE" and a line end.
        char buf[256] = {};
        std::fgets(buf, sizeof buf, f);
        ::pclose(f);
        EXPECT_EQ(std::string(buf), "25 PICTURE\n");
    } else {
        std::printf("note: python3-dbfread is not installed; the independent read was skipped\n");
    }
}

// A first start or an upgrade cut short (a full disk, a kill) after some of the statements ran:
// the next start completes it through the same statements, and every entry stays.
struct InterruptedStart {
    // Names the case in the test's name and in failure output.
    const char* name;
    int indexStatements;  // how many of CreatePrimary, CreateIndexes1..5 ran
    bool sound, picture;  // which of the two ALTERs ran
    // The index file is removed after the statements and the five entries, so with this set even a
    // case where all six index statements ran needs its six tags built anew.
    bool indexFileGone;
};
// GoogleTest finds this overload through the argument's type and prints the case name in a
// failure; otherwise it would dump the bytes of the struct.
void PrintTo(const InterruptedStart& c, std::ostream* os) {
    *os << c.name;
}

class Interrupted : public ::testing::TestWithParam<InterruptedStart> {};

// The set-up replays the program's own statements up to a chosen point, adds entries, and then
// lets a normal start finish the job. Whatever the point, the outcome has to be the same: nine
// fields, six tags, five entries and no message to the user.
TEST_P(Interrupted, TheNextStartCompletesItWithAllFieldsAndSixTags) {
    const InterruptedStart& c = GetParam();
    TempDir dir;
    // Each call uses a fresh query object for one statement, so nothing carries over from one to
    // the next, and the sequence can stop between any two of them as an interrupted start would.
    auto run = [&](const QStringList& sql) {
        data::Query q;
        q.setDirectory(dir.path());
        q.SQL = sql;
        q.ExecSQL();
    };
    run(store::CreateTable());
    if (c.indexStatements > 0)
        run(store::CreatePrimary());
    // The primary tag counts as the first statement, so the loop starts at 1. With indexStatements
    // = 3 it runs CreatePrimary, CreateIndexes(1) and CreateIndexes(2); with 6 it goes up to
    // CreateIndexes(5); with 0 or 1 the loop does nothing.
    for (int i = 1; i < c.indexStatements; ++i) run(store::CreateIndexes(i));
    if (c.sound)
        run(store::CreateSound());
    // Independent of the sound condition above, so that PICTURE can exist without SOUND, an order
    // the program's own sequence does not produce.
    if (c.picture)
        run(store::CreatePicture());
    {
        // Entries written meanwhile by a table object that knows nothing of the program's tags.
        data::Table t;
        // Name and directory have to be set before Open, which uses them to find the files.
        t.setTableName(store::kTableName);
        t.setDirectory(dir.path());
        t.Open();
        for (int i = 0; i < 5; ++i) {
            t.Insert();
            t.FieldByName(QStringLiteral("Descriptio")).setText(QStringLiteral("kept %1").arg(i));
            t.FieldByName(QStringLiteral("Text")).setText(QStringLiteral("its text %1").arg(i));
            t.Post();
        }
    }
    if (c.indexFileGone)
        std::filesystem::remove(dir.file("ruva_db.mdx"));

    Program p({}, {.dir = dir.path(), .create = false});
    // A stored description makes the start look up one particular entry after completing the
    // table. "kept 3" is neither the first nor the last of the five, so landing on it by accident
    // is ruled out.
    p.writeIni(QStringLiteral("[Ruva]\nDescription=kept 3\n"));
    p.start();
    EXPECT_TRUE(p.rec.errors.isEmpty()) << p.rec.errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(p.rec.boxes.isEmpty()) << p.rec.boxes.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(p.form->VelloTable.Active());
    QStringList names;
    p.form->VelloTable.GetFieldNames(names);
    // A field that is already there keeps its place and the missing one is added behind it. With
    // PICTURE alone present, sound is false and picture true, so the condition is false and SOUND
    // comes last. In the other cases SOUND is either there first or added first, as in SoundOnly
    // or OnlyTheTable.
    EXPECT_EQ(names.join(QLatin1Char(',')),
              QStringLiteral("DESCRIPTIO,KEY1,KEY2,KEY3,KEY4,KEY5,TEXT,") +
                  (c.sound || !c.picture ? QStringLiteral("SOUND,PICTURE")
                                         : QStringLiteral("PICTURE,SOUND")));
    EXPECT_EQ(p.form->DescriptionBox->text(), QStringLiteral("kept 3"));
    EXPECT_EQ(p.form->TextMemo->toPlainText(), QStringLiteral("its text 3"));
    EXPECT_EQ(p.form->DescriptionList->count(), 5);
    p.form->VelloTable.Close();
    std::string report;
    EXPECT_EQ(runCheck(dir.path(), &report), 0) << report;
    // The checker's report has a line for each tag it meets. Looking for the names is needed as
    // well as the zero status, because a consistent index file with fewer tags might pass the
    // check by itself.
    for (const char* tag :
         {"DESCRIPTIO", "KEY1INDEX", "KEY2INDEX", "KEY3INDEX", "KEY4INDEX", "KEY5INDEX"})
        EXPECT_NE(report.find(std::string("tag ") + tag), std::string::npos) << tag << report;
}

// The cases cover a stop before any tag, a stop among the tags, a stop between the two added
// fields, and the loss of the whole index file. The last argument turns the case name into the
// test name, so names have to be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Cases, Interrupted,
                         ::testing::Values(InterruptedStart{"OnlyTheTable", 0, false, false, false},
                                           InterruptedStart{"TwoTags", 2, false, false, false},
                                           InterruptedStart{"NoIndexFile", 6, true, true, true},
                                           InterruptedStart{"SoundOnly", 6, true, false, false},
                                           InterruptedStart{"PictureOnly", 6, false, true, false},
                                           InterruptedStart{"SomeTagsAndSoundOnly", 3, true, false,
                                                            false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A memo file without its table still holds the user's texts, and creating a new table under the
// same name would need that file name. The start therefore moves the leftovers to names with
// "-orphaned-" in them, creates an empty table and reports the new names.
TEST(StartUp, AMemoAndIndexWithoutTheirTableAreKeptAndTheUserIsToldWhere) {
    TempDir dir;
    createEntryTable(dir.path());
    {
        auto t = openEntryTable(dir.path());
        addEntry(*t, {QStringLiteral("bank"), {}, {}, {}, {}, {}, QStringLiteral("PIN 4711")});
    }
    // Both files are read before the start, since afterwards their names belong to the new, empty
    // table. The copies are what the moved files are compared with.
    const std::string memo = readFile(dir.file("ruva_db.dbt"));
    const std::string index = readFile(dir.file("ruva_db.mdx"));
    std::filesystem::remove(dir.file("ruva_db.dbf"));  // restored from a backup without it

    Program p({}, {.dir = dir.path(), .create = false});
    p.start();
    EXPECT_TRUE(p.rec.errors.isEmpty()) << p.rec.errors.join(QLatin1Char('\n')).toStdString();
    // One box has to cover both files; the loop below looks for each new name in this same text.
    ASSERT_EQ(p.rec.boxes.size(), 1);
    const QString box = p.rec.boxes[0];
    EXPECT_TRUE(box.startsWith(QStringLiteral("Ruva: The table RUVA_DB.DBF was missing")))
        << box.toStdString();
    EXPECT_TRUE(box.contains(QString::fromStdString(dir.path()))) << box.toStdString();
    EXPECT_TRUE(box.contains(QStringLiteral("A new, empty table was created.")))
        << box.toStdString();
    ASSERT_TRUE(p.form->VelloTable.Active());
    EXPECT_EQ(p.form->VelloTable.RecordCount(), 0);
    int kept = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = e.path().filename();
        if (name.find("-orphaned-") == std::string::npos)
            continue;
        // Counting matters because the checks in this loop run only for files that are found.
        // Without the count, a start that simply overwrote the leftovers would pass.
        ++kept;
        EXPECT_TRUE(box.contains(QString::fromStdString(name))) << name << box.toStdString();
        // The new names keep their endings, so the ending decides which of the two saved contents
        // applies: the memo's for .dbt, otherwise the index's.
        EXPECT_EQ(readFile(e.path()), name.ends_with(".dbt") ? memo : index) << name;
    }
    EXPECT_EQ(kept, 2);
}

// The memo is moved aside before the table is created, so when the creation fails the user has to
// learn both things: that there is no table, and where the texts went.
TEST(StartUp, AMemoKeptBeforeACreateThatFailsIsStillReported) {
    TempDir dir;
    writeFile(dir.file("RUVA_DB.DBT"), "every information text stored so far");
    FullDisk disk;
    disk.full = true;
    Program p({}, {.dir = dir.path(), .create = false});
    // Only the creating statement gets the full disk. The move of the memo goes through the
    // ordinary file system and succeeds, which brings about the state under test.
    p.form->CreateTable.setFileSystem(&disk);
    p.start();
    ASSERT_EQ(p.rec.boxes.size(), 2) << p.rec.boxes.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(p.rec.boxes[0].contains(QStringLiteral("Can't create RUVA database!")));
    // The failure of the creation is reported first and the moved file second. Here just the fixed
    // beginning of the new name is checked, with an arrow between old and new; the loop below
    // compares the complete name found on disk.
    EXPECT_TRUE(p.rec.boxes[1].contains(QStringLiteral("RUVA_DB.DBT \u2192 RUVA_DB-orphaned-")))
        << p.rec.boxes[1].toStdString();
    EXPECT_TRUE(p.rec.boxes[1].contains(QStringLiteral("No new table could be created.")))
        << p.rec.boxes[1].toStdString();
    int kept = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = e.path().filename();
        if (name.find("-orphaned-") == std::string::npos)
            continue;
        ++kept;
        EXPECT_TRUE(p.rec.boxes[1].contains(QString::fromStdString(name))) << name;
        EXPECT_EQ(readFile(e.path()), "every information text stored so far");
    }
    EXPECT_EQ(kept, 1);
}

// A link to a missing target looks like a missing table when it is opened, yet the memo beside it
// belongs to the table on the other end, perhaps on a drive that is not mounted. So nothing may be
// moved aside and nothing created, and the start has to end with a message and a closed table.
TEST(StartUp, ATableNameThatLeadsNowhereLeavesEveryFileAsItIs) {
    TempDir dir;
    ASSERT_EQ(::symlink("/nonexistent-drive/RUVA_DB.DBF", dir.file("RUVA_DB.DBF").c_str()), 0);
    writeFile(dir.file("RUVA_DB.DBT"), "the texts of the table the link leads to");
    Program p({}, {.dir = dir.path(), .create = false});
    p.start();
    ASSERT_EQ(p.rec.boxes.size(), 1);
    EXPECT_TRUE(p.rec.boxes[0].contains(QStringLiteral("Can't create RUVA database!")));
    ASSERT_EQ(p.rec.errors.size(), 1);
    EXPECT_TRUE(p.rec.errors[0].contains(QStringLiteral("link to a file that does not exist")))
        << p.rec.errors[0].toStdString();
    EXPECT_FALSE(p.form->VelloTable.Active());
    // Read under its old name: a memo moved aside, as in the tests above, would make this
    // comparison fail.
    EXPECT_EQ(readFile(dir.file("RUVA_DB.DBT")), "the texts of the table the link leads to");
    // is_symlink looks at the link itself and not at its target, so it holds although the target
    // does not exist. It would fail if a new table had replaced the link.
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("RUVA_DB.DBF")));
}

TEST(StartUp, ATableThatCannotBeCreatedShowsTheMessage) {
    TempDir dir;
    // A directory where the table file should be: it neither opens nor can be created.
    std::filesystem::create_directory(dir.file("RUVA_DB.DBF"));
    Program p({}, {.dir = dir.path(), .create = false});
    p.start();
    // No memo or index lies beside the directory, so the one box is the failed creation and no
    // report of moved files follows.
    ASSERT_EQ(p.rec.boxes.size(), 1);
    EXPECT_EQ(
        p.rec.boxes[0],
        QStringLiteral("Ruva: Can't create RUVA database! No further information is available."));
    EXPECT_EQ(p.rec.errors.size(), 1);  // then reading the field names fails, and says so
    EXPECT_FALSE(p.form->VelloTable.Active());
}

struct SettingsCase {
    const char* name;
    // The text of the settings file. An empty string means that no file is written, which tests
    // the built-in defaults.
    const char* ini;
    // The expected state after the start, not the input; an unusable value in the file shows up
    // here as its default.
    bool bold, italic, underline, strikeOut, wrap;
    const char* family;
    int size;
};
void PrintTo(const SettingsCase& c, std::ostream* os) {
    *os << c.name;
}

class Settings : public ::testing::TestWithParam<SettingsCase> {};

// The settings are checked on the controls after a full start, so reading the file, replacing bad
// values by defaults and applying the result are covered together.
TEST_P(Settings, AreAppliedAtStart) {
    const SettingsCase& c = GetParam();
    TempDir dir;
    Program p({}, {.dir = dir.path(), .create = false});
    if (*c.ini)
        p.writeIni(QString::fromUtf8(c.ini));
    p.start();
    const QFont f = p.form->TextMemo->font();
    EXPECT_EQ(f.bold(), c.bold);
    EXPECT_EQ(f.italic(), c.italic);
    EXPECT_EQ(f.underline(), c.underline);
    EXPECT_EQ(f.strikeOut(), c.strikeOut);
    EXPECT_EQ(f.family(), QString::fromUtf8(c.family));
    EXPECT_EQ(f.pointSize(), c.size);
    EXPECT_EQ(p.form->TextMemo->WordWrap(), c.wrap);
    // The button and the menu item show the same setting with opposite meaning: the button is down
    // when wrapping is off, the menu item is ticked when it is on. A change to one has to keep
    // this inversion.
    EXPECT_EQ(p.form->WordWrapButton->isChecked(), !c.wrap);
    EXPECT_EQ(p.form->Wordwrap1->isChecked(), c.wrap);
}

// Only 1 switches a style on, so Bold=2 and Bold=-1 both leave it off, while 0x1 is read as
// hexadecimal and counts as 1. Section and key names match in any case, as [ruva] and bold show. A
// WordWrap of 7 is neither 0 nor 1 and falls back to wrapping, and a Size that is no number falls
// back to 8.
INSTANTIATE_TEST_SUITE_P(
    Cases, Settings,
    ::testing::Values(
        SettingsCase{"NoFile", "", false, false, false, false, true, "MS Sans Serif", 8},
        SettingsCase{"BoldTwoIsNotBold", "[Ruva]\nBold=2\n", false, false, false, false, true,
                     "MS Sans Serif", 8},
        SettingsCase{"BoldMinusOneIsNotBold", "[Ruva]\nBold=-1\n", false, false, false, false, true,
                     "MS Sans Serif", 8},
        SettingsCase{"BoldAndItalic", "[ruva]\nbold=1\nItalic=1\n", true, true, false, false, true,
                     "MS Sans Serif", 8},
        SettingsCase{"StrikeoutAsWrittenIsRead", "[Ruva]\nStrikeout=1\nUnderline=0x1\n", false,
                     false, true, true, true, "MS Sans Serif", 8},
        SettingsCase{"FontAndNoWrap", "[Ruva]\nName=Courier New\nSize=12\nWordWrap=0\n", false,
                     false, false, false, false, "Courier New", 12},
        SettingsCase{"WordWrapJunkIsDefault", "[Ruva]\nWordWrap=7\nSize=abc\n", false, false, false,
                     false, true, "MS Sans Serif", 8}),
    [](const auto& info) { return std::string(info.param.name); });

// The first run changes the memo's font and wrapping and exits; the second one starts in the same
// directory and has to come up with the same look. Both halves are needed, since a key written
// under one name and read under another would pass either half alone.
TEST(Shutdown, WritesEverySettingAndEndsWithStatusOne) {
    TempDir dir;
    {
        Program p({}, {.dir = dir.path(), .create = false});
        p.start();
        // The changes are made on the control itself, so the exit has to collect the values from
        // there and cannot rely on what it read at the start.
        QFont f = p.form->TextMemo->font();
        f.setBold(true);
        f.setItalic(true);
        f.setStrikeOut(true);
        p.form->TextMemo->setFont(f);
        p.form->TextMemo->setWordWrap(false);
        p.form->SaveSettingsAndExit();
        EXPECT_EQ(p.exitCode, 1);
        EXPECT_FALSE(p.form->VelloTable.Active());
        const QString ini = p.iniText();
        // Keys that end in "=" are checked for presence alone, because their values depend on the
        // window's placement or on the entry shown. The others have values that this test fixes.
        for (const char* key : {"WinState=0", "Left=", "Top=", "Width=", "Height=", "Description=",
                                "Color=0", "Name=MS Sans Serif", "Size=8", "Bold=1", "Italic=1",
                                "Underline=0", "Strikeout=1", "WordWrap=0"})
            EXPECT_TRUE(ini.contains(QString::fromLatin1(key))) << key << "\n" << ini.toStdString();
    }
    // The first program is gone by now, because its block has ended, so this one learns the
    // settings from the file alone.
    Program again({}, {.dir = dir.path(), .create = false});
    again.start();
    EXPECT_TRUE(again.form->TextMemo->font().bold() && again.form->TextMemo->font().italic() &&
                again.form->TextMemo->font().strikeOut());
    EXPECT_FALSE(again.form->TextMemo->WordWrap());
    EXPECT_TRUE(again.form->WordWrapButton->isChecked());
    // An empty table with nothing typed gained no all-empty entry at the first exit.
    EXPECT_EQ(again.form->VelloTable.RecordCount(), 0);
}

// For a maximized window the stored width and height have to be those it returns to, not the size
// of the screen. Otherwise restoring it after the next start would leave it as large as before.
TEST(Shutdown, MaximizedWindowStoresItsStateAndNormalBounds) {
    TempDir dir;
    {
        Program p({}, {.dir = dir.path(), .create = false});
        p.writeIni(QStringLiteral("[Ruva]\nLeft=40\nTop=50\nWidth=700\nHeight=500\n"));
        p.start();
        // Window geometry and state changes arrive through events, so the loop gets a moment to
        // deliver them before the bounds are read. The same holds for the waits after
        // showMaximized and the second start.
        QTest::qWait(50);
        EXPECT_EQ(ui::frameBounds(p.form.get()), QRect(40, 50, 700, 500));
        p.form->showMaximized();
        QTest::qWait(50);
        p.form->SaveSettingsAndExit();
        const QString ini = p.iniText();
        // WinState is 2 for a maximized window and 0 for a normal one, as the test above expects.
        EXPECT_TRUE(ini.contains(QStringLiteral("WinState=2"))) << ini.toStdString();
        EXPECT_TRUE(ini.contains(QStringLiteral("Width=700"))) << ini.toStdString();
        EXPECT_TRUE(ini.contains(QStringLiteral("Height=500"))) << ini.toStdString();
    }
    Program again({}, {.dir = dir.path(), .create = false});
    again.start();
    QTest::qWait(50);
    // windowState is a set of flags, so the maximized bit is tested by itself; others may be set
    // beside it.
    EXPECT_TRUE(again.form->windowState() & Qt::WindowMaximized);
}

// Nothing here posts the record explicitly. The exit has to store the pending insert before it
// closes the table, and note its description in the settings, so that the next start can find and
// show it.
TEST(Shutdown, AnEntryBeingTypedIsStoredAndShownAtTheNextStart) {
    TempDir dir;
    {
        Program p({}, {.dir = dir.path(), .create = false});
        p.start();
        p.form->VelloTable.Insert();
        p.form->DescriptionBox->setFocus();
        QTest::keyClicks(p.form->DescriptionBox, QStringLiteral("typed entry"));
        QTest::keyClicks(p.form->Key2Box, QStringLiteral("lower"));
        p.form->SaveSettingsAndExit();
        EXPECT_EQ(p.exitCode, 1);
        EXPECT_TRUE(p.iniText().contains(QStringLiteral("Description=typed entry")));
    }
    Program again({}, {.dir = dir.path(), .create = false});
    again.start();
    EXPECT_EQ(again.form->DescriptionBox->text(), QStringLiteral("typed entry"));
    // The key was typed as "lower" and comes back as "LOWER": keywords are kept in capitals, while
    // the description keeps its case.
    EXPECT_EQ(again.form->Key2Box->text(), QStringLiteral("LOWER"));
    EXPECT_EQ(again.form->DescriptionList->count(), 1);
}

// Storing the entry and ending the program must not depend on the settings file. The write fails,
// gives one message, and the exit goes on to status 1 with the entry in the table.
TEST(Shutdown, SettingsThatCannotBeWrittenDoNotKeepTheProgramOpen) {
    TempDir dir;
    Program p({}, {.dir = dir.path(), .create = false});
    p.start();
    // The path is replaced after the start and leads through ruva.ini, which the next line makes a
    // plain file. No directory can be created below a file, so the write fails whatever rights the
    // user running the test has.
    p.form->settingsPath = QString::fromStdString(dir.file("ruva.ini/cannot/be"));
    writeFile(dir.file("ruva.ini"), "a file where a directory would have to be");
    p.form->VelloTable.Insert();
    QTest::keyClicks(p.form->DescriptionBox, QStringLiteral("kept"));
    p.form->SaveSettingsAndExit();
    ASSERT_EQ(p.rec.errors.size(), 1);
    EXPECT_TRUE(p.rec.errors[0].startsWith(QStringLiteral("Unable to write to ")))
        << p.rec.errors[0].toStdString();
    EXPECT_EQ(p.exitCode, 1);
    // The entry is read back through a new table object, which shows that it reached the files and
    // not just the program's own buffer.
    auto t = openEntryTable(dir.path(), true);
    EXPECT_EQ(t->FieldByName(QStringLiteral("Descriptio")).Text(), QStringLiteral("kept"));
}

// Closing the window has to go through the same saving as the exit command. The status and the
// written section together show that it did not merely hide the window.
TEST(Shutdown, TheCloseBoxEndsTheProgramLikeExit) {
    TempDir dir;
    Program p({}, {.dir = dir.path(), .create = false});
    p.start();
    p.form->close();
    EXPECT_EQ(p.exitCode, 1);
    EXPECT_TRUE(p.iniText().contains(QStringLiteral("[Ruva]")));
}

// The entries include a duplicate and an empty description, since the list holds an item per
// record and not per distinct text. The empty one sorts first, which gives the leading separator
// in the expected string.
TEST(DescriptionList, HoldsOneItemPerEntryInSortedOrderWithNothingSelected) {
    TempDir dir;
    createEntryTable(dir.path());
    {
        auto t = openEntryTable(dir.path());
        for (const char* d : {"beta", "Alpha", "beta", "", "gamma"})
            addEntry(*t, {QString::fromLatin1(d)});
    }
    Program p({}, {.dir = dir.path(), .create = false});
    p.start();
    EXPECT_EQ(p.form->DescriptionList->items().join(QLatin1Char('|')),
              QStringLiteral("|Alpha|beta|beta|gamma"));
    EXPECT_EQ(p.form->DescriptionList->ItemIndex(), -1);
    EXPECT_EQ(p.form->DescriptionBox->text(),
              QStringLiteral("beta"));  // natural order, the first entry
    // A second fill has to replace the items; appending would give 10 instead of 5. VelloInitTable
    // has to be closed again when the refill returns.
    p.form->RefillDescriptionList();
    EXPECT_EQ(p.form->DescriptionList->count(), 5);
    EXPECT_FALSE(p.form->VelloInitTable.Active());
}

// The order of writing is the reverse of the alphabet on purpose. When the stored description is
// missing, the entry shown is "zulu", the first one written, and not "alpha", the first one in the
// index, although the index is selected in both cases.
TEST(DescriptionList, TheEntryShownLastComesBackAndAMissingOneLeavesTheFirst) {
    TempDir dir;
    createEntryTable(dir.path());
    {
        auto t = openEntryTable(dir.path());
        for (const char* d : {"zulu", "mike", "alpha"}) addEntry(*t, {QString::fromLatin1(d)});
    }
    {
        Program p({}, {.dir = dir.path(), .create = false});
        p.writeIni(QStringLiteral("[Ruva]\nDescription=mike\n"));
        p.start();
        EXPECT_EQ(p.form->DescriptionBox->text(), QStringLiteral("mike"));
        EXPECT_EQ(p.form->VelloTable.IndexName(), QStringLiteral("Descriptio"));
    }
    Program p({}, {.dir = dir.path(), .create = false});
    p.writeIni(QStringLiteral("[Ruva]\nDescription=deleted long ago\n"));
    p.start();
    EXPECT_EQ(p.form->DescriptionBox->text(), QStringLiteral("zulu"));
    EXPECT_EQ(p.form->VelloTable.IndexName(), QStringLiteral("Descriptio"));
}

// A frame of 300 by 200 is requested, and the window has to hold at 500 by 413 or more.
TEST(Layout, TheWindowNeverGetsSmallerThanItsMinimum) {
    TempDir dir;
    Program p({}, {.dir = dir.path(), .create = false});
    p.start();
    QTest::qWait(20);
    ui::setFrameBounds(p.form.get(), 10, 10, 300, 200);
    QTest::qWait(50);
    EXPECT_GE(ui::frameWidth(p.form.get()), 500);
    EXPECT_GE(ui::frameHeight(p.form.get()), 413);
    // The expected positions are worked out from the width the window really got, since that may
    // be more than the minimum. At a width of 500 the button starts at 500 - 77 - 14 = 409 and the
    // image ends at 398, so both follow the right edge.
    const int W = ui::frameWidth(p.form.get());
    EXPECT_EQ(p.form->SearchButton->x(), W - 77 - 14);
    EXPECT_EQ(p.form->DBImage->x() + p.form->DBImage->width(), W - 102);
}

}  // namespace

namespace {

// With a slice of 0 the refill lets events through while it walks the entries, so a command can
// start a second refill inside the first. The two must not both add their items: the end result is
// 40 items, not 80 and not a part of them.
TEST(DescriptionList, ARefillStartedDuringARefillLeavesEachDescriptionOnce) {
    TempDir dir;
    createEntryTable(dir.path());
    {
        auto t = openEntryTable(dir.path());
        for (int i = 0; i < 40; ++i) addEntry(*t, {QStringLiteral("entry %1").arg(i)});
    }
    Program p({}, {.dir = dir.path(), .create = false});
    p.start();
    p.form->refillSliceMs = 0;  // hand the loop a turn at every chance, so commands get in between
    // Another program wrote the table, so the refills read it whole.
    foreignTouch(dir.file("ruva_db.dbf"));
    // Shows that the inner refill really took place. If the timer ran too late or not at all, the
    // checks on the list would pass without testing anything.
    int nested = 0;
    // Posted twice over, so that it runs at the second turn, inside the walk of the entries.
    QTimer::singleShot(0, p.form.get(), [&] {
        QTimer::singleShot(0, p.form.get(), [&] {
            ++nested;
            EXPECT_FALSE(p.form->DescriptionList->isEnabled());  // the running refill disabled it
            p.form->RefillDescriptionList();
        });
    });
    p.form->RefillDescriptionList();
    // Gives anything the two refills may have left for later a chance to run before the list is
    // judged.
    QTest::qWait(20);
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(p.form->DescriptionList->count(), 40);
    EXPECT_TRUE(p.form->DescriptionList->isEnabled());
    // removeDuplicates returns how many items it dropped. A count of 40 alone would also fit 20
    // entries listed twice; 0 rules that out.
    EXPECT_EQ(p.form->DescriptionList->items().removeDuplicates(), 0);
}

// The text arrives while the list is empty or half full, when its entry may not be there to be
// found. The search therefore has to be made good at the end of the refill, matching "phone j"
// with the beginning of "Phone Jon" regardless of case.
TEST(DescriptionList, AQuickFindTypedWhileTheListIsFilledFindsItsEntryOnceTheListIsFull) {
    TempDir dir;
    createEntryTable(dir.path());
    {
        auto t = openEntryTable(dir.path());
        for (int i = 0; i < 40; ++i) addEntry(*t, {QStringLiteral("entry %1").arg(i)});
        addEntry(*t, {QStringLiteral("Phone Jon")});
    }
    Program p({}, {.dir = dir.path(), .create = false});
    p.start();
    p.form->refillSliceMs = 0;
    foreignTouch(dir.file("ruva_db.dbf"));  // read whole, the list emptied meanwhile
    QTimer::singleShot(0, p.form.get(), [&] {
        QTimer::singleShot(0, p.form.get(), [&] {
            EXPECT_FALSE(p.form->DescriptionList->isEnabled());
            p.form->QuickFindBox->setText(QStringLiteral("phone j"));
        });
    });
    p.form->RefillDescriptionList();
    ASSERT_EQ(p.form->DescriptionList->count(), 41);
    EXPECT_EQ(p.form->DescriptionList->item(p.form->DescriptionList->ItemIndex()),
              QStringLiteral("Phone Jon"));
    EXPECT_EQ(p.form->DescriptionBox->text(), QStringLiteral("Phone Jon"));
    // A refill with the box left as it was does not move the selection.
    p.go(QStringLiteral("entry 3"));
    // The box still holds "phone j", but that search has been dealt with. Repeating it after each
    // refill would pull the user away from an entry chosen since, here "entry 3".
    p.form->RefillDescriptionList();
    EXPECT_EQ(p.form->DescriptionBox->text(), QStringLiteral("entry 3"));
}

}  // namespace

namespace {

// Each control gets a program of its own, because the key press ends it. The key is sent to the
// control itself, so the test shows that none of the three keeps Esc to itself.
TEST(Shutdown, EscOnTheListOrAButtonPressesExit) {
    for (const char* target : {"DescriptionList", "NextButton", "QuickFindBox"}) {
        TempDir dir;
        Program p({}, {.dir = dir.path(), .create = false});
        p.start();
        p.form->activateWindow();
        auto* w = p.form->findChild<QWidget*>(QString::fromLatin1(target));
        ASSERT_NE(w, nullptr) << target;
        w->setFocus();
        QTest::keyClick(w, Qt::Key_Escape);
        EXPECT_EQ(p.exitCode, 1) << target;
    }
}

// The information box uses Esc itself, as a memo does: it drops the typing not yet stored, and
// the program goes on.
TEST(Shutdown, EscInTheInformationBoxDropsItsTypingInsteadOfEndingTheProgram) {
    // The entry is handed to the fixture, which sets up the table with it, so the memo has a
    // stored text to fall back to.
    Program p({{QStringLiteral("entry"), {}, {}, {}, {}, {}, QStringLiteral("its text")}});
    p.start();
    p.form->activateWindow();
    ui::DBMemo* memo = p.form->TextMemo;
    memo->setFocus();
    // The cursor goes behind the last character so that the typing is appended: "its text" becomes
    // "its text typed".
    memo->setCursorPosition(memo->buffer().size());
    QTest::keyClicks(memo, QStringLiteral(" typed"));
    ASSERT_EQ(memo->toPlainText(), QStringLiteral("its text typed"));
    QTest::keyClick(memo, Qt::Key_Escape);
    EXPECT_EQ(memo->toPlainText(), QStringLiteral("its text"));
    // With nothing left to drop, a second Esc in the memo still does not end the program. An
    // exitCode of -1 means that no exit has taken place.
    QTest::keyClick(memo, Qt::Key_Escape);
    EXPECT_EQ(p.exitCode, -1);
}

// The table's directory is fixed before the current directory changes, and both the start and a
// later refill have to keep to it. Using a relative name would create a second, empty table
// wherever the user happened to browse.
TEST(StartUp, TheTableIsFoundWhereTheProgramStartedWhateverTheCurrentDirectory) {
    TempDir dir, elsewhere;
    createEntryTable(dir.path());
    {
        auto t = openEntryTable(dir.path());
        addEntry(*t, {QStringLiteral("at home")});
    }
    Program p({}, {.dir = dir.path(), .create = false});
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(elsewhere.path());  // as browsing in the attachment dialogs does
    p.start();
    p.form->RefillDescriptionList();
    // The current directory belongs to the whole process, so it is put back before the checks and
    // before the temporary directories are cleaned up; later tests would inherit it otherwise.
    std::filesystem::current_path(before);
    EXPECT_EQ(p.form->DescriptionList->items(), QStringList{QStringLiteral("at home")});
    EXPECT_FALSE(std::filesystem::exists(elsewhere.file("ruva_db.dbf")));
}

// ---- a table that can be read but not written -----------------------------------------------

struct UnwritableStart {
    const char* name;
    bool full;  // else the table's files may only be read
    // The phrase the message has to contain, so that the user learns the particular reason and not
    // just that storing is impossible.
    const char* because;
    bool withAttachments = true;     // else an older table, without SOUND and PICTURE
    const char* onlyFile = nullptr;  // only the file of this ending may only be read
};
void PrintTo(const UnwritableStart& c, std::ostream* os) {
    *os << c.name;
}

class Unwritable : public ::testing::TestWithParam<UnwritableStart> {};

// A table that cannot be written is still useful for reading. The start has to say so once, then
// list, find and search as usual, and the exit must neither try to store anything nor ask about
// it. The second start, on an ordinary file system, shows that nothing was harmed meanwhile.
TEST_P(Unwritable, IsAnnouncedOnceShowsAndLooksUpEveryEntryAndExitStoresNothing) {
    const UnwritableStart& c = GetParam();
    TempDir dir;
    createEntryTable(dir.path(), c.withAttachments);
    {
        auto t = openEntryTable(dir.path());
        for (const char* d : {"router", "bank", "printer"})
            addEntry(*t, {QString::fromLatin1(d), {}, {}, {}, {}, {}, QStringLiteral("details")});
    }
    // Without the index file the start has to rebuild it, and the full disk refuses that. With the
    // index in place there might be nothing to write, and the lack of space would go unnoticed.
    if (c.full)
        std::filesystem::remove(dir.file("ruva_db.mdx"));  // written by another tool, say
    const std::string tableBefore = readFile(dir.file("ruva_db.dbf"));
    FullDisk disk;
    disk.full = c.full;
    // The three kinds of trouble exclude each other. For OnlyTheIndexMayBeRead, full is false and
    // onlyFile is ".mdx", so readOnly stays false and just that ending is restricted below.
    disk.readOnly = !c.full && !c.onlyFile;
    if (c.onlyFile)
        disk.readOnlyEndings = {c.onlyFile};
    Program p({}, {.dir = dir.path(), .create = false});
    // The form reads through two table objects, one for the entry shown and one for
    // VelloInitTable. Both need the restricted disk; otherwise one of them could still write.
    p.form->VelloTable.setFileSystem(&disk);
    p.form->VelloInitTable.setFileSystem(&disk);
    p.writeIni(QStringLiteral("[Ruva]\nDescription=bank\n"));
    p.start();
    EXPECT_TRUE(p.rec.errors.isEmpty()) << p.rec.errors.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(p.rec.boxes.size(), 1);
    EXPECT_TRUE(p.rec.boxes[0].contains(QString::fromStdString(dir.path())))
        << p.rec.boxes[0].toStdString();
    EXPECT_TRUE(p.rec.boxes[0].contains(QString::fromLatin1(c.because)))
        << p.rec.boxes[0].toStdString();
    EXPECT_TRUE(p.rec.boxes[0].contains(QStringLiteral("no change can be stored")));
    // The entries were written as router, bank, printer, so the sorted list has to come out right
    // even in the case where no index file could be built.
    EXPECT_EQ(p.form->DescriptionList->items().join(QLatin1Char(',')),
              QStringLiteral("bank,printer,router"));
    EXPECT_EQ(p.form->DescriptionBox->text(), QStringLiteral("bank"));
    p.form->QuickFindBox->setText(QStringLiteral("pri"));
    EXPECT_EQ(p.form->DescriptionBox->text(), QStringLiteral("printer"));
    // Lookup opens the search dialog: the shown entry, unchanged, is not written back first.
    TSearchForm search(p.form->VelloTable, p.form->TextMemo);
    p.form->SearchForm = &search;
    bool opened = false;
    // Posted before the click because the click does not return until the dialog is closed. The
    // timer fires inside the dialog's own event loop, notes that it is visible and closes it;
    // without it the test would hang.
    QTimer::singleShot(0, &search, [&] {
        opened = search.isVisible();
        search.close();
    });
    QTest::mouseClick(p.form->SearchButton, Qt::LeftButton);
    // The dialog is a local object that is destroyed before the form, so the form's pointer to it
    // is cleared while it is still valid.
    p.form->SearchForm = nullptr;
    EXPECT_TRUE(opened);
    p.form->SaveSettingsAndExit();
    EXPECT_TRUE(p.rec.errors.isEmpty()) << p.rec.errors.join(QLatin1Char('\n')).toStdString();
    // Still the one box from the start: neither looking entries up nor exiting repeats the
    // announcement.
    EXPECT_EQ(p.rec.boxes.size(), 1);
    EXPECT_EQ(p.exitCode, 1);
    // The bytes are compared inside EXPECT_TRUE, so a difference does not print two binary files
    // into the log.
    EXPECT_TRUE(readFile(dir.file("ruva_db.dbf")) == tableBefore);
    // The next start with space (or write access) rebuilds the index and works as ever.
    Program again({}, {.dir = dir.path(), .create = false});
    again.start();
    EXPECT_TRUE(again.rec.boxes.isEmpty()) << again.rec.boxes.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(again.form->VelloTable.CanModify());
    EXPECT_EQ(again.form->DescriptionList->count(), 3);
    QStringList names;
    again.form->VelloTable.GetFieldNames(names);
    EXPECT_TRUE(names.contains(QStringLiteral("SOUND")) &&
                names.contains(QStringLiteral("PICTURE")))
        << names.join(QLatin1Char(',')).toStdString();
}

// Arguments left out take the defaults of the struct: attachments present and no single file
// singled out. Just the older table and the two single-file cases need them spelled out.
INSTANTIATE_TEST_SUITE_P(
    Cases, Unwritable,
    ::testing::Values(UnwritableStart{"ReadOnlyFiles", false, "is read-only"},
                      UnwritableStart{"NoSpaceToRebuildTheIndex", true,
                                      "needs about 1 MB free to rebuild its index"},
                      // Sound and picture cannot be added: it is shown as
                      // it is.
                      UnwritableStart{"ReadOnlyOlderTable", false, "is read-only", false},
                      UnwritableStart{"OnlyTheIndexMayBeRead", false,
                                      "ruva_db.mdx may only be read", true, ".mdx"},
                      UnwritableStart{"OnlyTheMemoMayBeRead", false, "ruva_db.dbt may only be read",
                                      true, ".dbt"}),
    [](const auto& info) { return std::string(info.param.name); });

// A table restored without its memo file: every entry is listed, the texts show empty, the reason
// is said once at start, and no memo file is made over the gap the old one may be restored into.
TEST(StartUp, AMissingMemoFileIsSaidOnceAndEveryEntryIsListed) {
    TempDir dir;
    createEntryTable(dir.path());
    {
        auto t = openEntryTable(dir.path());
        for (const char* d : {"router", "bank", "printer"})
            addEntry(*t, {QString::fromLatin1(d), {}, {}, {}, {}, {}, QStringLiteral("details")});
    }
    std::filesystem::remove(dir.file("ruva_db.dbt"));
    // Kept for the comparison at the end. The records still refer to texts that are gone, and
    // those references have to survive so that a restored memo file fits again.
    const std::string tableBefore = readFile(dir.file("ruva_db.dbf"));
    Program p({}, {.dir = dir.path(), .create = false});
    p.writeIni(QStringLiteral("[Ruva]\nDescription=bank\n"));
    p.start();
    EXPECT_TRUE(p.rec.errors.isEmpty()) << p.rec.errors.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(p.rec.boxes.size(), 1);
    for (const char* phrase :
         {"ruva_db.dbt is missing", "texts, sounds and pictures cannot be shown",
          "no change can be stored"})
        EXPECT_TRUE(p.rec.boxes[0].contains(QString::fromLatin1(phrase)))
            << p.rec.boxes[0].toStdString();
    EXPECT_EQ(p.form->DescriptionList->items().join(QLatin1Char(',')),
              QStringLiteral("bank,printer,router"));
    EXPECT_EQ(p.form->DescriptionBox->text(), QStringLiteral("bank"));
    EXPECT_EQ(p.form->TextMemo->toPlainText(), QString());
    // Moving to another entry would store a changed record first. With no memo the texts show
    // empty, and that emptiness must not count as a change by the user.
    p.form->QuickFindBox->setText(QStringLiteral("pri"));
    EXPECT_EQ(p.form->DescriptionBox->text(), QStringLiteral("printer"));
    p.form->SaveSettingsAndExit();
    EXPECT_TRUE(p.rec.errors.isEmpty()) << p.rec.errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(p.rec.boxes.size(), 1);
    EXPECT_EQ(p.exitCode, 1);
    EXPECT_TRUE(readFile(dir.file("ruva_db.dbf")) == tableBefore);
    EXPECT_FALSE(std::filesystem::exists(dir.file("ruva_db.dbt")));
}

// Widening is an improvement the program can do without. When it fails, the reason is shown once
// and the table opens as it is, with its seven fields, its entries and their texts.
TEST(StartUp, AnOlderTableThatTheDiskHasNoRoomToWidenStillShowsEveryEntry) {
    TempDir dir;
    createEntryTable(dir.path(), false);
    {
        auto t = openEntryTable(dir.path());
        for (const char* d : {"router", "bank", "printer"})
            addEntry(*t, {QString::fromLatin1(d), {}, {}, {}, {}, {}, QStringLiteral("details")});
    }
    const std::string tableBefore = readFile(dir.file("ruva_db.dbf"));
    FullDisk disk;
    disk.full = true;
    {
        Program p({}, {.dir = dir.path(), .create = false});
        p.form->VelloTable.setFileSystem(&disk);
        p.form->VelloInitTable.setFileSystem(&disk);
        // The two ALTER statements get the full disk as well, since they are what has to fail
        // here. Two fields are missing, yet a single error is expected, so the same reason is not
        // repeated for the second one.
        p.form->CreateSound.setFileSystem(&disk);
        p.form->CreatePicture.setFileSystem(&disk);
        p.writeIni(QStringLiteral("[Ruva]\nDescription=bank\n"));
        p.start();
        ASSERT_EQ(p.rec.errors.size(), 1) << p.rec.errors.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(p.rec.errors[0].contains(QStringLiteral("No space left on device")))
            << p.rec.errors[0].toStdString();
        ASSERT_TRUE(p.form->VelloTable.Active());
        EXPECT_EQ(p.form->DescriptionList->items().join(QLatin1Char(',')),
                  QStringLiteral("bank,printer,router"));
        EXPECT_EQ(p.form->DescriptionBox->text(), QStringLiteral("bank"));
        EXPECT_EQ(p.form->TextMemo->toPlainText(), QStringLiteral("details"));
        p.form->SaveSettingsAndExit();
        EXPECT_EQ(p.exitCode, 1);
    }
    // The failed widening has to leave the old file byte for byte as it was, because it is the
    // sole copy of the entries.
    EXPECT_TRUE(readFile(dir.file("ruva_db.dbf")) == tableBefore);
    // With space again, the next start adds them.
    Program again({}, {.dir = dir.path(), .create = false});
    again.start();
    EXPECT_TRUE(again.rec.errors.isEmpty())
        << again.rec.errors.join(QLatin1Char('\n')).toStdString();
    QStringList names;
    again.form->VelloTable.GetFieldNames(names);
    EXPECT_EQ(names.join(QLatin1Char(',')),
              QStringLiteral("DESCRIPTIO,KEY1,KEY2,KEY3,KEY4,KEY5,TEXT,SOUND,PICTURE"));
    EXPECT_EQ(again.form->DescriptionList->count(), 3);
}

// The question is whether to exit without storing, so No means keep the change and stay, and Yes
// means lose it and leave. Each answer gets its own directory, disk and program.
TEST(Shutdown, AChangeThatCannotBeStoredIsKeptUnlessTheUserChoosesToLoseIt) {
    for (const ui::MsgResult answer : {ui::MsgResult::No, ui::MsgResult::Yes}) {
        const bool keep = answer == ui::MsgResult::No;
        TempDir dir;
        FullDisk disk;
        Program p({}, {.dir = dir.path(), .create = false});
        QStringList asked;
        // Records caption and text in one string, so the wording and the number of questions can
        // be checked, and gives the answer of the current round.
        ui::setMessageBoxAnswerer([&](const QString& text, const QString& caption) {
            asked << caption + QStringLiteral(": ") + text;
            return answer;
        });
        p.form->VelloTable.setFileSystem(&disk);
        p.start();
        p.form->VelloTable.Insert();
        p.form->DescriptionBox->setFocus();
        QTest::keyClicks(p.form->DescriptionBox, QStringLiteral("typed on a full disk"));
        // The disk fills up after the start and the typing, so creating the table succeeds and
        // just the storing of the entry fails.
        disk.full = true;
        p.form->SaveSettingsAndExit();
        ASSERT_EQ(p.rec.errors.size(), 1);
        EXPECT_TRUE(p.rec.errors[0].contains(QStringLiteral("No space left on device")))
            << p.rec.errors[0].toStdString();
        ASSERT_EQ(asked.size(), 1);
        EXPECT_EQ(asked[0],
                  QStringLiteral("Ruva: The change could not be stored. Exit without storing it?"));
        if (keep) {
            EXPECT_EQ(p.exitCode, -1) << "the program keeps running";
            // After No the record is still being inserted with its text intact, which is what
            // allows a second attempt once there is room.
            EXPECT_EQ(p.form->VelloTable.state(), data::State::Insert);
            EXPECT_EQ(p.form->DescriptionBox->text(), QStringLiteral("typed on a full disk"));
            disk.full = false;  // space freed
            p.form->SaveSettingsAndExit();
            // The count is still that of the first attempt, so the second exit stored the entry
            // without a new error.
            EXPECT_EQ(p.rec.errors.size(), 1);
        }
        EXPECT_EQ(p.exitCode, 1);
        EXPECT_FALSE(p.form->VelloTable.Active());
        auto t = openEntryTable(dir.path(), true);
        EXPECT_EQ(t->RecordCount(), keep ? 1 : 0);
        if (keep) {
            EXPECT_EQ(t->FieldByName(QStringLiteral("Descriptio")).Text(),
                      QStringLiteral("typed on a full disk"));
        }
        // Releases the table before the checker reads its files. Whether the entry was kept or
        // dropped, the failed write must not have left the files inconsistent.
        t.reset();
        std::string report;
        EXPECT_EQ(runCheck(dir.path(), &report), 0) << report;
    }
}

TEST(Shutdown, ADamagedMemoEndsWithOneMessageAndAnUnstorableCharacterAsksFirst) {
    {
        // The entry shown points past the end of its memo file: nothing is pending, so Exit says
        // what is wrong once and ends.
        TempDir dir;
        createEntryTable(dir.path());
        {
            auto t = openEntryTable(dir.path());
            addEntry(*t, {QStringLiteral("damaged"), {}, {}, {}, {}, {}, QStringLiteral("text")});
        }
        std::string b = readFile(dir.file("ruva_db.dbf"));
        // A DBF header stores its own length in bytes 8 and 9, low byte first: 0x41 and 0x01 would
        // give 0x41 + 0x100 = 321. The casts are needed because char may be signed, and a byte
        // above 127 would then turn negative and spoil the result.
        const std::size_t headerLength = std::uint8_t(b[8]) | (std::uint8_t(b[9]) << 8);
        // Skips the deletion mark (1), the description (40) and five keys of 20, so the TEXT field
        // of the first record begins 141 bytes after the header. It holds a block number as ten
        // characters, right-aligned. The replacement is ten characters long too, so nothing behind
        // it moves.
        b.replace(headerLength + 1 + 40 + 5 * 20, 10, "    999999");
        writeFile(dir.file("ruva_db.dbf"), b);
        Program p({}, {.dir = dir.path(), .create = false});
        p.start();
        // Start-up says what is wrong, not that the table cannot be created, and goes on.
        EXPECT_TRUE(p.rec.boxes.isEmpty()) << p.rec.boxes.join(QLatin1Char('\n')).toStdString();
        ASSERT_FALSE(p.rec.errors.isEmpty());
        EXPECT_TRUE(p.rec.errors[0].contains(QStringLiteral("is damaged")))
            << p.rec.errors[0].toStdString();
        EXPECT_TRUE(p.form->VelloTable.Active());
        EXPECT_EQ(p.form->DescriptionList->items(), QStringList{QStringLiteral("damaged")});
        // Emptied so that the count below covers the exit alone and not what the start reported.
        p.rec.errors.clear();
        p.form->SaveSettingsAndExit();
        EXPECT_LE(p.rec.errors.size(), 1) << p.rec.errors.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(p.rec.boxes.isEmpty()) << p.rec.boxes.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(p.exitCode, 1);
        // The damaged reference is left as it is: exiting must not rewrite a record that the user
        // did not change.
        EXPECT_TRUE(readFile(dir.file("ruva_db.dbf")) == b);
    }
    {
        // A character the table's code page cannot hold: the change stays pending on No.
        TempDir dir;
        Program p({}, {.dir = dir.path(), .create = false});
        p.start();
        p.form->VelloTable.Insert();
        p.form->DescriptionBox->setFocus();
        // The omega goes in as the text of a key event without a key code, because keyClicks works
        // from characters it can map to keys.
        QTest::sendKeyEvent(QTest::Click, p.form->DescriptionBox, Qt::Key_unknown,
                            QStringLiteral("\u03a9"), Qt::NoModifier);
        QTest::keyClicks(p.form->DescriptionBox, QStringLiteral(" ohm"));
        p.form->SaveSettingsAndExit();
        ASSERT_EQ(p.rec.errors.size(), 1);
        ASSERT_EQ(p.rec.boxes.size(), 1);
        EXPECT_EQ(p.rec.boxes[0],
                  QStringLiteral("Ruva: The change could not be stored. Exit without storing it?"));
        EXPECT_EQ(p.exitCode, -1);
        EXPECT_EQ(p.form->VelloTable.state(), data::State::Insert);
        // Replacing the text by one the code page can hold is enough to get out: the next exit
        // stores the same pending record and ends with status 1.
        p.form->DescriptionBox->clear();
        QTest::keyClicks(p.form->DescriptionBox, QStringLiteral("Ohm"));
        p.form->SaveSettingsAndExit();
        EXPECT_EQ(p.exitCode, 1);
        auto t = openEntryTable(dir.path(), true);
        EXPECT_EQ(t->FieldByName(QStringLiteral("Descriptio")).Text(), QStringLiteral("Ohm"));
    }
}

}  // namespace
