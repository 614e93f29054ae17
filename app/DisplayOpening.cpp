// Opening the display: one clear line and status 2 instead of Qt's abort.
#include "DisplayOpening.h"

#include <cstdio>
#include <cstdlib>

#include "CommandLine.h"

namespace app {

// Holds back what Qt says while the display is being opened, then either passes it on or ends the
// process. Qt calls the handler as a plain function, so this static pointer leads it to the list
// of the living object; one object may exist at a time. A fatal message ends the program with the
// line from problem(), and the destructor replays the others.
std::vector<DisplayOpening::Said>* DisplayOpening::s_said = nullptr;

DisplayOpening::DisplayOpening() : m_previous(qInstallMessageHandler(&DisplayOpening::handler)) {
    s_said = &m_said;
}

DisplayOpening::~DisplayOpening() {
    // Put back before the replay, so that a message raised during it does not grow m_said under
    // the loop.
    qInstallMessageHandler(m_previous);
    s_said = nullptr;
    for (const Said& s : m_said) {
        QMessageLogContext context(nullptr, 0, nullptr, s.category.constData());
        m_previous(s.type, context, s.text);
    }
}

QString DisplayOpening::problem() {
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    const QString x = qEnvironmentVariable("DISPLAY");
    const QString wayland = qEnvironmentVariable("WAYLAND_DISPLAY");
    QString what;
    if (!platform.isEmpty())
        what =
            QStringLiteral("the windowing platform \"%1\" (QT_QPA_PLATFORM) could not be started")
                .arg(platform);
    else if (!x.isEmpty() && !wayland.isEmpty())
        what = QStringLiteral(
                   "neither the X display \"%1\" nor the Wayland display \"%2\" could be "
                   "opened")
                   .arg(x, wayland);
    else if (!x.isEmpty())
        what = QStringLiteral("the X display \"%1\" (DISPLAY) could not be opened").arg(x);
    else if (!wayland.isEmpty())
        what = QStringLiteral("the Wayland display \"%1\" (WAYLAND_DISPLAY) could not be opened")
                   .arg(wayland);
    else
        what = QStringLiteral("no display is set (DISPLAY and WAYLAND_DISPLAY are empty)");
    return QStringLiteral("ruva: %1; Ruva 3.0 needs a graphical desktop").arg(what);
}

void DisplayOpening::handler(QtMsgType type, const QMessageLogContext& context,
                             const QString& text) {
    if (type == QtFatalMsg) {
        // Qt gives up on every platform it knows: end here, before its abort.
        std::fprintf(stderr, "%s\n", problem().toLocal8Bit().constData());
        // _Exit runs no exit handlers or destructors and may leave stdio buffers unwritten, so
        // they are flushed first.
        std::fflush(nullptr);
        std::_Exit(kUsageStatus);
    }
    // The category is copied because the context need not outlive this call, while the replay
    // comes later.
    if (s_said)
        s_said->push_back(Said{type, QByteArray(context.category ? context.category : ""), text});
}

}  // namespace app
