// The main window's print, printer setup and font dialogs and the one printer they set up. They
// are made on first use and live as long as the window, so their choices last for the session.
#pragma once

#include <QObject>
#include <QPointer>
#include <QPrinter>

class QPrintDialog;
class QPageSetupDialog;
class QWidget;

namespace text {

class FontDialog;

class Components : public QObject {
    Q_OBJECT
  public:
    // The components of a window, made the first time they are asked for.
    static Components& of(QWidget* window);
    ~Components() override;

    QPrinter& printer() { return m_printer; }
    QPrintDialog& PrintDialog();
    QPageSetupDialog& PrinterSetupDialog();
    FontDialog& fontDialog();

  private:
    explicit Components(QWidget* window);
    QWidget* m_window;
    QPrinter m_printer;
    QPointer<QPrintDialog> m_printDialog;
    QPointer<QPageSetupDialog> m_setupDialog;
    QPointer<FontDialog> m_fontDialog;
};

}  // namespace text
