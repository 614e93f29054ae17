// Quick find, through the real main window's quick-find box, and the sorted-run search against
// the plain pass it stands in for.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTest>

#include <memory>
#include <random>

#include "app/Ruvar1.h"
#include "find/QuickFind.h"
#include "platform/ui/Application.h"
#include "platform/ui/ListBox.h"
#include "store/EntryTable.h"
#include "support/EntryFixture.h"

using namespace testing_support;

namespace {

QString u(const char* s) {
    return QString::fromUtf8(s);
}

// The main window started on a table in a fresh directory.
class MainWindow {
  public:
    explicit MainWindow(const std::vector<EntryValues>& entries) {
        createEntryTable(m_dir.path());
        {
            auto t = openEntryTable(m_dir.path());
            for (const EntryValues& e : entries) addEntry(*t, e);
        }
        data::setStartupDirectory(m_dir.path());
        ui::Application::setErrorSink([this](const QString& m) { errors << m; });
        form = std::make_unique<TRuvaForm>();
        form->settingsPath = QString::fromStdString(m_dir.file("ruva.ini"));
        form->exitProgram = [](int) {};
        ui::Application::guard([this] { form->FormCreate(); });
        auto click = form->DescriptionList->OnClick;
        form->DescriptionList->OnClick = [this, click] {
            ++listClicks;
            if (click)
                click();
        };
    }
    ~MainWindow() {
        form.reset();
        ui::Application::setErrorSink(nullptr);
    }
    // Replaces the box's text the way a user does: select all, then type (or delete).
    void type(const QString& text) {
        QLineEdit* box = form->QuickFindBox;
        box->setFocus();
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        if (text.isEmpty())
            QTest::keyClick(box, Qt::Key_Backspace);
        else
            typeText(box, text);
    }
    // Typed key by key; a character with no key of its own arrives as the text of a key event.
    static void typeText(QWidget* w, const QString& text) {
        for (QChar c : text) {
            if (c.unicode() < 0x80) {
                QTest::keyClicks(w, QString(c));
                continue;
            }
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(w, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(w, &release);
        }
    }
    QString selected() const {
        const int i = form->DescriptionList->ItemIndex();
        return i < 0 ? QStringLiteral("<none>") : form->DescriptionList->item(i);
    }
    QString shownText() { return form->VelloTable.FieldByName(QStringLiteral("Text")).Text(); }

    std::unique_ptr<TRuvaForm> form;
    QStringList errors;
    int listClicks = 0;

  private:
    TempDir m_dir;
};

// The rule stated plainly, over the list as it stands: the first item in list order.
QString expectedSelection(const QStringList& items, const QString& text) {
    const QString t = store::upperAsciiLetters(text);
    for (const QString& item : items)
        if (!t.isEmpty() && store::upperAsciiLetters(item).startsWith(t))
            return item;
    return items.first();
}

EntryValues entry(const QString& description, const QString& text = {}) {
    EntryValues e;
    e.description = description;
    e.text = text.isEmpty() ? QStringLiteral("text of ") + description : text;
    return e;
}

TEST(QuickFind, SelectsTheFirstDescriptionThatBeginsWithTheTypedText) {
    MainWindow w({entry(QStringLiteral("Printer")), entry(QStringLiteral("Server list")),
                  entry(QStringLiteral("serial numbers")), entry(u("Éclair")),
                  entry(QStringLiteral(" Space first")), entry(QStringLiteral("Spaces")),
                  entry(QStringLiteral("Twin"), QStringLiteral("first twin")),
                  entry(QStringLiteral("Twin"), QStringLiteral("second twin")),
                  entry(QStringLiteral("Apple"))});
    ASSERT_TRUE(w.errors.isEmpty()) << w.errors.join(QLatin1Char('\n')).toStdString();
    const QStringList items = w.form->DescriptionList->items();
    ASSERT_EQ(items.size(), 9);

    struct Case {
        const char* typed;
        const char* selected;  // null: the list's first item
    };
    const Case cases[] = {
        {"ser", "serial numbers"},  // both SER... items qualify; the earlier in the list wins
        {"SERV", "Server list"},
        {"list", nullptr},  // the text must begin the description
        {"", nullptr},      // an empty box matches nothing
        {"Printer and a great deal more", nullptr},
        {"\xc3\xa9", nullptr},  // é is not folded to É
        {"\xc3\x89",
         "\xc3\x89"
         "clair"},
        {" s", " Space first"},  // a leading space matches only a leading space
        {"spa", "Spaces"},
        {"twin", "Twin"},
        {"p", "Printer"},
    };
    for (const Case& c : cases) {
        const QString typed = u(c.typed);
        SCOPED_TRACE("typed \"" + typed.toStdString() + "\"");
        w.type(typed);
        const QString want = c.selected ? u(c.selected) : items.first();
        EXPECT_EQ(want, expectedSelection(items, typed));
        EXPECT_EQ(w.selected(), want);
        EXPECT_EQ(w.form->DescriptionBox->text(), want);
        EXPECT_EQ(w.form->VelloTable.IndexName(), QStringLiteral("Descriptio"));
    }
    // Of two equal descriptions, the one found first on the description index is shown.
    w.type(QStringLiteral("Tw"));
    EXPECT_EQ(w.shownText(), QStringLiteral("first twin"));
    EXPECT_EQ(w.listClicks, 0) << "selecting by program must not run the list's click handler";
    EXPECT_TRUE(w.errors.isEmpty()) << w.errors.join(QLatin1Char('\n')).toStdString();
}

TEST(QuickFind, EveryKeystrokeMovesTheEntryShown) {
    MainWindow w({entry(QStringLiteral("Bank account")), entry(QStringLiteral("Backup server")),
                  entry(QStringLiteral("Birthday Anna"))});
    QLineEdit* box = w.form->QuickFindBox;
    box->setFocus();
    const std::pair<Qt::Key, const char*> steps[] = {{Qt::Key_B, "Backup server"},
                                                     {Qt::Key_I, "Birthday Anna"},
                                                     {Qt::Key_Backspace, "Backup server"},
                                                     {Qt::Key_A, "Backup server"},
                                                     {Qt::Key_N, "Bank account"}};
    for (const auto& [key, shown] : steps) {
        QTest::keyClick(box, key);
        EXPECT_EQ(w.form->DescriptionBox->text(), u(shown))
            << "after " << box->text().toStdString();
    }
}

TEST(QuickFind, WithAnEmptyListAChangeDoesNothing) {
    MainWindow w({});
    ASSERT_EQ(w.form->DescriptionList->count(), 0);
    const QString index = w.form->VelloTable.IndexName();
    w.type(QStringLiteral("abc"));
    w.type(QString());
    EXPECT_TRUE(w.errors.isEmpty()) << w.errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(w.form->DescriptionList->ItemIndex(), -1);
    EXPECT_EQ(w.form->VelloTable.IndexName(), index);
}

TEST(QuickFind, ATableFailureLeavesTheSelectionMade) {
    MainWindow w({entry(QStringLiteral("Alpha")), entry(QStringLiteral("Beta"))});
    w.form->VelloTable.Close();
    w.type(QStringLiteral("be"));
    EXPECT_EQ(w.selected(), QStringLiteral("Beta"));
    ASSERT_EQ(w.errors.size(), 2);  // one per keystroke
    EXPECT_EQ(w.errors.last(), QStringLiteral("Cannot perform this operation on a closed dataset"));
}

// The sorted-run search must give exactly what the plain pass gives, whatever the items: letters
// in both cases, accented letters whose case Unicode folds but the rule does not, characters
// that fold to others (ß, µ, Ÿ, the Kelvin sign, long s), blanks and digits.
TEST(QuickFind, SortedRunSearchEqualsThePlainPass) {
    // Kelvin sign and long s fold to k and s without being them.
    const QString alphabet =
        u("aAbBkKsSzZ\xc3\xa9\xc3\x89\xc3\x9f\xc3\xbf\xc5\xb8\xc2\xb5\xe2\x84\xaa\xc5\xbf -1");
    std::mt19937 rng(20240611);
    auto pick = [&](int maxLen) {
        QString s;
        const int n = std::uniform_int_distribution<int>(0, maxLen)(rng);
        for (int i = 0; i < n; ++i)
            s += alphabet.at(std::uniform_int_distribution<int>(0, alphabet.size() - 1)(rng));
        return s;
    };
    for (bool sorted : {true, false}) {
        SCOPED_TRACE(sorted ? "sorted list" : "unsorted list");
        ui::ListBox list;
        list.setSorted(sorted);
        std::vector<QString> items;
        for (int i = 0; i < 3000; ++i) items.push_back(pick(6));
        list.setItems(items);
        const QStringList inOrder = list.items();
        const std::vector<QString> order(inOrder.begin(), inOrder.end());
        int matched = 0;
        for (int q = 0; q < 20000; ++q) {
            QString text = pick(4);
            if (q % 3 == 0) {
                // A start of some item, with the case of a to z scrambled.
                text = order[std::uniform_int_distribution<std::size_t>(0, order.size() - 1)(rng)];
                text.truncate(std::uniform_int_distribution<int>(0, 4)(rng));
                for (QChar& c : text)
                    if (c.unicode() < 0x80 && c.isLetter() && rng() % 2)
                        c = c.isUpper() ? c.toLower() : c.toUpper();
            }
            const int want = find::firstPrefixMatchScan(order, text);
            ASSERT_EQ(find::firstPrefixMatch(list, text), want)
                << "text \"" << text.toStdString() << "\"";
            matched += want >= 0;
        }
        EXPECT_GT(matched, 5000);  // the cases are not all misses
    }
}

TEST(QuickFind, BeginsWithFoldsOnlyAToZ) {
    struct Case {
        const char* item;
        const char* text;
        bool begins;
    };
    const Case cases[] = {
        {"Server list", "ser", true},
        {"Server list", "SERVER L", true},
        {"Server list", "list", false},
        {"Server", "", false},
        {"", "", false},
        {"Se", "Ser", false},
        {"\xc3\x89t\xc3\xa9", "\xc3\xa9", false},
        {"\xc3\x89t\xc3\xa9", "\xc3\x89T", true},
        {" x", "x", false},
        {"Stra\xc3\x9f"
         "e",
         "STRASSE", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(find::beginsWithFolded(u(c.item), u(c.text)), c.begins)
            << c.item << " / " << c.text;
}

}  // namespace
