// The application object: title, default error handler, message boxes.
#include "Application.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QMessageBox>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "platform/core/Error.h"

namespace ui {
namespace {

QString& titleRef() {
    static QString title;
    return title;
}

std::function<void(const QString&)>& sinkRef() {
    static std::function<void(const QString&)> sink;
    return sink;
}

std::function<MsgResult(const QString&, const QString&)>& answererRef() {
    static std::function<MsgResult(const QString&, const QString&)> answerer;
    return answerer;
}

// Message boxes need a widget application; a tool without one gets the text on stderr.
bool haveWidgets() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

const char* const kUnknownFailure = "An unknown error occurred";

}  // namespace

void Application::setTitle(const QString& title) {
    titleRef() = title;
}

// Until a title is set, the program's name stands in for it.
QString Application::title() {
    if (!titleRef().isEmpty())
        return titleRef();
    return QCoreApplication::instance() ? QCoreApplication::applicationName() : QString();
}

// Only the events already waiting (and those they post meanwhile) are handled; it neither waits
// for new ones nor runs timers that are not yet due.
void Application::ProcessMessages() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void Application::showException(const std::exception& e) {
    const QString text = QString::fromUtf8(e.what());
    if (sinkRef()) {
        sinkRef()(text);
        return;
    }
    if (!haveWidgets()) {
        std::fprintf(stderr, "%s: %s\n", title().toLocal8Bit().constData(),
                     text.toLocal8Bit().constData());
        return;
    }
    QMessageBox box(QMessageBox::Critical, title(), text, QMessageBox::Ok);
    box.exec();
}

void Application::setErrorSink(std::function<void(const QString& message)> sink) {
    sinkRef() = std::move(sink);
}

void Application::guard(const std::function<void()>& f) {
    // The handler itself must not let a failure escape either: it runs inside event handlers.
    auto report = [](const std::exception& e) {
        try {
            showException(e);
        } catch (const std::exception& again) {
            std::fprintf(stderr, "%s\n", again.what());
        } catch (...) {
            std::fprintf(stderr, "%s\n", kUnknownFailure);
        }
    };
    try {
        f();
    } catch (const plat::Error& e) {
        report(e);
    } catch (const std::exception& e) {
        report(e);
    } catch (...) {
        report(std::runtime_error(kUnknownFailure));
    }
}

void Application::terminate(int status) {
    std::fflush(nullptr);
    std::_Exit(status);
}

MsgResult messageBox(const QString& text, const QString& caption, MsgIcon icon,
                     MsgButtons buttons) {
    const QString title = caption.isEmpty() ? Application::title() : caption;
    if (answererRef())
        return answererRef()(text, title);

    QMessageBox::Icon qicon = QMessageBox::NoIcon;
    switch (icon) {
        case MsgIcon::Stop:
            qicon = QMessageBox::Critical;
            break;
        case MsgIcon::Question:
            qicon = QMessageBox::Question;
            break;
        case MsgIcon::Warning:
            qicon = QMessageBox::Warning;
            break;
        case MsgIcon::Information:
            qicon = QMessageBox::Information;
            break;
    }
    QMessageBox::StandardButtons set = QMessageBox::Ok;
    QMessageBox::StandardButton first = QMessageBox::Ok;
    switch (buttons) {
        case MsgButtons::Ok:
            break;
        case MsgButtons::YesNoCancel:
            set = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
            first = QMessageBox::Yes;
            break;
        case MsgButtons::YesNo:
            set = QMessageBox::Yes | QMessageBox::No;
            first = QMessageBox::Yes;
            break;
        case MsgButtons::OkCancel:
            set = QMessageBox::Ok | QMessageBox::Cancel;
            break;
        case MsgButtons::YesNoDefaultNo:
            set = QMessageBox::Yes | QMessageBox::No;
            first = QMessageBox::No;
            break;
    }
    if (!haveWidgets()) {
        std::fprintf(stderr, "%s: %s\n", title.toLocal8Bit().constData(),
                     text.toLocal8Bit().constData());
        return first == QMessageBox::Yes  ? MsgResult::Yes
               : first == QMessageBox::No ? MsgResult::No
                                          : MsgResult::Ok;
    }
    QMessageBox box(qicon, title, text, set);
    box.setDefaultButton(first);
    // Closing the box counts as its Cancel, or No when there is no Cancel.
    switch (box.exec()) {
        case QMessageBox::Yes:
            return MsgResult::Yes;
        case QMessageBox::No:
            return MsgResult::No;
        case QMessageBox::Cancel:
            return MsgResult::Cancel;
        default:
            return MsgResult::Ok;
    }
}

void setMessageBoxAnswerer(
    std::function<MsgResult(const QString& text, const QString& caption)> answerer) {
    answererRef() = std::move(answerer);
}

}  // namespace ui
