// Buttons pressed at once on their Alt keys.
#include "ButtonShortcuts.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QShortcutEvent>

namespace ui {
namespace {

const char* const kFilterName = "ui_buttonShortcuts";

class ButtonShortcutFilter : public QObject {
  public:
    explicit ButtonShortcutFilter(QObject* parent) : QObject(parent) {
        setObjectName(QLatin1String(kFilterName));
    }

    // The only shortcut a button receives is its own (menu and window shortcuts go to their
    // actions); an ambiguous one is left to Qt, which moves the focus between the candidates.
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() != QEvent::Shortcut)
            return false;
        auto* button = qobject_cast<QAbstractButton*>(o);
        if (!button || static_cast<QShortcutEvent*>(e)->isAmbiguous())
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
