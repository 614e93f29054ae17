// Entry routine: names the application, creates the windows in their order, runs the message
// loop.
#include <QApplication>
#include <QFont>

#include "Ruvar1.h"
#include "platform/ui/Application.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
    ui::Application::setTitle(QStringLiteral("Ruva 3.0"));
    TRuvaForm RuvaForm;
    ui::Application::guard([&] { RuvaForm.FormCreate(); });
    if (!RuvaForm.isVisible())
        RuvaForm.show();
    return app.exec();
}
