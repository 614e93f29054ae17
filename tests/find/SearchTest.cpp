// The search dialog, headless, through its widgets: the design, the three phases, the gauge, the
// default button, the state kept between openings, failures, and what may happen while a text
// scan lets the message loop run.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <memory>
#include <random>

#include "app/Ruvar1.h"
#include "find/ScanProgress.h"
#include "find/Search.h"
#include "find/TextMatcher.h"
#include "platform/core/AsciiCase.h"
#include "platform/ui/Application.h"
#include "platform/ui/Gauge.h"
#include "platform/ui/ListBox.h"
#include "store/EntryTable.h"
#include "support/EntryFixture.h"

using namespace testing_support;

namespace {

// Drives the dialog against real table files: a fixture writes the entries, closes that writer,
// points the startup directory at the files and then builds the form over a second open table.
// Messages come back through the process-wide error sink, which, like the text scan slice, belongs
// to the whole process and is put back when the Dialog fixture goes. A click on the search button
// returns when the search is over, so the tests read the match list straight after it. What has to
// happen in the middle of a scan, or while a modal dialog is up, is queued on a zero timer before
// the blocking call. The matcher test needs no window, and the last two tests start from the main
// window.
QString u(const char* s) {
    return QString::fromUtf8(s);
}

// Takes the list by value, so the caller's list keeps its order. Used on both sides of a
// comparison, it takes the list box's own ordering out of the question.
QStringList sorted(QStringList l) {
    l.sort();
    return l;
}

// Only the first and third key words can be given here; the other three stay blank. That matters
// for a search with an empty term, which finds entries by a blank key word.
EntryValues entry(const QString& description, const QString& text = {}, const QString& key1 = {},
                  const QString& key3 = {}) {
    EntryValues e;
    e.description = description;
    e.text = text;
    e.key1 = key1;
    e.key3 = key3;
    return e;
}

// The dialog over a table in a fresh directory, with a browsing table standing in for the main
// window's. The text scan hands control to the loop after every entry, as designed.
class Dialog {
  public:
    // With makeTable false the directory stays empty and the browsing table is one that was never
    // opened, which is how the tests reach the failure to open.
    explicit Dialog(const std::vector<EntryValues>& entries, bool makeTable = true) {
        if (makeTable) {
            // The writing table lives in this block alone, so it is closed before the browsing
            // table opens the same files.
            createEntryTable(dir.path());
            auto t = openEntryTable(dir.path());
            for (const EntryValues& e : entries) addEntry(*t, e);
        }
        data::setStartupDirectory(dir.path());
        // The sink keeps a pointer to this fixture, so the destructor has to take it off again.
        // The fixture cannot be copied or moved, which keeps that pointer good until then.
        ui::Application::setErrorSink([this](const QString& m) { errors << m; });
        if (makeTable)
            vello = openEntryTable(dir.path());
        else
            vello = std::make_unique<data::Table>();
        // The form works on the browsing table and the memo of this fixture and owns neither, so
        // both must outlive it.
        form = std::make_unique<TSearchForm>(*vello, &memo);
        TSearchForm::setTextScanSlice(0);
    }
    // The form goes before the table it browses. The sink stays on until both are gone, so a
    // message raised while they close still lands in a living list. The slice is process-wide, and
    // leaving it at 0 would change how later tests scan.
    ~Dialog() {
        form.reset();
        vello.reset();
        ui::Application::setErrorSink(nullptr);
        TSearchForm::setTextScanSlice(10);
    }
    // ASSERT_TRUE returns from this function and not from the test that called it: after a failed
    // exposure the test goes on, already marked as failed.
    void open() {
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    // Sets the term and the check box by code, without moving the focus, then clicks. The click
    // runs the search to its end, turns of the message loop included, so the list returned is the
    // final one.
    QStringList search(const QString& term, bool withText) {
        form->SearchForBox->setText(term);
        form->IncludeTextCheck->setChecked(withText);
        form->SearchButton->click();
        return matches();
    }
    QStringList matches() const { return form->MatchList->items(); }
    // Reads the current record of the browsing table, which is how a test sees that View has moved
    // it.
    QString shown() { return vello->FieldByName(QStringLiteral("Descriptio")).Text(); }
    QString errorText() const { return errors.join(QLatin1Char('\n')); }

    // Members are destroyed in reverse order, so the directory, declared first, is removed after
    // whatever still has files open in it.
    TempDir dir;
    QPlainTextEdit memo;
    std::unique_ptr<data::Table> vello;
    std::unique_ptr<TSearchForm> form;
    // Declared last and so destroyed first, which is why the sink that writes here is taken off in
    // the destructor body and not left to the members.
    QStringList errors;
};

// ---- the design ------------------------------------------------------------------------------

TEST(SearchDialog, HasEveryControlInItsDesignedPlace) {
    // A table without entries is enough, as no search is run here.
    Dialog d({});
    TSearchForm& f = *d.form;
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Ruva Search"));
    EXPECT_EQ(f.size(), QSize(523, 248));
    EXPECT_EQ(f.minimumSize(), f.maximumSize()) << "a dialog frame is not sizeable";
    struct Control {
        QWidget* w;
        const char* name;
        const char* caption;
        QRect place;
        bool bold;
    };
    // Places are x, y, width, height. The term box and the gauge (72 + 357) and the list (12 +
    // 417) all end at 429, clear of the buttons that begin at 440. A null caption means the
    // control has none to compare.
    const Control controls[] = {
        {f.KeywordLabel, "KeywordLabel", "Search &for:", {12, 16, 52, 13}, false},
        {f.ResultLabel, "ResultLabel", "&Matches:", {12, 112, 44, 13}, false},
        {f.ProgressGauge, "ProgressGauge", nullptr, {72, 76, 357, 17}, false},
        {f.PercentLabel, "PercentLabel", "Status:", {12, 76, 33, 13}, false},
        {f.SearchForBox, "SearchForBox", nullptr, {72, 13, 357, 21}, false},
        {f.MatchList, "MatchList", nullptr, {12, 128, 417, 109}, false},
        {f.SearchButton, "SearchButton", "&Search", {440, 12, 77, 25}, true},
        {f.CancelButton, "CancelButton", "&Close", {440, 44, 77, 25}, true},
        {f.ViewButton, "ViewButton", "&View", {440, 128, 77, 25}, true},
        {f.LinePanel, "LinePanel", nullptr, {12, 108, 417, 1}, false},
        {f.IncludeTextCheck,
         "IncludeTextCheck",
         "&Include Text field in search",
         {72, 40, 157, 17},
         false},
    };
    for (const Control& c : controls) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.w->objectName(), QLatin1String(c.name));
        EXPECT_EQ(c.w->geometry(), c.place);
        EXPECT_EQ(c.w->font().bold(), c.bold);
        if (!c.caption)
            continue;
        // QWidget has no text of its own, so the caption is read through the two bases that do;
        // QAbstractButton covers the push buttons and the check box alike. The text comes back
        // with its ampersand, so the shortcut letter is checked too.
        if (auto* l = qobject_cast<QLabel*>(c.w)) {
            EXPECT_EQ(l->text(), QLatin1String(c.caption));
        }
        if (auto* b = qobject_cast<QAbstractButton*>(c.w)) {
            EXPECT_EQ(b->text(), QLatin1String(c.caption));
        }
    }
    EXPECT_EQ(f.KeywordLabel->buddy(), f.SearchForBox);
    EXPECT_EQ(f.ResultLabel->buddy(), f.MatchList);
    EXPECT_TRUE(f.MatchList->Sorted());
    EXPECT_FALSE(f.IncludeTextCheck->isChecked());
    EXPECT_FALSE(f.ProgressGauge->isEnabled());
    EXPECT_FALSE(f.PercentLabel->isEnabled());
    EXPECT_EQ(f.ProgressGauge->MinValue(), 0);
    EXPECT_EQ(f.ProgressGauge->MaxValue(), 100);
    EXPECT_EQ(f.ProgressGauge->Progress(), 0);
    EXPECT_TRUE(f.SearchButton->isDefault());
    EXPECT_FALSE(f.ViewButton->isDefault());
    // The dialog's own table stays closed until a search needs it.
    EXPECT_FALSE(f.RuvarSearchTable.Active());

