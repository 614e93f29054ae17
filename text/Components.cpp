#include "Components.h"

#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QWidget>

#include "FontDialog.h"

namespace text {

namespace {
// The page is laid out in fixed device units that were chosen for a printer of 300 dots per
// inch: at this resolution the text starts one inch from the left of the printable area.
constexpr int kResolution = 300;
}  // namespace

Components::Components(QWidget* window)
    : QObject(window), m_window(window), m_printer(QPrinter::HighResolution) {
    setObjectName(QStringLiteral("TextComponents"));
    m_printer.setResolution(kResolution);
}

// The dialogs are the window's children so that they open over it; they go before the printer
// they point to, whichever of the two the window deletes first.
Components::~Components() {
    delete m_printDialog.data();
    delete m_setupDialog.data();
    delete m_fontDialog.data();
}

Components& Components::of(QWidget* window) {
    if (auto* c = window->findChild<Components*>(QString(), Qt::FindDirectChildrenOnly))
        return *c;
    return *new Components(window);
}

// Made afresh for every run: Qt's print dialog keeps the page settings it read from the printer
// when it was made and puts them back on OK, which would undo what the printer setup changed.
QPrintDialog& Components::PrintDialog() {
    if (m_printDialog && !m_printDialog->isVisible())
        delete m_printDialog.data();
    if (!m_printDialog) {
        m_printDialog = new QPrintDialog(&m_printer, m_window);
        m_printDialog->setObjectName(QStringLiteral("PrintDialog"));
        // No page range, no selection and no printing to a file: the whole text goes to a
        // printer.
        m_printDialog->setOptions(QAbstractPrintDialog::PrintShowPageSize |
                                  QAbstractPrintDialog::PrintCollateCopies);
    }
    return *m_printDialog;
}

QPageSetupDialog& Components::PrinterSetupDialog() {
    if (!m_setupDialog) {
        m_setupDialog = new QPageSetupDialog(&m_printer, m_window);
        m_setupDialog->setObjectName(QStringLiteral("PrinterSetupDialog"));
    }
    return *m_setupDialog;
}

FontDialog& Components::fontDialog() {
    if (!m_fontDialog) {
        m_fontDialog = new FontDialog(m_window);
        m_fontDialog->setObjectName(QStringLiteral("FontDialog"));
    }
    return *m_fontDialog;
}

}  // namespace text
