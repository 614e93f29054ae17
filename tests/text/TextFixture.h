// What the text tests add to the main window fixture: a way to answer the next modal dialog, and
// the words of a PDF as pdftotext -bbox reads them.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QXmlStreamReader>

#include <functional>
#include <string>
#include <vector>

#include "support/MainWindowFixture.h"

namespace text_test {

// Answers the next modal dialog that opens (OK or Cancel) and records its class name.
class DialogAnswer {
  public:
    explicit DialogAnswer(bool accept, std::function<void(QDialog&)> before = {})
        : m_accept(accept), m_before(std::move(before)) {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }
    QString dialogClass;

  private:
    void poll() {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!d || !d->isVisible())
            return;
        m_timer.stop();
        dialogClass = QString::fromLatin1(d->metaObject()->className());
        if (m_before)
            m_before(*d);
        if (m_accept)
            d->accept();
        else
            d->reject();
    }
    bool m_accept;
    std::function<void(QDialog&)> m_before;
    QTimer m_timer;
};

struct PdfWord {
    QString text;
    int page;  // from 1
    double xMin, yMin, xMax, yMax;
};

struct PdfText {
    int pages = 0;
    double pageWidth = 0, pageHeight = 0;
    std::vector<PdfWord> words;
    QStringList texts() const {
        QStringList out;
        for (const PdfWord& w : words) out << w.text;
        return out;
    }
};

inline bool havePdfToText() {
    return !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty();
}

// The words of every page with their boxes in points from the page's top left.
inline PdfText readPdf(const QString& path) {
    PdfText out;
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")});
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        ADD_FAILURE() << "pdftotext failed on " << path.toStdString() << ": "
                      << p.readAllStandardError().toStdString();
        return out;
    }
    QXmlStreamReader xml(p.readAllStandardOutput());
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto a = xml.attributes();
        if (xml.name() == QLatin1String("page")) {
            ++out.pages;
            out.pageWidth = a.value(QLatin1String("width")).toDouble();
            out.pageHeight = a.value(QLatin1String("height")).toDouble();
        } else if (xml.name() == QLatin1String("word")) {
            PdfWord w{{},
                      out.pages,
                      a.value(QLatin1String("xMin")).toDouble(),
                      a.value(QLatin1String("yMin")).toDouble(),
                      a.value(QLatin1String("xMax")).toDouble(),
                      a.value(QLatin1String("yMax")).toDouble()};
            w.text = xml.readElementText();
            out.words.push_back(w);
        }
    }
    return out;
}

}  // namespace text_test