    // Up to here the state is that of a form just built. Focus and key presses need a window on
    // the screen, so they come after the opening.
    d.open();
    // isHidden tells that the panel itself was hidden; a negated isVisible would also hold for a
    // child of a window not shown.
    EXPECT_TRUE(f.LinePanel->isHidden());
    EXPECT_EQ(QApplication::focusWidget(), f.SearchForBox);
    // The walk starts in the term box and ends there, so six Tabs prove the chain is closed and
    // that the gauge and the hidden panel are not part of it. Each key goes to whatever has the
    // focus at that moment, so one wrong stop shows in the steps after it as well.
    const QWidget* cycle[] = {f.IncludeTextCheck, f.SearchButton, f.CancelButton,
                              f.MatchList,        f.ViewButton,   f.SearchForBox};
    for (const QWidget* next : cycle) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
    }
    // Esc presses the cancel button, which closes the dialog.
    QTest::keyClick(f.SearchForBox, Qt::Key_Escape);
    EXPECT_FALSE(f.isVisible());
}

// ---- the three phases ------------------------------------------------------------------------

TEST(SearchDialog, FindsAKeyWordInAnyPlaceWhateverItsCase) {
    // Beta has the word as its third key word and Alpha as its first, with another case. Gamma's
    // word is longer than the term, and Delta has it in the text, which these searches leave out.
    Dialog d({entry(QStringLiteral("Beta"), {}, {}, QStringLiteral("phone")),
              entry(QStringLiteral("Alpha"), {}, QStringLiteral("Phone")),
              entry(QStringLiteral("Gamma"), {}, QStringLiteral("phones")),
              entry(QStringLiteral("Delta"), QStringLiteral("phone in the text only"))});
    d.open();
    for (const char* term : {"phone", "Phone", "PHONE"}) {
        // Compared without sorting: Beta is stored first, so getting Alpha first shows that the
        // list puts its items in order.
        EXPECT_EQ(d.search(QLatin1String(term), false),
                  (QStringList{QStringLiteral("Alpha"), QStringLiteral("Beta")}))
            << term;
        // The search table is closed again after each search, so the next one starts from a closed
        // table.
        EXPECT_FALSE(d.form->RuvarSearchTable.Active());
    }
    // A key word is matched whole, and a blank is part of the term.
    EXPECT_EQ(d.search(QStringLiteral("phon"), false), QStringList());
    EXPECT_EQ(d.search(QStringLiteral("phone "), false), QStringList());
    EXPECT_TRUE(d.errors.isEmpty()) << d.errorText().toStdString();
}

TEST(SearchDialog, ListsEveryDescriptionOnce) {
    // Router matches by key word and again by text, so the repeat comes from a later phase. The
    // two Twin entries repeat within one phase, and Other is reached by its third key word.
    Dialog d({entry(QStringLiteral("Router"), QStringLiteral("the WLAN key is on the back"),
                    QStringLiteral("wlan")),
              entry(QStringLiteral("Twin"), QStringLiteral("first"), QStringLiteral("same")),
              entry(QStringLiteral("Twin"), QStringLiteral("second"), QStringLiteral("same")),
              entry(QStringLiteral("Other"), QStringLiteral("else"), QStringLiteral("x"),
                    QStringLiteral("same"))});
    d.open();
    EXPECT_EQ(d.search(QStringLiteral("wlan"), true), QStringList{QStringLiteral("Router")});
    EXPECT_EQ(sorted(d.search(QStringLiteral("same"), true)),
              (QStringList{QStringLiteral("Other"), QStringLiteral("Twin")}));
    // View shows the first of the two equal descriptions on the description index.
    d.form->MatchList->setItemIndex(static_cast<int>(d.matches().indexOf(QStringLiteral("Twin"))));
    d.form->ViewButton->click();
    // The twins share a description, so the text is what tells which record View has gone to.
    EXPECT_EQ(d.vello->FieldByName(QStringLiteral("Text")).Text(), QStringLiteral("first"));
    EXPECT_EQ(d.vello->IndexName(), QStringLiteral("Descriptio"));
    EXPECT_FALSE(d.form->isVisible());
}

