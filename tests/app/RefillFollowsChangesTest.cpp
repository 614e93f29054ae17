// After any mix of Save, Update, Delete, moves that store a change, writes of a second table
// object of this process and writes of another program, each refill leaves the description list
// exactly as a refill that reads the whole table does: the same items in the same order, nothing
// selected. Only a refill after another program's write reads the table again; the others apply
// this process's own changes to the list.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>

#include "app/Ruvar1.h"
#include "platform/core/ListOrder.h"
#include "platform/data/Table.h"
#include "platform/ui/Application.h"
#include "support/EntryFixture.h"
#include "support/ForeignWriter.h"
#include "support/Typing.h"

using namespace testing_support;

namespace {

// Letter case, accents, blanks at the end, an empty one and one longer than the field: equal
// descriptions side by side and near-equal ones apart.
const QStringList kDescriptions = {
    QStringLiteral("alpha"),
    QStringLiteral("Alpha"),
    QStringLiteral("ALPHA"),
    QStringLiteral("beta"),
    QStringLiteral("beta  "),
    QString(),
    QStringLiteral("\u00c4rger"),
    QStringLiteral("\u00e4rger"),
    QStringLiteral("Zulu"),
    QStringLiteral("z\u00fcrich 7"),
    QStringLiteral("a"),
    QStringLiteral("a b"),
    QString(70, QLatin1Char('x')) + QStringLiteral("tail"),
};

// Replaces what the box shows by text, typed.
void type(QWidget* box, const QString& text) {
    box->setFocus();
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(box, Qt::Key_Delete);
    typeKeys(box, text);
}

// What a refill that reads every entry gives: the live descriptions in the list's order.
QStringList fullRefill(const std::string& dir) {
    auto t = openEntryTable(dir, true);
    std::vector<QString> all;
    for (t->First(); !t->Eof(); t->Next()) all.push_back(t->FieldByName("Descriptio").Text());
    std::sort(all.begin(), all.end(), plat::listLess);
    return QStringList(all.begin(), all.end());
}

TEST(RefillFollowsChanges, TheListAlwaysEqualsAFullRefillAfterRandomEdits) {
    TempDir dir;
    createEntryTable(dir.path());
    {
        auto t = openEntryTable(dir.path());
        for (int i = 0; i < 12; ++i) addEntry(*t, {kDescriptions[i % kDescriptions.size()]});
    }
    const std::string dbf = dir.file("ruva_db.dbf");
    data::setStartupDirectory(dir.path());
    QStringList errors;
    ui::Application::setErrorSink([&](const QString& m) { errors << m; });
    ui::setMessageBoxAnswerer([](const QString&, const QString&) { return ui::MsgResult::Yes; });
    auto form = std::make_unique<TRuvaForm>();
    form->settingsPath = QString::fromStdString(dir.file("ruva.ini"));
    form->exitProgram = [](int) {};
    ui::Application::guard([&] { form->FormCreate(); });
    QApplication::setActiveWindow(form.get());
    TRuvaForm& f = *form;
    auto other = openEntryTable(dir.path());  // a second writer in this process

    std::mt19937 rng(20261222);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    auto description = [&] { return kDescriptions[pick(static_cast<int>(kDescriptions.size()))]; };
    auto guarded = [&](void (TRuvaForm::*command)()) {
        ui::Application::guard([&] { (f.*command)(); });
    };
    // A refill that reads the table whole hands the list all its items at once.
    int resets = 0;
    QObject::connect(f.DescriptionList->model(), &QAbstractItemModel::modelReset,
                     [&] { ++resets; });
    int refills = 0, followed = 0, foreign = 0;
    bool othersWrote = false;  // another program wrote since the last refill
    std::string history;       // the commands so far
    for (int step = 0; step < 300; ++step) {
        SCOPED_TRACE(step);
        const auto errorsBefore = errors.size();
        const int resetsBefore = resets;
        bool refilled = true;
        const int op = pick(9);
        history += std::to_string(op) + " ";
        SCOPED_TRACE(history);
        switch (op) {
            case 0:  // Save of a new entry; a description already stored is refused, then Cancel
                guarded(&TRuvaForm::NewButtonClick);
                type(f.DescriptionBox, description());
                guarded(&TRuvaForm::SaveButtonClick);
                if (f.CancelButton->isVisible()) {  // refused: nothing stored, no refill
                    guarded(&TRuvaForm::CancelButtonClick);
                    refilled = false;
                }
                break;
            case 1:  // Update of the shown entry
                type(f.DescriptionBox, description());
                guarded(&TRuvaForm::UpdateButtonClick);
                break;
            case 2:
                guarded(&TRuvaForm::DeleteButtonClick);
                break;
            case 3:  // a move stores the change typed into the shown entry, with no refill
                type(f.DescriptionBox, description());
                guarded(pick(2) ? &TRuvaForm::NextButtonClick : &TRuvaForm::PrevButtonClick);
                refilled = false;
                break;
            case 4:  // choosing an item in the list moves too
                if (f.DescriptionList->count() > 0) {
                    type(f.Key1Box, QStringLiteral("K"));
                    f.DescriptionList->setItemIndex(pick(f.DescriptionList->count()));
                    guarded(&TRuvaForm::DescriptionListClick);
                }
                refilled = false;
                break;
            case 5:  // the second table object of this process appends or changes an entry
                ui::Application::guard([&] {
                    if (pick(2) || other->RecordCount() == 0) {
                        addEntry(*other, {description()});
                    } else {
                        other->First();
                        for (int n = pick(other->RecordCount()); n > 0; --n) other->Next();
                        other->Edit();
                        other->FieldByName("Descriptio").setText(description());
                        other->Post();
                    }
                });
                refilled = false;
                break;
            default: {  // another program appends, changes or deletes a record
                const auto count = static_cast<std::uint32_t>(
                    std::filesystem::file_size(dbf) > 0 ? f.VelloTable.RecordCount() : 0);
                const std::string value = description().toLatin1().left(40).toStdString();
                if (count == 0 || pick(3) == 0)
                    foreignAppend(dbf, 1, "DESCRIPTIO", value);
                else if (pick(2))
                    foreignChange(dbf, 1 + pick(static_cast<int>(count)), "DESCRIPTIO", value);
                else
                    foreignDelete(dbf, 1 + pick(static_cast<int>(count)));
                // Later than the file time's grain, as another program's own write would be: two
                // writes within one tick of the clock leave the same stamp.
                foreignTouch(dbf);
                ++foreign;
                othersWrote = true;
                refilled = false;
                break;
            }
        }
        // A command that failed (a record another writer changed meanwhile) refills nothing.
        if (!refilled || errors.size() > errorsBefore)
            continue;
        ++refills;
        ASSERT_EQ(f.DescriptionList->items(), fullRefill(dir.path()));
        ASSERT_EQ(f.DescriptionList->ItemIndex(), -1);
        // Only another program's write makes the refill read the table again.
        const bool readWhole = resets > resetsBefore;
        EXPECT_EQ(readWhole, othersWrote);
        followed += !readWhole;
        othersWrote = false;
    }
    EXPECT_GT(followed, 0);
    EXPECT_GT(foreign, 0);
    other.reset();
    form.reset();
    ui::Application::setErrorSink(nullptr);
    ui::setMessageBoxAnswerer(nullptr);
}

}  // namespace
