// One-line boxes keep their selection through the keyboard's menu bar.
#include "MenuFocus.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QLineEdit>

namespace ui {
namespace {

const char* const kFilterName = "ui_menuFocus";

// Qt's line edit drops its selection when the focus leaves it for the menu bar, but keeps it
// when it leaves for a popup; the focus comes back to it when the menu closes, before the chosen
// command runs. So the leaving is handed to the box as one for a popup.
class MenuFocusFilter : public QObject {
  public:
    explicit MenuFocusFilter(QObject* parent) : QObject(parent) {
        setObjectName(QLatin1String(kFilterName));
    }

    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() != QEvent::FocusOut ||
            static_cast<QFocusEvent*>(e)->reason() != Qt::MenuBarFocusReason)
            return false;
        auto* box = qobject_cast<QLineEdit*>(o);
        if (!box)
            return false;
        QFocusEvent asForAPopup(QEvent::FocusOut, Qt::PopupFocusReason);
        QCoreApplication::sendEvent(box, &asForAPopup);
        return true;
    }
};

}  // namespace

void keepSelectionsWhileTheMenuBarHasTheFocus(QCoreApplication& application) {
    if (application.findChild<QObject*>(QLatin1String(kFilterName), Qt::FindDirectChildrenOnly))
        return;
    application.installEventFilter(new MenuFocusFilter(&application));
}

}  // namespace ui