TEST(SearchDialog, DescriptionsEqualTheTermIgnoringTheCaseOfAToZ) {
    Dialog d({entry(QStringLiteral("Server login")), entry(QStringLiteral("SERVER LOGIN")),
              entry(QStringLiteral("server login 2")), entry(u("Caf\xc3\xa9")),
              entry(u("CAF\xc3\x89")), entry(QStringLiteral(" Lead")),
              entry(QStringLiteral("A-1 (x)"))});
    d.open();
    struct Case {
        const char* term;
        QStringList found;
    };
    const Case cases[] = {
        {"server login", {QStringLiteral("SERVER LOGIN"), QStringLiteral("Server login")}},
        {"Server Login", {QStringLiteral("SERVER LOGIN"), QStringLiteral("Server login")}},
        {"server login ", {}},  // a trailing blank is part of the term
        {"server", {}},
        {"caf\xc3\xa9", {u("Caf\xc3\xa9")}},  // é and É are different letters
        {"CAF\xc3\x89", {u("CAF\xc3\x89")}},
        {" lead", {QStringLiteral(" Lead")}},
        {"lead", {}},
        {"a-1 (X)", {QStringLiteral("A-1 (x)")}},
        {"a description far longer than the forty characters a description has", {}},
    };
    // One dialog serves all the cases, so a case that expects nothing, coming after one with
    // matches, also proves that a search clears the previous list.
    for (const Case& c : cases)
        EXPECT_EQ(sorted(d.search(u(c.term), false)), sorted(c.found)) << c.term;
    EXPECT_TRUE(d.errors.isEmpty()) << d.errorText().toStdString();
}

TEST(SearchDialog, TheTextPhaseLooksAtTheWholeTextInMemory) {
    // Makes a text of dots with the term at a given place. The term replaces as many dots as it is
    // long, so the length stays as asked as long as the term fits: 69990 + 8 is 69998, inside
    // 70000.
    auto textWith = [](int at, const QString& term, int length) {
        QString t(length, QLatin1Char('.'));
        t.replace(at, term.size(), term);
        return t;
    };
    // The entry with no blank key word is the counterpart for the empty-term search at the end: it
    // must stay out while the other seven come in.
    EntryValues fullKeys = entry(QStringLiteral("Full keys"), QStringLiteral("any text at all"));
    fullKeys.key1 = fullKeys.key2 = fullKeys.key3 = fullKeys.key4 = fullKeys.key5 =
        QStringLiteral("k");
    // A scan that took the zero character for the end of the text would stop after "before" and
    // miss the term.
    QString zero = QStringLiteral("before");
    zero += QChar(0);
    zero += QStringLiteral(" after the zero byte: ZEROTERM");
    // Long puts its term past position 65535, so a 16-bit offset would not reach it. The Umlaut
    // text is written as two literals because the letter e right after \x9f would be read as
    // another digit of the hex escape.
    Dialog d({entry(QStringLiteral("At 250"), textWith(250, QStringLiteral("TERM250XYZ"), 300)),
              entry(QStringLiteral("At 10"), textWith(10, QStringLiteral("TERM010XYZ"), 300)),
              entry(QStringLiteral("Long"), textWith(69990, QStringLiteral("DEEPDOWN"), 70000)),
              entry(QStringLiteral("Zero"), zero),
              entry(QStringLiteral("Mixed"), QStringLiteral("the PassWord is here")),
              entry(QStringLiteral("Umlaut"), u("Gr\xc3\xb6\xc3\x9f"
                                                "e 42")),
              entry(QStringLiteral("Lines"), QStringLiteral("first line\r\nsecond line")),
              fullKeys});
    d.open();
    struct Case {
        const char* term;
        QStringList found;
    };
    const Case cases[] = {
        {"term250xyz", {QStringLiteral("At 250")}},  // across the old 255-byte piece border
        {"TERM010XYZ", {QStringLiteral("At 10")}},
        {"deepdown", {QStringLiteral("Long")}},
        {"zeroterm", {QStringLiteral("Zero")}},
        {"password", {QStringLiteral("Mixed")}},
        {"gr\xc3\xb6\xc3\x9f", {QStringLiteral("Umlaut")}},
        {"GR\xc3\x96", {}},  // Ö is not ö
        {"line\r\nsecond", {QStringLiteral("Lines")}},
        {"nowhere at all", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sorted(d.search(u(c.term), true)), sorted(c.found)) << c.term;
    // The texts are searched where they are: no copy lands on the disk.
    for (const std::string& where : {d.dir.path(), std::filesystem::current_path().string()})
        EXPECT_FALSE(std::filesystem::exists(where + "/t$m$p$.tmp")) << where;
    // An empty term is found in no text. The lookups run with it as with any other and find
    // the entries with a blank key word, which all but one have.
    EXPECT_FALSE(d.search(QString(), true).contains(QStringLiteral("Full keys")));
    // Eight entries less the one with all five key words filled. The list still holds the result
    // of the empty-term search made just above.
    EXPECT_EQ(d.matches().size(), 7);
    // Without the check box the text is not looked at.
    EXPECT_EQ(d.search(QStringLiteral("password"), false), QStringList());
    EXPECT_TRUE(d.errors.isEmpty()) << d.errorText().toStdString();
}

// The values agree with 100 * done / (entries - 1), rounded to the nearest whole number with
// halves going to the even one: with nine entries, 12.5 gives 12 and 37.5 gives 38. A single entry
// would divide by zero and has no value. After the last entry the value is past 100, which the
// gauge does not take.
TEST(SearchDialog, ProgressValues) {
    struct Case {
        int entries;
        std::vector<std::optional<int>> values;  // after entry 1, 2, ...
    };
    const Case cases[] = {
        {5, {25, 50, 75, 100, 125}},
        {9, {12, 25, 38, 50, 62, 75, 88, 100, 112}},
        {1, {std::nullopt}},
        {2, {100, 200}},
    };
    for (const Case& c : cases)
        for (std::size_t i = 0; i < c.values.size(); ++i)
            EXPECT_EQ(find::progressValue(static_cast<int>(i + 1), c.entries), c.values[i])
                << c.entries << " entries, after entry " << i + 1;
    // 7000000 / 999999 is just over 7. A counter wrapped at 16 bits would have come to 4464 here
    // and given 0.
    EXPECT_EQ(find::progressValue(70000, 1000000), 7);  // a count past 16 bits goes on rising
}

TEST(SearchDialog, TheGaugeMovesWithTheTextScan) {
    struct Case {
        int entries;
        std::vector<int> shown;
    };
    // The same sequences as the plain calculation without the value after the last entry: with
    // five entries 125 is out of range, so the gauge rests at 100.
    const Case cases[] = {
        {5, {25, 50, 75, 100}},
        {9, {12, 25, 38, 50, 62, 75, 88, 100}},
        {1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.entries) + " entries");
        std::vector<EntryValues> entries;
        // No key words are given, so the matches can come from the text scan alone.
        for (int i = 0; i < c.entries; ++i)
            entries.push_back(entry(QStringLiteral("Entry %1").arg(i), QStringLiteral("needle")));
        Dialog d(entries);
        d.open();
        std::vector<int> shown;
        bool visibleMeanwhile = true;
        // Connected after the opening, so that what the gauge does while the dialog is being shown
        // is not recorded. The handler also notes whether the gauge was visible at each change,
        // which a look after the search could not tell.
        QObject::connect(d.form->ProgressGauge, &ui::Gauge::progressChanged, [&](int v) {
            shown.push_back(v);
            visibleMeanwhile = visibleMeanwhile && d.form->ProgressGauge->isVisible();
        });
        EXPECT_EQ(d.search(QStringLiteral("needle"), true).size(), c.entries);
        EXPECT_EQ(shown, c.shown);
        EXPECT_TRUE(visibleMeanwhile);
        // With one entry there is no value to show, so the gauge never leaves 0.
        EXPECT_EQ(d.form->ProgressGauge->Progress(), c.shown.empty() ? 0 : 100);
    }
}

