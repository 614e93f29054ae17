// ruva-bench-textview [MB] [line]: what a big text (default 10 MB of short lines, cp1252 bytes
// with CR LF breaks, as a memo holds it; with "line", one line without a blank, as a pasted key or
// an encoded file is) costs in our text view beside the same text in a
// QPlainTextEdit, each in a child process of its own (offscreen): the resident memory it adds,
// the time to show it, to scroll to the middle and to the end, and to type at the end, each with
// its paint. The view's memory goal is about twice the text's size.
#include <malloc.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScrollBar>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "ProcessMemory.h"
#include "platform/core/CodePage.h"
#include "platform/ui/TextView.h"

namespace {

double settledMB() {
    malloc_trim(0);
    return bench::residentMB();
}

double msOf(const std::function<void()>& work) {
    QElapsedTimer t;
    t.start();
    work();
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

std::shared_ptr<const std::string> makeText(double mb, bool oneLine) {
    std::string bytes;
    const auto size = static_cast<std::size_t>(mb * 1e6);
    bytes.reserve(size + 100);
    if (oneLine) {
        static const char kBase64[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (std::size_t i = 0; i < size; ++i) bytes += kBase64[(i * 2654435761u >> 7) % 64];
        return std::make_shared<const std::string>(std::move(bytes));
    }
    for (int i = 0; bytes.size() < size; ++i)
        bytes += "Line " + std::to_string(i) + " host db-" + std::to_string(i % 97) +
                 ".example.org login admin pass Xy7-" + std::to_string(i * 7919 % 100000) + "\r\n";
    return std::make_shared<const std::string>(std::move(bytes));
}

// The operations, the same for both boxes.
struct Box {
    QWidget* widget;
    std::function<void()> show;  // puts the text in
    QScrollBar* bar;
};

int runOne(const char* kind, double mb, bool oneLine) {
    const auto text = makeText(mb, oneLine);
    const bool ours = std::string(kind) == "ours";
    std::unique_ptr<QWidget> owner;
    Box box{};
    if (ours) {
        auto* v = new ui::TextView;
        owner.reset(v);
        box = {v, [v, text] { v->setBytes(text, plat::CodePage::cp1252()); },
               v->verticalScrollBar()};
    } else {
        auto* e = new QPlainTextEdit;
        owner.reset(e);
        box = {e, [e, text] { e->setPlainText(plat::CodePage::cp1252().decode(*text)); },
               e->verticalScrollBar()};
    }
    box.widget->resize(640, 480);
    box.widget->show();
    (void)QTest::qWaitForWindowExposed(box.widget);
    const double before = settledMB();
    auto paint = [&] {
        box.widget->repaint();
        QApplication::processEvents();
    };
    const double showMs = msOf([&] {
        box.show();
        paint();
    });
    const double middleMs = msOf([&] {
        box.bar->setValue(box.bar->maximum() / 2);
        paint();
    });
    const double endMs = msOf([&] {
        box.bar->setValue(box.bar->maximum());
        paint();
    });
    const double shownMB = settledMB() - before;
    QTest::keyClick(box.widget, Qt::Key_End, Qt::ControlModifier);
    const double typeMs = msOf([&] {
        QTest::keyClick(box.widget, Qt::Key_X);
        paint();
    });
    const double typedMB = settledMB() - before;
    const double textMB = static_cast<double>(text->size()) / 1e6;
    std::printf("%-15s %7.1f %8.1f %6.2fx %8.1f %9.1f %8.1f %8.1f %8.1f %9d\n",
                ours ? "TextView" : "QPlainTextEdit", textMB, shownMB, shownMB / textMB, typedMB,
                showMs, middleMs, endMs, typeMs, box.bar->maximum());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc > 2 && (std::string(argv[1]) == "ours" || std::string(argv[1]) == "peer")) {
        QApplication app(argc, argv);
        return runOne(argv[1], std::atof(argv[2]), argc > 3 && std::string(argv[3]) == "line");
    }
    const QString mb = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("10");
    const QString shape = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("lines");
    std::printf("%-15s %7s %8s %7s %8s %9s %8s %8s %8s %9s\n", "box", "text_MB", "added_MB",
                "ratio", "typed_MB", "show_ms", "mid_ms", "end_ms", "type_ms", "bar_max");
    std::fflush(stdout);
    for (const char* kind : {"ours", "peer"}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        child.start(QString::fromLocal8Bit(argv[0]), {QString::fromLatin1(kind), mb, shape});
        if (!child.waitForFinished(-1) || child.exitCode() != 0) {
            std::fprintf(stderr, "ruva-bench-textview: the %s run failed\n", kind);
            return 1;
        }
    }
    return 0;
}
