// Opening the display. When no windowing platform can be started, Qt would abort the process
// (status 134, maybe a core file) after several lines of advice; instead the program says in one
// line which display it could not open and ends with status 2, before any file is touched.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <vector>

namespace app {

// Lives while the QApplication is constructed.
class DisplayOpening {
  public:
    DisplayOpening();
    // Hands what Qt said meanwhile on to the previous handler: the display opened after all.
    ~DisplayOpening();
    DisplayOpening(const DisplayOpening&) = delete;
    DisplayOpening& operator=(const DisplayOpening&) = delete;

    // The one line for a start without a display, naming what was tried.
    static QString problem();

  private:
    struct Said {
        QtMsgType type;
        QByteArray category;
        QString text;
    };
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& text);
    static std::vector<Said>* s_said;
    std::vector<Said> m_said;
    QtMessageHandler m_previous;
};

}  // namespace app