// Visible and enabled are two separate states of the gauge: the check box switches the second, and
// a search settles the first. The steps go through the combinations in turn, each starting from
// what the last one left.
TEST(SearchDialog, TheGaugeShowsOnlyForATextSearchAndIsEnabledByTheCheckBox) {
    Dialog d({entry(QStringLiteral("One"), QStringLiteral("x"))});
    d.open();
    TSearchForm& f = *d.form;
    EXPECT_TRUE(f.ProgressGauge->isVisible());
    d.search(QStringLiteral("x"), false);
    EXPECT_FALSE(f.ProgressGauge->isVisible());
    EXPECT_FALSE(f.ProgressGauge->isEnabled());

    // A real mouse click here, not setChecked, so that the box goes through the same path as for a
    // user.
    QTest::mouseClick(f.IncludeTextCheck, Qt::LeftButton);
    EXPECT_TRUE(f.IncludeTextCheck->isChecked());
    EXPECT_TRUE(f.ProgressGauge->isEnabled());
    EXPECT_TRUE(f.PercentLabel->isEnabled());
    EXPECT_FALSE(f.ProgressGauge->isVisible())
        << "the click does not show the gauge; a search does";
    f.SearchButton->click();
    EXPECT_TRUE(f.ProgressGauge->isVisible());
    EXPECT_TRUE(f.ProgressGauge->isEnabled());

    // Clearing the box greys the gauge at once but leaves it on the screen until the next search
    // without text hides it.
    QTest::mouseClick(f.IncludeTextCheck, Qt::LeftButton);
    EXPECT_FALSE(f.ProgressGauge->isEnabled());
    EXPECT_FALSE(f.PercentLabel->isEnabled());
    EXPECT_TRUE(f.ProgressGauge->isVisible());
    f.SearchButton->click();
    EXPECT_FALSE(f.ProgressGauge->isVisible());
    EXPECT_FALSE(f.ProgressGauge->isEnabled());

    // Values outside its range leave the gauge as it was.
    f.ProgressGauge->setProgress(40);
    f.ProgressGauge->setProgress(101);
    f.ProgressGauge->setProgress(-1);
    EXPECT_EQ(f.ProgressGauge->Progress(), 40);
}

TEST(SearchDialog, ManyMatchesLandInTheListAsIfAddedOneByOne) {
    // Three in four entries have the key word, more than the list takes one by one; every
    // other one has the word in its text, so the text phase adds matches to a full list, some
    // of them repeats. Two descriptions come twice in a phase.
    std::vector<EntryValues> entries;
    // Odd numbers have the key word; even ones have the text, and those that leave 2 when divided
    // by 4 have both. So a search without text lists 2100 descriptions and one with text all 2800.
    // Every seventh description starts with a small b, which puts the ordering of letter case to
    // the test.
    for (int i = 0; i < 2800; ++i)
        entries.push_back(entry(QStringLiteral("%1 entry %2").arg(i % 7 ? "Bulk" : "bulk").arg(i),
                                i % 2 ? QString() : QStringLiteral("how many"),
                                i % 4 ? QStringLiteral("many") : QString()));
    // Entry 5 already has the key word, so this repeat falls within the key-word phase.
    entries.push_back(entry(QStringLiteral("Bulk entry 5"), {}, QStringLiteral("many")));
    // Entry 4 has no key word but does have the text, so this repeat falls within the text phase.
    entries.push_back(entry(QStringLiteral("Bulk entry 4"), QStringLiteral("many")));
    Dialog d(entries);
    d.open();
    struct Case {
        bool withText;
        int sliceMs;  // 0: the loop's turn after every entry; long: the whole scan in one go
    };
    for (const Case c : {Case{false, 0}, Case{true, 0}, Case{true, 100000}}) {
        SCOPED_TRACE(testing::Message() << "text " << c.withText << " slice " << c.sliceMs);
        // Replaces the slice of 0 the fixture has set, so it has to come after the fixture is
        // built.
        TSearchForm::setTextScanSlice(c.sliceMs);
        const QStringList found = d.search(QStringLiteral("many"), c.withText);
        // The expected order comes from a second list box, sorted and filled one item at a time,
        // so the test need not know how the list ranks capitals against small letters.
        ui::ListBox reference;
        reference.setSorted(true);
        // Repeats are told by the exact description, so "Bulk" and "bulk" would count as two. It
        // is enough to ask for a text that is not empty, because each text in this table contains
        // the term.
        QSet<QString> seen;
        for (const EntryValues& e : entries)
            if ((e.key1 == QStringLiteral("many") || (c.withText && !e.text.isEmpty())) &&
                !seen.contains(e.description)) {
                seen.insert(e.description);
                reference.add(e.description);
            }
        EXPECT_EQ(found, reference.items());
        // A search that has matches leaves the first one selected.
        EXPECT_EQ(d.form->MatchList->ItemIndex(), 0);
    }
}

