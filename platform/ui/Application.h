// The application object: its title, the default error handler, ProcessMessages and the guard
// through which every event handler is entered, so that no failure crosses Qt's event dispatch.
#pragma once

#include <QString>

#include <exception>
#include <functional>

namespace ui {

class Application {
  public:
    static void setTitle(const QString& title);
    static QString title();

    // Handles every event already waiting, then returns.
    static void ProcessMessages();

    // The default error handler: a message box with the application title as caption, a stop
    // icon and the failure's message; the program goes on afterwards.
    static void showException(const std::exception& e);
    // Tests replace the message box by a recorder; null restores it.
    static void setErrorSink(std::function<void(const QString& message)> sink);

    // Runs f, handing any failure to the default error handler.
    static void guard(const std::function<void()>& f);

    // Ends the process at once with the status, from wherever it is called: before the message
    // loop runs, inside a nested loop or a ProcessMessages. Buffered output is flushed; the
    // windows go with the process, and no static teardown of the libraries runs (the sound
    // system's client library can abort in its own).
    [[noreturn]] static void terminate(int status);
};

enum class MsgIcon { Stop, Question, Warning, Information };
enum class MsgButtons { Ok, YesNoCancel, YesNo, OkCancel, YesNoDefaultNo };
enum class MsgResult { Ok, Yes, No, Cancel };

// A message box without an owner window. Tests may answer it through setMessageBoxAnswerer.
MsgResult messageBox(const QString& text, const QString& caption, MsgIcon icon, MsgButtons buttons);
void setMessageBoxAnswerer(
    std::function<MsgResult(const QString& text, const QString& caption)> answerer);

}  // namespace ui
