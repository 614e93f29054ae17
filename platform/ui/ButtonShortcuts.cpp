// Buttons pressed at once on their Alt keys.
#include "ButtonShortcuts.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QKeySequence>
#include <QShortcutEvent>
#include <QWidget>

namespace ui {
namespace {

const char* const kFilterName = "ui_buttonShortcuts";

// The one shown and enabled button of this window whose Alt key this is; none when there is
// none or more than one.
QAbstractButton* theButtonOf(QWidget* window, const QKeySequence& key) {
    QAbstractButton* found = nullptr;
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
        if (b->window() != window || !b->isVisible() || !b->isEnabled() ||
            QKeySequence::mnemonic(b->text()) != key)
            continue;
        if (found)
            return nullptr;
        found = b;
    }
    return found;
}

class ButtonShortcutFilter : public QObject {
  public:
    explicit ButtonShortcutFilter(QObject* parent) : QObject(parent) {
        setObjectName(QLatin1String(kFilterName));
    }

    // The only shortcut a button receives is its own (menu and window shortcuts go to their
    // actions). A key that a button shares with an item of the menu bar (Save and Settings)
    // presses the button, as controls come before the menu on the platform the program was
    // made for; one that two buttons share is left to Qt, which moves the focus between them.
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() != QEvent::Shortcut)
            return false;
        auto* shortcut = static_cast<QShortcutEvent*>(e);
        auto* button = qobject_cast<QAbstractButton*>(o);
        if (shortcut->isAmbiguous()) {
            auto* receiver = qobject_cast<QWidget*>(o);
            button = receiver ? theButtonOf(receiver->window(), shortcut->key()) : nullptr;
        }
        if (!button)
            return false;
        if (button->isEnabled())
            button->click();
        return true;
    }
};

}  // namespace

void pressButtonsAtOnceOnTheirKeys(QCoreApplication& application) {
    if (application.findChild<QObject*>(QLatin1String(kFilterName), Qt::FindDirectChildrenOnly))
        return;
    application.installEventFilter(new ButtonShortcutFilter(&application));
}

}  // namespace ui