// ---- the default button, Enter and View ------------------------------------------------------

TEST(SearchDialog, AfterMatchesEnterViewsTheFirstAfterNoneItSearchesAgain) {
    Dialog d({entry(QStringLiteral("Zulu"), {}, QStringLiteral("key")),
              entry(QStringLiteral("Alpha"), {}, QStringLiteral("key")),
              entry(QStringLiteral("Lone"))});
    d.open();
    TSearchForm& f = *d.form;
    EXPECT_EQ(d.search(QStringLiteral("none"), false), QStringList());
    // The focus goes to the list even when nothing was found; what differs is which button is the
    // default.
    EXPECT_EQ(QApplication::focusWidget(), f.MatchList);
    EXPECT_TRUE(f.SearchButton->isDefault());
    EXPECT_FALSE(f.ViewButton->isDefault());

    // Enter presses the default button: with no matches that is the search.
    f.SearchForBox->setText(QStringLiteral("KEY"));
    QTest::keyClick(f.MatchList, Qt::Key_Return);
    ASSERT_EQ(d.matches().size(), 2);
    EXPECT_EQ(QApplication::focusWidget(), f.MatchList);
    EXPECT_EQ(f.MatchList->ItemIndex(), 0);
    EXPECT_TRUE(f.ViewButton->isDefault());
    EXPECT_FALSE(f.SearchButton->isDefault());

    // Leaving the list gives the default back to the search (a button that has the focus is
    // pressed by Enter while it has it, so the check is made from the term box).
    QTest::keyClick(f.MatchList, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), f.ViewButton);
    QTest::keyClick(f.ViewButton, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), f.SearchForBox);
    EXPECT_TRUE(f.SearchButton->isDefault());
    EXPECT_FALSE(f.ViewButton->isDefault());
    // Coming back to the list does not make View the default again, although the matches are still
    // in it. It takes another search with matches.
    f.MatchList->setFocus(Qt::MouseFocusReason);
    EXPECT_TRUE(f.SearchButton->isDefault());

    // After another search with matches, Enter shows the first match and closes the dialog.
    f.SearchButton->click();
    // Zulu is stored first but Alpha is first in the sorted list, so View has to go by the list
    // and not by the stored order.
    const QString first = f.MatchList->item(0);
    QTest::keyClick(f.MatchList, Qt::Key_Return);
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(d.shown(), first);
    EXPECT_TRUE(d.errors.isEmpty()) << d.errorText().toStdString();
}

TEST(SearchDialog, WithNoMatchSelectedViewDoubleClickAndEnterDoNothing) {
    Dialog d({entry(QStringLiteral("First")), entry(QStringLiteral("Second"))});
    d.open();
    TSearchForm& f = *d.form;
    // Steps off the record the table opened on, so that a View that jumped back to the beginning
    // would be noticed.
    d.vello->Next();
    const QString before = d.shown();
    d.search(QStringLiteral("nothing like it"), false);
    ASSERT_EQ(f.MatchList->count(), 0);
    f.ViewButton->click();
    QTest::mouseDClick(f.MatchList->viewport(), Qt::LeftButton);
    // The handler is called directly because a real Enter in a list without matches would press
    // the default button and search again.
    f.MatchListKeyPress(QChar(13));
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(d.shown(), before);
    EXPECT_TRUE(d.errors.isEmpty()) << d.errorText().toStdString();
}

TEST(SearchDialog, DoubleClickViewsTheMatch) {
    Dialog d(
        {entry(QStringLiteral("First")), entry(QStringLiteral("Second"), {}, QStringLiteral("k"))});
    d.open();
    d.search(QStringLiteral("k"), false);
    ASSERT_EQ(d.matches(), QStringList{QStringLiteral("Second")});
    // The row's rectangle is in the coordinates of the viewport, which is therefore also the
    // widget the double click is sent to.
    const QRect r = d.form->MatchList->visualRect(d.form->MatchList->model()->index(0, 0));
    QTest::mouseDClick(d.form->MatchList->viewport(), Qt::LeftButton, {}, r.center());
    EXPECT_FALSE(d.form->isVisible());
    EXPECT_EQ(d.shown(), QStringLiteral("Second"));
}

