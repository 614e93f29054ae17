// Entry routine of the program.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ruva 3.0"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Ruva 3.0"));
    window.resize(583, 368);
    window.show();
    return app.exec();
}
