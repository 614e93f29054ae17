// A real entry table in a temporary directory with a data source on it, and a shown window to
// put controls into.
#pragma once

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QString>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <ostream>
#include <string>

#include "support/EntryFixture.h"
#include "support/TempDir.h"

#include "platform/data/Table.h"

inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace ui_test {

struct TableSetup {
    int records = 1;  // 0: an empty table
    bool readOnly = false;
    bool autoEdit = true;
};

// Description and text of the first record.
inline const QString kStoredDescription = QStringLiteral("Alpha");
inline const QString kStoredText = QStringLiteral("Alpha");

class BoundTable {
  public:
    explicit BoundTable(const TableSetup& setup = {}) {
        testing_support::createEntryTable(dir.path());
        if (setup.records > 0) {
            auto writer = testing_support::openEntryTable(dir.path());
            for (int i = 0; i < setup.records; ++i) {
                testing_support::EntryValues v;
                v.description = i == 0 ? kStoredDescription : QStringLiteral("Entry %1").arg(i);
                v.text = kStoredText;
                testing_support::addEntry(*writer, v);
            }
        }
        table = testing_support::openEntryTable(dir.path(), setup.readOnly);
        table->setIndexName(QStringLiteral("Descriptio"));
        table->First();
        source = std::make_unique<data::DataSource>(table.get());
        source->AutoEdit = setup.autoEdit;
    }

    // The field as stored on disk, read through a fresh table object.
    QString storedText(const QString& field, int recno = 1) const {
        auto t = testing_support::openEntryTable(dir.path(), true);
        t->First();
        for (int i = 1; i < recno; ++i) t->Next();
        return t->FieldByName(field).Text();
    }
    std::string storedBlob(const QString& field) const {
        auto t = testing_support::openEntryTable(dir.path(), true);
        t->First();
        return t->FieldByName(field).blob();
    }

    testing_support::TempDir dir;
    std::unique_ptr<data::Table> table;
    std::unique_ptr<data::DataSource> source;  // destroyed before the table
};

// A shown, active top-level window; controls are made as its children.
class Host {
  public:
    Host() {
        window.resize(400, 300);
        window.show();
        window.activateWindow();
        [[maybe_unused]] bool exposed = QTest::qWaitForWindowExposed(&window);
        [[maybe_unused]] bool active = QTest::qWaitForWindowActive(&window);
    }
    QWidget window;
};

// Opens target's context menu (as the menu key would) and picks the action with the given text
// ("Cut", "Delete": without the mnemonic and the shortcut). Returns whether the action was found
// and enabled. The menu may open modally or as a popup.
inline bool pickContextMenuAction(QWidget* target, const QString& actionText) {
    bool picked = false;
    bool done = false;
    auto pick = [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || done)
            return;
        done = true;
        for (QAction* a : menu->actions())
            if (a->text().section(QLatin1Char('\t'), 0, 0).remove(QLatin1Char('&')) == actionText &&
                a->isEnabled()) {
                picked = true;
                a->trigger();
            }
        menu->close();
    };
    QTimer::singleShot(0, target, pick);  // modal menus
    QContextMenuEvent e(QContextMenuEvent::Keyboard, QPoint(5, 5),
                        target->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(target, &e);
    pick();  // popups
    QApplication::processEvents();
    return picked;
}

}  // namespace ui_test