TEST(SearchDialog, ReopeningKeepsTheStateButResetsGaugeFocusAndDefault) {
    Dialog d({entry(QStringLiteral("A"), QStringLiteral("needle")),
              entry(QStringLiteral("B"), QStringLiteral("needle")),
              entry(QStringLiteral("C"), QStringLiteral("hay"))});
    d.open();
    TSearchForm& f = *d.form;
    QTest::mouseClick(f.IncludeTextCheck, Qt::LeftButton);
    f.SearchForBox->setText(QStringLiteral("needle"));
    f.SearchButton->click();
    ASSERT_EQ(d.matches().size(), 2);
    // Picks the second match because the search has already selected the first; a selection reset
    // on reopening would otherwise look like one that was kept.
    f.MatchList->setItemIndex(1);
    // Three entries give 50, then 100, and 150 is not taken, so the gauge is full and a reset can
    // be seen.
    ASSERT_EQ(f.ProgressGauge->Progress(), 100);
    f.CancelButton->click();
    ASSERT_FALSE(f.isVisible());

    // The same form is shown again. Term, check box, matches and selection have stayed in its
    // widgets, while showing it sets the gauge to 0 and gives focus and default back to the term
    // box and the search button.
    d.open();
    EXPECT_EQ(f.SearchForBox->text(), QStringLiteral("needle"));
    EXPECT_TRUE(f.IncludeTextCheck->isChecked());
    EXPECT_EQ(d.matches().size(), 2);
    EXPECT_EQ(f.MatchList->ItemIndex(), 1);
    EXPECT_TRUE(f.ProgressGauge->isVisible());
    EXPECT_TRUE(f.ProgressGauge->isEnabled());
    EXPECT_EQ(f.ProgressGauge->Progress(), 0);
    EXPECT_EQ(QApplication::focusWidget(), f.SearchForBox);
    EXPECT_TRUE(f.SearchButton->isDefault());
    EXPECT_FALSE(f.ViewButton->isDefault());
}

// ---- failures --------------------------------------------------------------------------------

TEST(SearchDialog, ATableThatCannotBeOpenedIsReportedAndTheDialogStays) {
    Dialog d({}, false);
    d.open();
    d.search(QStringLiteral("x"), true);
    // The whole list is compared, so a second message about the same failure would fail the test.
    EXPECT_EQ(d.errors, QStringList{QStringLiteral("Cannot open file RUVA_DB.DBF")});
    EXPECT_TRUE(d.form->isVisible());
    EXPECT_FALSE(d.form->RuvarSearchTable.Active());
    // The running mark has to be cleared on the way out of a failed search too, or the dialog
    // would go on counting itself as busy.
    EXPECT_FALSE(d.form->searching());
}

TEST(SearchDialog, AFailureInTheKeyWordPhasesKeepsTheMatchesFoundSoFar) {
    TempDir dir;
    // A table whose third key word is a memo, so that it can have no key-word index (a missing
    // tag on a character field is made at open).
    QStringList createTable = store::CreateTable();
    // Changes the statement in place. If its wording no longer contained the searched text nothing
    // would be replaced, and the table would come out with an ordinary third key word.
    createTable.replaceInStrings(QStringLiteral("KEY3 CHAR(20)"),
                                 QStringLiteral("KEY3 BLOB(20,1)"));
    // The statements of the usual table, leaving out the index on the third key word.
    for (const QStringList& sql :
         {createTable, store::CreatePrimary(), store::CreateIndexes(1), store::CreateIndexes(2),
          store::CreateIndexes(4), store::CreateIndexes(5), store::CreateSound(),
          store::CreatePicture()}) {
        data::Query q;
        q.setDirectory(dir.path());
        q.SQL = sql;
        q.ExecSQL();
    }
    {
        // One entry is found by its first key word and the other by its description. Both lookups
        // come before the one that fails, so both matches must be in the list afterwards.
        auto t = openEntryTable(dir.path());
        addEntry(*t, entry(QStringLiteral("Keyed"), {}, QStringLiteral("x")));
        addEntry(*t, entry(QStringLiteral("x")));
    }
    data::setStartupDirectory(dir.path());
    QStringList errors;
    ui::Application::setErrorSink([&](const QString& m) { errors << m; });
    auto vello = openEntryTable(dir.path());
    QPlainTextEdit memo;
    TSearchForm f(*vello, &memo);
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    f.SearchForBox->setText(QStringLiteral("x"));
    f.SearchButton->click();
    // Taken off before the checks, because the sink refers to a local list.
    ui::Application::setErrorSink(nullptr);
    EXPECT_EQ(errors, QStringList{QStringLiteral("Index not found: Key3Index")});
    EXPECT_EQ(sorted(f.MatchList->items()),
              (QStringList{QStringLiteral("Keyed"), QStringLiteral("x")}));
    EXPECT_FALSE(f.RuvarSearchTable.Active());
    EXPECT_EQ(f.MatchList->ItemIndex(), -1) << "the steps after the phases do not run";
    EXPECT_TRUE(f.SearchButton->isDefault());
    EXPECT_TRUE(f.isVisible());
}

// ---- while a text scan lets the loop run -----------------------------------------------------

std::vector<EntryValues> alphaBeta(int n) {
    // Even numbers have alpha in the text and odd ones beta. The two-digit numbers keep the sorted
    // order the same as the numeric one up to 100 entries.
    std::vector<EntryValues> v;
    for (int i = 0; i < n; ++i)
        v.push_back(entry(QStringLiteral("Entry %1").arg(i, 2, 10, QLatin1Char('0')),
                          i % 2 ? QStringLiteral("some beta here") : QStringLiteral("alpha text")));
    // Found for alpha by its key word alone, so it tells whether a result came from the lookups or
    // from the text scan.
    v.push_back(entry(QStringLiteral("Keyed"), QStringLiteral("no"), QStringLiteral("alpha")));
    return v;
}

// The counterpart of alphaBeta and bound to its layout: the even entries and Keyed, so 16 names
// for n = 30.
QStringList expectedAlpha(int n) {
    QStringList l{QStringLiteral("Keyed")};
    for (int i = 0; i < n; i += 2) l << QStringLiteral("Entry %1").arg(i, 2, 10, QLatin1Char('0'));
    return sorted(l);
}

