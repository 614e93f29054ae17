#include "Printing.h"

#include <QPageSetupDialog>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextLayout>

#include <algorithm>

#include "Components.h"
#include "platform/core/Error.h"
#include "platform/data/Table.h"
#include "store/EntryTable.h"

namespace text {

namespace {

constexpr QChar kCR = QLatin1Char('\r');
constexpr QChar kLF = QLatin1Char('\n');
constexpr QChar kEndOfText = QChar(0x1A);

std::string printerDescription(const QPrinter& printer) {
    if (printer.outputFormat() == QPrinter::PdfFormat)
        return printer.outputFileName().isEmpty()
                   ? std::string("no printer has been chosen")
                   : "the file \"" + printer.outputFileName().toStdString() +
                         "\" cannot be written";
    return "the printer \"" + printer.printerName().toStdString() + "\" does not answer";
}

// A control character inside a line (a lone line feed, say) has no glyph of its own; it is
// printed as a space so that the words on either side stay apart. Tabs are kept.
QString printable(QString line) {
    for (QChar& c : line)
        if (c.unicode() < 0x20 && c != QLatin1Char('\t'))
            c = QLatin1Char(' ');
    return line;
}

// Draws the lines from the top of the page down; a line wider than the printable area
// continues on the next print line, and a print line that would reach below the printable
// area starts a new page.
class PageWriter {
  public:
    PageWriter(QPainter& painter, QPrinter& printer)
        : m_painter(painter),
          m_printer(printer),
          m_metrics(painter.fontMetrics()),
          m_lineHeight(std::max(0, m_metrics.height())),
          // As far from the printable area's right edge as the lines stand from its left one.
          m_width(std::max(1, painter.device()->width() - 2 * kPrintLeft)),
          m_bottom(painter.device()->height()) {
        m_option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        m_option.setTabStopDistance(8 * m_metrics.horizontalAdvance(QLatin1Char(' ')));
    }

    void write(const QString& line) {
        if (line.isEmpty()) {
            advance();
            return;
        }
        QTextLayout layout(printable(line), m_painter.font(), m_painter.device());
        layout.setTextOption(m_option);
        layout.beginLayout();
        for (QTextLine piece = layout.createLine(); piece.isValid(); piece = layout.createLine())
            piece.setLineWidth(m_width);
        layout.endLayout();
        for (int i = 0; i < layout.lineCount(); ++i) {
            QTextLine piece = layout.lineAt(i);
            startPageIfFull();
            piece.setPosition(QPointF(0, 0));
            piece.draw(&m_painter, QPointF(kPrintLeft, m_y));
            m_y += m_lineHeight + kLineGap;
            m_pageHasLines = true;
        }
    }

  private:
    void advance() {
        startPageIfFull();
        m_y += m_lineHeight + kLineGap;
        m_pageHasLines = true;
    }
    // The first line of a page is drawn even when it does not fit, so a tiny page still ends.
    void startPageIfFull() {
        if (!m_pageHasLines || m_y + m_lineHeight <= m_bottom)
            return;
        if (!m_printer.newPage())
            throw plat::Error("Printing stopped: the printer did not take a new page.");
        m_y = kPrintTop;
        m_pageHasLines = false;
    }

    QPainter& m_painter;
    QPrinter& m_printer;
    QFontMetrics m_metrics;
    QTextOption m_option;
    int m_lineHeight;
    int m_width;
    int m_bottom;
    int m_y = kPrintTop;
    bool m_pageHasLines = false;
};

}  // namespace

QStringList informationLines(const QString& text) {
    QStringList lines;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && text.at(i) != kEndOfText) {
        qsizetype end = i;
        while (end < n && text.at(end) != kCR && text.at(end) != kEndOfText) ++end;
        lines << text.mid(i, end - i);
        if (end < n && text.at(end) == kCR) {
            ++end;
            if (end < n && text.at(end) == kLF)
                ++end;
        }
        i = end;
    }
    return lines;
}

void printInformationText(const QString& text, QPrinter& printer) {
    const QStringList lines = informationLines(text);
    QPainter painter;
    if (!painter.begin(&printer))
        throw plat::Error("Printing could not start: " + printerDescription(printer) + ".");
    // Once started, the job is always ended, so that what was drawn reaches the printer.
    try {
        PageWriter writer(painter, printer);
        for (const QString& line : lines) writer.write(line);
    } catch (...) {
        painter.end();
        throw;
    }
    if (!painter.end())
        throw plat::Error("The print job could not be finished: " + printerDescription(printer) +
                          ".");
}

// The text comes straight from the field: what was typed into the box and not yet stored is
// not part of it.
void PrintInformation(data::Table& table, QPrinter& printer) {
    const QString text = table.FieldByName(store::kTextField).Text();
    printInformationText(text, printer);
}

void PrintButtonClick(Components& components, data::Table& table) {
    if (components.PrintDialog().exec() != QDialog::Accepted)
        return;
    PrintInformation(table, components.printer());
}

void Printsetup1Click(Components& components) {
    components.PrinterSetupDialog().exec();
}

}  // namespace text