TEST(SearchDialog, ASecondSearchDuringATextScanRunsToItsEndAndTheFirstThenStops) {
    Dialog d(alphaBeta(40));
    d.open();
    TSearchForm& f = *d.form;
    f.IncludeTextCheck->setChecked(true);
    f.SearchForBox->setText(QStringLiteral("alpha"));
    bool nested = false, firstWasRunning = false;
    // Queued before the click, so it fires the first time the scan lets the loop run, with the
    // first search still on the stack. The inner click returns when the second search is complete,
    // and only then does the first go on.
    QTimer::singleShot(0, [&] {
        firstWasRunning = f.searching();
        f.SearchForBox->setText(QStringLiteral("beta"));
        f.SearchButton->click();
        nested = true;
    });
    f.SearchButton->click();
    // Stays false if the scan never let the loop run, in which case the checks below would say
    // nothing about nesting.
    ASSERT_TRUE(nested);
    EXPECT_TRUE(firstWasRunning);
    // The twenty odd entries and nothing else. Keyed and Entry 00, which the first search had
    // reached, must be gone, and the first search must add nothing after the second has ended.
    QStringList beta;
    for (int i = 1; i < 40; i += 2)
        beta << QStringLiteral("Entry %1").arg(i, 2, 10, QLatin1Char('0'));
    EXPECT_EQ(sorted(d.matches()), sorted(beta));
    EXPECT_FALSE(f.searching());
    EXPECT_FALSE(f.RuvarSearchTable.Active());
    EXPECT_TRUE(f.ViewButton->isDefault());
    EXPECT_TRUE(d.errors.isEmpty()) << d.errorText().toStdString();
}

TEST(SearchDialog, AnEditedTermAppliesToTheEntriesThatFollow) {
    Dialog d(alphaBeta(20));
    d.open();
    TSearchForm& f = *d.form;
    f.IncludeTextCheck->setChecked(true);
    f.SearchForBox->setText(QStringLiteral("no such text"));
    // By the time this runs, the lookups and the test of the first entry have already used the old
    // term. That is why Keyed and Entry 00 are left out of the expected list, which then runs from
    // Entry 02 to Entry 18.
    QTimer::singleShot(0, [&] { f.SearchForBox->setText(QStringLiteral("alpha")); });
    f.SearchButton->click();
    // The entries after the first are tested with the new term (stored order: Entry 00 first).
    QStringList want = expectedAlpha(20);
    want.removeAll(QStringLiteral("Entry 00"));
    want.removeAll(QStringLiteral("Keyed"));
    EXPECT_EQ(sorted(d.matches()), want);
}

TEST(SearchDialog, CloseDuringAScanClosesWhenTheSearchHasFinished) {
    Dialog d(alphaBeta(30));
    TSearchForm& f = *d.form;
    f.IncludeTextCheck->setChecked(true);
    f.SearchForBox->setText(QStringLiteral("alpha"));
    // Each flag starts with the value that fails its check, so a callback that never ran cannot
    // pass for success.
    bool searchingAtClose = false, visibleAfterClose = false, visibleAfterSearch = true;
    // Two timers, one inside the other: the outer one fires in the loop of exec and starts the
    // search, and the inner one, queued just before the click, fires in a turn the scan gives to
    // the loop.
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(0, [&] {
            searchingAtClose = f.searching();
            QTest::keyClick(f.SearchForBox, Qt::Key_Escape);
            visibleAfterClose = f.isVisible();
        });
        f.SearchButton->click();
        // Read directly after the click returns: the close asked for during the scan has been
        // carried out by then, not left for a later turn of the loop.
        visibleAfterSearch = f.isVisible();
    });
    EXPECT_EQ(f.exec(), QDialog::Rejected);
    EXPECT_TRUE(searchingAtClose);
    EXPECT_TRUE(visibleAfterClose);
    EXPECT_FALSE(visibleAfterSearch);
    EXPECT_EQ(sorted(d.matches()), expectedAlpha(30)) << "the scan ran to the end";
}

TEST(SearchDialog, ViewDuringAScanShowsAtOnceAndClosesWhenTheSearchHasFinished) {
    Dialog d(alphaBeta(30));
    TSearchForm& f = *d.form;
    f.IncludeTextCheck->setChecked(true);
    f.SearchForBox->setText(QStringLiteral("alpha"));
    QString chosen, shownAtOnce;
    bool visibleAfterView = false;
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(0, [&] {
            // A match is already listed at this point although the scan has barely begun. The row
            // is selected by code and its text kept, since later matches may be sorted in ahead of
            // it.
            f.MatchList->setItemIndex(0);
            chosen = f.MatchList->item(0);
            f.ViewButton->click();
            // Read within the same callback, before the scan goes on, which is what shows that the
            // browsing table moved at once.
            shownAtOnce = d.shown();
            visibleAfterView = f.isVisible();
        });
        f.SearchButton->click();
    });
    f.exec();
    // Without this check an empty choice could equal an empty description and pass.
    EXPECT_FALSE(chosen.isEmpty());
    EXPECT_EQ(shownAtOnce, chosen);
    EXPECT_TRUE(visibleAfterView);
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(sorted(d.matches()), expectedAlpha(30));
}

// ---- the text test itself --------------------------------------------------------------------

TEST(TextMatcher, StoredBytesAndTextGiveTheSameAnswer) {
    // A fixed seed, with plain remainders in place of the library's distributions, gives the same
    // rounds on each platform, so a failure can be repeated.
    std::mt19937 rng(7);
    // Letters and the bytes beside them in the code table ('@' '[' '`' '{'), and accented
    // letters, which never fold; texts long enough for the wide compares and their tails.
    const std::string alphabet = "abcABC xyz.-\r\n@[`{\xe9\xc9";
    // One matcher serves all the rounds, so setTerm must leave nothing behind from a longer or
    // different earlier term.
    find::TextMatcher m;
    for (int round = 0; round < 5000; ++round) {
        std::string hay;
        const int n = static_cast<int>(rng() % 200);
        for (int i = 0; i < n; ++i) hay += alphabet[rng() % alphabet.size()];
        std::string needle;
        const int k = static_cast<int>(rng() % 5);
        for (int i = 0; i < k; ++i) needle += alphabet[rng() % alphabet.size()];
        // Random terms seldom occur in the text, so every other round takes one from it. The start
        // runs from 0 to n - k, the last place where k characters still fit.
        if (round % 2 == 1 && n > k) {
            // Half the terms are taken from the text, anywhere in it, with letters recased.
            needle = hay.substr(rng() % (n - k + 1), static_cast<std::size_t>(k));
            // Flips the case of about half the letters. A character that is no letter from A to Z
            // is equal to its small form and its capital alike and comes out unchanged, so the
            // term must still be found.
            for (char& c : needle)
                if (rng() % 2 == 0)
                    c = plat::lowerAscii(c) == c ? plat::upperAscii(c) : plat::lowerAscii(c);
        }
        m.setTerm(QString::fromLatin1(needle));
        const QString text = QString::fromLatin1(hay);
        // The expected answer by the simplest route: capitals on both sides, then a plain search.
        // The empty term is ruled out first because contains would find an empty string in any
        // text, while the matcher finds it in none.
        const bool plain = !needle.empty() && store::upperAsciiLetters(text).contains(
                                                  store::upperAsciiLetters(m.term()));
        // Turns bytes into text in the same way as the line that made the whole text, so both
        // calls are asked about the same characters.
        const auto latin1 = [](std::string_view b) {
            return QString::fromLatin1(b.data(), static_cast<qsizetype>(b.size()));
        };
        ASSERT_EQ(m.foundInStored(hay, latin1), plain) << "'" << needle << "' in '" << hay << "'";
        ASSERT_EQ(m.foundInText(text), plain) << "'" << needle << "' in '" << hay << "'";
    }
}

// ---- opened from the main window -------------------------------------------------------------

class MainWindow {
  public:
    // The settings path and the exit function are set before FormCreate runs. The settings go to
    // the temporary directory, away from those of a real user, and the exit function does nothing,
    // so that the form cannot end the test run.
    explicit MainWindow(const std::vector<EntryValues>& entries) {
        createEntryTable(dir.path());
        {
            auto t = openEntryTable(dir.path());
            for (const EntryValues& e : entries) addEntry(*t, e);
        }
        data::setStartupDirectory(dir.path());
        ui::Application::setErrorSink([this](const QString& m) { errors << m; });
        form = std::make_unique<TRuvaForm>();
        form->settingsPath = QString::fromStdString(dir.file("ruva.ini"));
        form->exitProgram = [](int) {};
        ui::Application::guard([this] { form->FormCreate(); });
        // The dialog works on the main form's own table and memo, so it is built after FormCreate.
        // The form gets a plain pointer to it; the fixture stays the owner.
        search = std::make_unique<TSearchForm>(form->VelloTable, form->TextMemo);
        form->SearchForm = search.get();
    }
    // The dialog goes first because it refers to the table and memo inside the main form. The sink
    // comes last, as it writes to a list of this fixture.
    ~MainWindow() {
        search.reset();
        form.reset();
        ui::Application::setErrorSink(nullptr);
    }
    TempDir dir;
    std::unique_ptr<TRuvaForm> form;
    std::unique_ptr<TSearchForm> search;
    QStringList errors;
};

TEST(SearchDialog, LookupStoresThePendingChangeOpensModallyAndViewShowsTheMatch) {
    MainWindow w(
        {entry(QStringLiteral("Alpha"), QStringLiteral("alpha text")),
         entry(QStringLiteral("Beta"), QStringLiteral("beta text"), QStringLiteral("find me"))});
    ASSERT_TRUE(w.errors.isEmpty()) << w.errors.join(QLatin1Char('\n')).toStdString();
    w.form->DescriptionBox->setFocus();
    QTest::keyClick(w.form->DescriptionBox, Qt::Key_End);
    // Typing puts the record into the Edit state without storing it, which leaves a pending change
    // for the button to deal with.
    QTest::keyClicks(w.form->DescriptionBox, QStringLiteral(" changed"));
    ASSERT_EQ(w.form->VelloTable.state(), data::State::Edit);
    bool modal = false, storedFirst = false;
    // The click below does not return until the dialog is closed, so everything done in the dialog
    // is queued beforehand and runs in its modal loop.
    QTimer::singleShot(0, [&] {
        modal = QApplication::activeModalWidget() == w.search.get();
        // A separate table object reads the files while the dialog is open. Finding the new
        // description there shows that the change was stored and not merely held by the main form.
        auto reader = openEntryTable(w.dir.path(), true);
        reader->setIndexName(store::kDescriptionIndex);
        storedFirst = reader->FindKey(QStringLiteral("Alpha changed"));
        reader.reset();
        w.search->SearchForBox->setText(QStringLiteral("find me"));
        // Two presses of Enter: the first, in the term box, presses the search button, and the
        // second, in the list, views the selected match and so ends the modal loop.
        QTest::keyClick(w.search->SearchForBox, Qt::Key_Return);
        QTest::keyClick(w.search->MatchList, Qt::Key_Return);
    });
    w.form->SearchButton->click();
    EXPECT_TRUE(modal);
    EXPECT_TRUE(storedFirst);
    EXPECT_FALSE(w.search->isVisible());
    EXPECT_EQ(w.form->DescriptionBox->text(), QStringLiteral("Beta"));
    // Asks the form for its own focus widget, which does not depend on which window is active once
    // the dialog has closed.
    EXPECT_EQ(w.form->focusWidget(), w.form->TextMemo);
    EXPECT_TRUE(w.errors.isEmpty()) << w.errors.join(QLatin1Char('\n')).toStdString();
}

TEST(SearchDialog, LookupOnAnEmptyTableAddsNoEmptyEntry) {
    MainWindow w({});
    // Closes the dialog from within its modal loop; without it the next click would not return.
    QTimer::singleShot(0, [&] { w.search->CancelButton->click(); });
    w.form->SearchButton->click();
    // Opening the search stores a pending change, and on an empty table that step must not turn
    // the blank fields into a record.
    EXPECT_EQ(w.form->VelloTable.RecordCount(), 0);
    EXPECT_TRUE(w.errors.isEmpty()) << w.errors.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
