// Printing the information text: the line rules, the places on the page read back from a PDF,
// page breaks, failures, and the print dialog.
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QRadioButton>

#include <cmath>
#include <filesystem>
#include <map>

#include "TextFixture.h"
#include "platform/core/Error.h"
#include "text/Components.h"
#include "text/Printing.h"

using namespace testing_support;
using namespace text_test;

namespace {

// The name becomes the test name, the text is the input, and the lines are the expected result in
// order.
struct LinesCase {
    const char* name;
    QString text;
    QStringList lines;
};
// GoogleTest finds this overload by the argument's type and shows the case's name in place of a
// dump of the struct's bytes.
void PrintTo(const LinesCase& c, std::ostream* os) {
    *os << c.name;
}

class InformationLines : public ::testing::TestWithParam<LinesCase> {};

TEST_P(InformationLines, FollowTheLineRules) {
    // The lists are compared whole, so a missing, extra or reordered line fails, and an empty line
    // counts as a line.
    EXPECT_EQ(text::informationLines(GetParam().text), GetParam().lines);
}

// Code 26 ends the text where it stands: "shown", this character and "hidden\r\nmore" give the one
// line "shown". At the start of a line it adds no empty line, so as the first character it leaves
// no lines at all.
const QString kSub = QString(QChar(0x1A));

// A carriage return ends a line and takes at most one line feed with it. In "a\r\n\nb" the second
// line feed is left over and opens the next line, giving "a" and "\nb". In "a\r\r\nb" the second
// return ends an empty line, giving "a", "" and "b". A break at the very end opens no further
// line.
INSTANTIATE_TEST_SUITE_P(
    Cases, InformationLines,
    ::testing::Values(
        LinesCase{"Empty", QString(), {}},
        LinesCase{"OneLine", QStringLiteral("one"), {QStringLiteral("one")}},
        LinesCase{"CrLf", QStringLiteral("a\r\nb"), {QStringLiteral("a"), QStringLiteral("b")}},
        LinesCase{"TrailingCrLfAddsNoLine", QStringLiteral("a\r\n"), {QStringLiteral("a")}},
        LinesCase{"EmptyLineBetween",
                  QStringLiteral("a\r\n\r\nb"),
                  {QStringLiteral("a"), QString(), QStringLiteral("b")}},
        LinesCase{"LoneCr", QStringLiteral("a\rb"), {QStringLiteral("a"), QStringLiteral("b")}},
        LinesCase{"LoneLfBelongsToTheLine",
                  QStringLiteral("a\nb\r\nc"),
                  {QStringLiteral("a\nb"), QStringLiteral("c")}},
        LinesCase{"OnlyOneLfIsSkipped",
                  QStringLiteral("a\r\n\nb"),
                  {QStringLiteral("a"), QStringLiteral("\nb")}},
        LinesCase{"CrCrLf",
                  QStringLiteral("a\r\r\nb"),
                  {QStringLiteral("a"), QString(), QStringLiteral("b")}},
        LinesCase{"Code26InALineEndsTheText",
                  QStringLiteral("shown") + kSub + QStringLiteral("hidden\r\nmore"),
                  {QStringLiteral("shown")}},
        LinesCase{"Code26AtALineStart",
                  QStringLiteral("first\r\n") + kSub + QStringLiteral("second"),
                  {QStringLiteral("first")}},
        LinesCase{"Code26First", kSub + QStringLiteral("x"), {}},
        LinesCase{"LongLineStaysWhole",
                  QString(300, QLatin1Char('x')),
                  {QString(300, QLatin1Char('x'))}}),
    [](const auto& info) { return std::string(info.param.name); });

// A PDF printer in a temporary directory and the page geometry to expect on it.
class PdfPrint {
  public:
    explicit PdfPrint(int resolution = 300) : printer(QPrinter::HighResolution) {
        printer.setResolution(resolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        path = QString::fromStdString(dir.file("out.pdf"));
        printer.setOutputFileName(path);
    }
    // Prints the text of an entry through the routine the Print command uses.
    PdfText print(const QString& information) {
        // The text is stored in a table of one entry and that entry is made current, since the
        // print routine takes a table and not a string. The file is read back after the routine
        // returns, so the job must be complete by then.
        createEntryTable(dir.path());
        auto t = openEntryTable(dir.path());
        addEntry(*t, {QStringLiteral("entry"), {}, {}, {}, {}, {}, information});
        t->First();
        text::PrintInformation(*t, printer);
        return readPdf(path);
    }
    // A point is 1/72 inch, so 400 device units are 96 points at 300 dpi but 24 at 1200. The
    // layout distances are in device units and therefore shrink on paper as the resolution rises.
    double pt(double device) const { return device * 72.0 / printer.resolution(); }
    // The printable area's top left corner on the paper, in points.
    QPointF origin() const { return printer.pageRect(QPrinter::Point).topLeft(); }
    // The offsets count from the printable area and not from the paper's edge, while the words
    // read back are placed on the paper. Hence the origin is added.
    double left() const { return origin().x() + pt(text::kPrintLeft); }
    double top() const { return origin().y() + pt(text::kPrintTop); }
    // From one line's top to the next one's: the measured height plus the gap.
    double pitch() const {
        // The font is measured on the printer, so its height is in device units like the gap.
        // QFontMetrics wants a non-const device, which the const method can give it just through
        // the cast.
        return pt(QFontMetrics(QFont(), const_cast<QPrinter*>(&printer)).height() + text::kLineGap);
    }

    // The directory is declared before the printer and so destroyed after it, which keeps the
    // output's place in being as long as the printer exists.
    TempDir dir;
    QPrinter printer;
    QString path;
};

// The words grouped into print lines by their tops: line i of a page is the one whose top lies
// i pitches below the first line's place.
std::map<int, QString> linesOfPage(const PdfPrint& p, const PdfText& pdf, int page) {
    // A blank print line has no words and so no key here; gaps in the numbers are how the tests
    // see empty lines.
    std::map<int, QString> lines;
    for (const PdfWord& w : pdf.words) {
        if (w.page != page)
            continue;
        const double slot = (w.yMin - p.top()) / p.pitch();
        EXPECT_NEAR(slot, std::round(slot), 0.05) << w.text.toStdString();
        QString& line = lines[static_cast<int>(std::lround(slot))];
        // Words are joined by one space whatever stood between them, so a tab or a lone line feed
        // in the text also shows as a space in the result.
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + w.text;
    }
    return lines;
}

TEST(PrintToPdf, ThreeLinesStandAtTheFixedPlacesAtEveryResolution) {
    if (!havePdfToText())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    // Several resolutions are needed because the distances are fixed in device units: a place that
    // was right in points at one resolution would be wrong at the others.
    for (int resolution : {300, 600, 1200}) {
        SCOPED_TRACE(resolution);
        PdfPrint p(resolution);
        const PdfText pdf = p.print(QStringLiteral("Alpha\r\nBravo\r\nCharlie"));
        ASSERT_EQ(pdf.pages, 1);
        // This is an ASSERT because the lines below index the words by number.
        ASSERT_EQ(pdf.texts(), QStringList({QStringLiteral("Alpha"), QStringLiteral("Bravo"),
                                            QStringLiteral("Charlie")}));
        for (const PdfWord& w : pdf.words) EXPECT_NEAR(w.xMin, p.left(), 0.2);
        // The top of the first line at y = 400; each next one the measured height plus 20 lower.
        EXPECT_NEAR(pdf.words[0].yMin, p.top(), 0.3);
        // The distance between lines is held more tightly than the place of the first one, 0.05
        // against 0.3 points, as an offset shared by the lines cancels out.
        EXPECT_NEAR(pdf.words[1].yMin - pdf.words[0].yMin, p.pitch(), 0.05);
        EXPECT_NEAR(pdf.words[2].yMin - pdf.words[0].yMin, 2 * p.pitch(), 0.05);
    }
}

// The expected lines are keyed by their place on the page, so a case can leave a number out to say
// that the line there is blank.
struct PageCase {
    const char* name;
    QString text;
    std::map<int, QString> lines;  // print line number -> its words
};
void PrintTo(const PageCase& c, std::ostream* os) {
    *os << c.name;
}

class PrintedPage : public ::testing::TestWithParam<PageCase> {};

TEST_P(PrintedPage, HoldsTheLinesInTheirPlaces) {
    if (!havePdfToText())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    PdfPrint p;
    const PdfText pdf = p.print(GetParam().text);
    // Even an empty text must give a page, so the count is checked apart from the lines, which
    // would be empty with no page too.
    EXPECT_EQ(pdf.pages, 1);
    EXPECT_EQ(linesOfPage(p, pdf, 1), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrintedPage,
    ::testing::Values(PageCase{"EmptyTextIsOneBlankPage", QString(), {}},
                      PageCase{"EmptyLineStillAdvances",
                               QStringLiteral("Alpha\r\n\r\nCharlie"),
                               {{0, QStringLiteral("Alpha")}, {2, QStringLiteral("Charlie")}}},
                      PageCase{"LoneLineFeedStaysOnItsLine",
                               QStringLiteral("one\ntwo\r\nthree"),
                               {{0, QStringLiteral("one two")}, {1, QStringLiteral("three")}}},
                      PageCase{"LoneCarriageReturnEndsALine",
                               QStringLiteral("one\rtwo"),
                               {{0, QStringLiteral("one")}, {1, QStringLiteral("two")}}},
                      PageCase{"Code26EndsThePrintout",
                               QStringLiteral("shown\r\nalso") + kSub +
                                   QStringLiteral("hidden\r\nnever"),
                               {{0, QStringLiteral("shown")}, {1, QStringLiteral("also")}}},
                      PageCase{"TabsSeparateWords",
                               QStringLiteral("name\tvalue"),
                               {{0, QStringLiteral("name value")}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PrintToPdf, ALineWiderThanThePageContinuesOnTheNextPrintLines) {
    if (!havePdfToText())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    QString words;
    QStringList expected;
    for (int i = 1; i <= 60; ++i) {
        // The numbers are padded to three digits, so each word has the same length: 60 words of
        // four characters and a space make the 300 asserted below.
        expected << QStringLiteral("w%1").arg(i, 3, 10, QLatin1Char('0'));
        words += expected.last() + QLatin1Char(' ');
    }
    ASSERT_EQ(words.size(), 300);
    PdfPrint p;
    const PdfText pdf = p.print(words + QStringLiteral("\r\nnext"));
    ASSERT_EQ(pdf.pages, 1);
    const std::map<int, QString> lines = linesOfPage(p, pdf, 1);
    // How many print lines the long one needs depends on the font, so just a lower limit is set.
    ASSERT_GE(lines.size(), 3u);  // at least two print lines for the long one, then "next"
    QStringList printed;
    int expectedLine = 0;
    for (const auto& [line, text] : lines) {
        EXPECT_EQ(line, expectedLine++);  // no gaps
        printed << text;
    }
    // Taking "next" off the end leaves the pieces of the long line. Joined again, they must equal
    // the words put in, which shows that none was lost, doubled or split at a wrap.
    EXPECT_EQ(printed.takeLast(), QStringLiteral("next"));
    EXPECT_EQ(printed.join(QLatin1Char(' ')), expected.join(QLatin1Char(' ')));
    // The lines wrap so that the right margin on the paper is at least the left one.
    const double leftMargin = p.left();
    // The widest word end is checked from both sides. On a page 595 points wide with the text
    // starting at 60, no word may end beyond 535.2 and the widest must end beyond 463, so wrapping
    // far too early fails as well.
    double widest = 0;
    for (const PdfWord& w : pdf.words) {
        EXPECT_GE(w.xMin, leftMargin - 0.2) << w.text.toStdString();
        EXPECT_GE(pdf.pageWidth - w.xMax, leftMargin - 0.2) << w.text.toStdString();
        widest = std::max(widest, w.xMax);
    }
    // ... and use the width up to there: the first print line is not a short one.
    EXPECT_GT(widest, pdf.pageWidth - leftMargin - 72.0);
}

TEST(PrintToPdf, AWordWiderThanThePageIsBrokenAndNothingIsLost) {
    if (!havePdfToText())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    QString digits;
    // The digits run 0 to 9 over and over without a space, so there is no place to wrap between
    // words, and a character dropped or repeated at a break shows in the comparison.
    for (int i = 0; i < 300; ++i) digits += QChar(QLatin1Char('0' + i % 10));
    PdfPrint p;
    const PdfText pdf = p.print(digits);
    const std::map<int, QString> lines = linesOfPage(p, pdf, 1);
    EXPECT_GE(lines.size(), 2u);
    QString joined;
    // The pieces are joined without a space, since a break inside a word must neither add nor take
    // away a character.
    for (const auto& [line, text] : lines) joined += text;
    EXPECT_EQ(joined, digits);
    for (const PdfWord& w : pdf.words)
        EXPECT_GE(pdf.pageWidth - w.xMax, p.left() - 0.2) << w.text.toStdString();
}

TEST(PrintToPdf, ATextLongerThanAPageGoesOnFurtherPagesEachStartingAtTheTop) {
    if (!havePdfToText())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    PdfPrint p;
    // The first line needs its own height and each further one a full pitch; the last needs no gap
    // below it. With a height of 800 points, the top at 96, a line of 14 and a pitch of 19, that
    // is 1 + 690 / 19, cut down to 37 lines. The origin is left out because printer.height() is
    // already that of the printable area.
    const int perPage = 1 + static_cast<int>((p.pt(p.printer.height()) - p.pt(text::kPrintTop) -
                                              (p.pitch() - p.pt(text::kLineGap))) /
                                             p.pitch());
    // One and a half pages of lines: 37 on a page would give 55 in all, enough for a second page
    // but not for a third.
    const int total = perPage + perPage / 2;
    QStringList lines;
    for (int i = 1; i <= total; ++i)
        lines << QStringLiteral("line%1").arg(i, 3, 10, QLatin1Char('0'));
    const PdfText pdf = p.print(lines.join(QStringLiteral("\r\n")));
    ASSERT_EQ(pdf.pages, 2);
    EXPECT_EQ(pdf.texts(), lines);  // every line once, in order
    const std::map<int, QString> first = linesOfPage(p, pdf, 1), second = linesOfPage(p, pdf, 2);
    EXPECT_EQ(static_cast<int>(first.size()), perPage);
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(second.begin()->first, 0);
    // The list counts from 0, so lines[perPage] is the first line that did not fit on page one.
    EXPECT_EQ(second.begin()->second, lines[perPage]);
    const double bottom = p.origin().y() + p.pt(p.printer.height());
    for (const PdfWord& w : pdf.words) EXPECT_LE(w.yMax, bottom) << w.text.toStdString();
}

TEST(PrintToPdf, TextTypedButNotStoredIsNotPrinted) {
    if (!havePdfToText())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    TempDir dir;
    Program program({}, {.dir = dir.path()});
    program.add({.description = QStringLiteral("entry"), .text = QStringLiteral("stored words")});
    program.start();
    TRuvaForm& form = *program.form;
    form.TextMemo->setFocus();
    form.TextMemo->setCursorPosition(0);
    QTest::keyClicks(form.TextMemo, QStringLiteral("typed "));
    // The test means something just when the memo really differs from the stored entry, so it
    // stops here if the typing did not arrive.
    ASSERT_TRUE(form.TextMemo->toPlainText().startsWith(QStringLiteral("typed")));
    PdfPrint p;
    // The form's own table is printed while its edit is pending, on a separate PDF printer.
    text::PrintInformation(form.VelloTable, p.printer);
    EXPECT_EQ(readPdf(p.path).texts(),
              QStringList({QStringLiteral("stored"), QStringLiteral("words")}));
    // Printing stored nothing and dropped nothing: the typing is still pending.
    EXPECT_EQ(form.VelloTable.state(), data::State::Edit);
    EXPECT_EQ(form.TextMemo->toPlainText(), QStringLiteral("typed stored words"));
    EXPECT_TRUE(program.rec.errors.isEmpty());
}

TEST(PrintToPdf, NoTemporaryFileIsLeftOrNeeded) {
    if (!havePdfToText())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    PdfPrint p;
    const QString cwd = QDir::currentPath();
    // With the current directory moved into the test's own, a file written under a relative name
    // would land where the check below looks.
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(p.dir.path())));
    p.print(QStringLiteral("text"));
    // The current directory belongs to the whole process, so it is put back before the checks and
    // before the temporary directory goes away.
    QDir::setCurrent(cwd);
    EXPECT_FALSE(std::filesystem::exists(p.dir.file("t$m$p$.tmp")));
    EXPECT_EQ(readPdf(p.path).texts(), QStringList{QStringLiteral("text")});
}

TEST(PrintFailure, APrintFileThatCannotBeWrittenIsReportedWithItsName) {
    PdfPrint p;
    const QString bad = QString::fromStdString(p.dir.file("no/such/dir/out.pdf"));
    // This replaces the file name set by the constructor, while p.path keeps the old one. The
    // error has to come out of the print routine, before print() reads a file back.
    p.printer.setOutputFileName(bad);
    try {
        p.print(QStringLiteral("text"));
        ADD_FAILURE() << "printing did not fail";
    } catch (const plat::Error& e) {
        // The whole message is compared, so it must carry the full path as it was given to the
        // printer.
        EXPECT_EQ(QString::fromUtf8(e.what()),
                  QStringLiteral("Printing could not start: the file \"%1\" cannot be written.")
                      .arg(bad));
    }
}

TEST(PrintFailure, AClosedTableStartsNoJob) {
    PdfPrint p;
    createEntryTable(p.dir.path());
    auto t = openEntryTable(p.dir.path());
    // The table is opened properly first, so the failure comes from its being closed and not from
    // a missing file.
    t->Close();
    EXPECT_THROW(text::PrintInformation(*t, p.printer), plat::DatabaseError);
    // The exception alone would not show that it came before the job began; the missing output
    // file does.
    EXPECT_FALSE(QFileInfo::exists(p.path));
}

// The print and printer setup dialogs of the main window, on the window's one printer.
class PrintCommands : public ::testing::Test {
  protected:
    // The printer belongs to the form's components, so it can be set up once the program has
    // started. PDF output to a known path lets the tests see from the file whether anything was
    // printed.
    void SetUp() override {
        program.add({.description = QStringLiteral("entry"), .text = QStringLiteral("some text")});
        program.start();
        printer().setOutputFormat(QPrinter::PdfFormat);
        printer().setOutputFileName(pdfPath);
    }
    QPrinter& printer() { return text::Components::of(program.form.get()).printer(); }

    // The members are initialised in this order: the program and the PDF path both use the
    // directory, so it must stay first.
    TempDir dir;
    Program program{{}, {.dir = dir.path()}};
    QString pdfPath = QString::fromStdString(dir.file("out.pdf"));
};

TEST_F(PrintCommands, CancellingThePrintDialogPrintsNothing) {
    // Null stands for the button on the form and the other entry for the menu item, so both routes
    // must open the same dialog.
    for (QAction* route : {static_cast<QAction*>(nullptr), program.form->Print1}) {
        DialogAnswer cancel(false);
        if (route)
            route->trigger();  // File|Print
        else
            QTest::mouseClick(program.form->PrintButton, Qt::LeftButton);
        EXPECT_EQ(cancel.dialogClass, QStringLiteral("QPrintDialog"));
        EXPECT_FALSE(QFileInfo::exists(pdfPath));
    }
    // Cancelling is an ordinary outcome, so it must not be reported as an error either.
    EXPECT_TRUE(program.rec.errors.isEmpty())
        << program.rec.errors.join(QLatin1Char('\n')).toStdString();
}

TEST_F(PrintCommands, ThePrintDialogOffersNoPageRangeSelectionOrFile) {
    DialogAnswer cancel(false, [](QDialog& d) {
        auto& print = static_cast<QPrintDialog&>(d);
        EXPECT_FALSE(print.testOption(QAbstractPrintDialog::PrintToFile));
        EXPECT_FALSE(print.testOption(QAbstractPrintDialog::PrintSelection));
        EXPECT_FALSE(print.testOption(QAbstractPrintDialog::PrintPageRange));
        // The addresses are compared, not the settings: a copy of the printer would lose what was
        // chosen in one dialog before the next opens.
        EXPECT_EQ(print.printer(), &text::Components::of(d.parentWidget()).printer());
    });
    program.form->PrintButtonClick();
    EXPECT_EQ(cancel.dialogClass, QStringLiteral("QPrintDialog"));
}

TEST_F(PrintCommands, PrinterSetupWorksOnTheSamePrinterAndPrintsNothing) {
    // The layout is copied before the dialog opens, so the comparison after the cancel is with the
    // old values and not with the live printer.
    const QPageLayout before = printer().pageLayout();
    DialogAnswer cancel(false, [this](QDialog& d) {
        EXPECT_EQ(static_cast<QPageSetupDialog&>(d).printer(), &printer());
    });
    program.form->Printsetup1->trigger();
    EXPECT_EQ(cancel.dialogClass, QStringLiteral("QPageSetupDialog"));
    EXPECT_TRUE(printer().pageLayout().isEquivalentTo(before));
    EXPECT_FALSE(QFileInfo::exists(pdfPath));
}

// Through the real print dialog and a print queue of its own (with-desktop --printer): the job's
// data as the queue stored it is read back.
TEST(RealPrinting, ThroughTheDefaultPrinterOfThePrintDialog) {
    const QString jobDir = qEnvironmentVariable("WITH_DESKTOP_PRINT_DIR");
    if (jobDir.isEmpty())
        GTEST_SKIP() << "needs a print queue: run under with-desktop --printer";
    if (!havePdfToText())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    TempDir dir;
    Program program({}, {.dir = dir.path()});
    program.add({.description = QStringLiteral("entry"), .text = QStringLiteral("Alpha\r\nBravo")});
    program.start();
    QPrinter& printer = text::Components::of(program.form.get()).printer();
    // Unlike in the tests above, the output format is left alone, so the job goes to the system's
    // print queue.
    EXPECT_EQ(printer.outputFormat(), QPrinter::NativeFormat);
    {
        DialogAnswer ok(true);
        QTest::mouseClick(program.form->PrintButton, Qt::LeftButton);
        EXPECT_EQ(ok.dialogClass, QStringLiteral("QPrintDialog"));
    }
    ASSERT_TRUE(program.rec.errors.isEmpty())
        << program.rec.errors.join(QLatin1Char('\n')).toStdString();
    // The name is checked after the dialog was accepted, so it is the printer the dialog left
    // chosen.
    EXPECT_EQ(printer.printerName(), qEnvironmentVariable("WITH_DESKTOP_PRINTER"));

    QString job;
    // The queue works on its own time, so the directory is looked at every 50 ms for up to 15
    // seconds. qWait keeps the program's events running meanwhile.
    for (int waited = 0; waited < 15000 && job.isEmpty(); waited += 50) {
        const QStringList jobs = QDir(jobDir).entryList({QStringLiteral("job-*.prn")}, QDir::Files);
        if (!jobs.isEmpty())
            job = QDir(jobDir).filePath(jobs.first());
        else
            QTest::qWait(50);
    }
    ASSERT_FALSE(job.isEmpty()) << "no job reached " << jobDir.toStdString();
    // The resolution comes from the printer here and not from the test, so it is written out to
    // help in reading a failure of the places below.
    std::printf("note: printed on %s at %d dpi into %s\n", qPrintable(printer.printerName()),
                printer.resolution(), qPrintable(job));
    const PdfText pdf = readPdf(job);
    EXPECT_EQ(pdf.pages, 1);
    ASSERT_EQ(pdf.texts(), QStringList({QStringLiteral("Alpha"), QStringLiteral("Bravo")}));
    const double res = printer.resolution();
    const QPointF origin = printer.pageRect(QPrinter::Point).topLeft();
    // The same sum as PdfPrint::pitch(), worked out for the window's printer at the resolution the
    // queue gave it.
    const double pitch = (QFontMetrics(QFont(), &printer).height() + text::kLineGap) * 72.0 / res;
    EXPECT_NEAR(pdf.words[0].xMin, origin.x() + text::kPrintLeft * 72.0 / res, 0.2);
    EXPECT_NEAR(pdf.words[0].yMin, origin.y() + text::kPrintTop * 72.0 / res, 0.3);
    EXPECT_NEAR(pdf.words[1].xMin, pdf.words[0].xMin, 0.01);
    EXPECT_NEAR(pdf.words[1].yMin - pdf.words[0].yMin, pitch, 0.05);
}

// Landscape and a wider left margin chosen in Print setup are what the next job through the
// print dialog uses, also when the print dialog had been used before the setup changed.
TEST(RealPrinting, PrinterSetupChoicesReachTheNextJob) {
    const QString jobDir = qEnvironmentVariable("WITH_DESKTOP_PRINT_DIR");
    if (jobDir.isEmpty())
        GTEST_SKIP() << "needs a print queue: run under with-desktop --printer";
    if (!havePdfToText())
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    TempDir dir;
    Program program({}, {.dir = dir.path()});
    program.add({.description = QStringLiteral("entry"), .text = QStringLiteral("Alpha")});
    program.start();
    QPrinter& printer = text::Components::of(program.form.get()).printer();
    // Jobs are numbered in the queue's order; earlier tests may have printed into it.
    int jobs =
        static_cast<int>(QDir(jobDir).entryList({QStringLiteral("job-*.prn")}, QDir::Files).size());
    const auto printOnce = [&] {
        DialogAnswer ok(true);
        program.form->Print1Click();
        EXPECT_EQ(ok.dialogClass, QStringLiteral("QPrintDialog"));
        const QString job = QDir(jobDir).filePath(QStringLiteral("job-%1.prn").arg(++jobs));
        for (int waited = 0; waited < 15000 && !QFileInfo::exists(job); waited += 50)
            QTest::qWait(50);
        QTest::qWait(200);  // the queue writes the file whole
        return readPdf(job);
    };
    // This first job goes through before the setup is touched, so the second one shows whether the
    // dialog or the printer held on to the old page.
    const PdfText before = printOnce();
    ASSERT_EQ(before.words.size(), 1u);
    EXPECT_LT(before.pageWidth, before.pageHeight);  // portrait

    DialogAnswer ok(true, [](QDialog& d) {
        auto* landscape = d.findChild<QRadioButton*>(QStringLiteral("landscape"));
        auto* left = d.findChild<QDoubleSpinBox*>(QStringLiteral("leftMargin"));
        // An ASSERT in a lambda leaves just the lambda. It keeps the null pointers from being used
        // below, while the test itself goes on.
        ASSERT_TRUE(landscape && left) << "the setup dialog has no orientation or margin box";
        landscape->click();
        // The sum gives a wider margin from any starting value that is not negative: 5 becomes 30,
        // and 0 becomes 10, where multiplying alone would leave it at 0.
        left->setValue(left->value() * 4 + 10);
    });
    program.form->Printsetup1Click();
    ASSERT_EQ(ok.dialogClass, QStringLiteral("QPageSetupDialog"));

    const PdfText after = printOnce();
    ASSERT_EQ(after.words.size(), 1u);
    EXPECT_GT(after.pageWidth, after.pageHeight);  // landscape
    // The text keeps its place inside the printable area, which now begins further right.
    EXPECT_GT(after.words[0].xMin - before.words[0].xMin, 5.0);
    // The expected place is taken from the printer's layout after the setup, so it holds whatever
    // margin the dialog really accepted. The offset inside the printable area is the same as
    // before.
    EXPECT_NEAR(after.words[0].xMin,
                printer.pageLayout().paintRect(QPageLayout::Point).left() +
                    text::kPrintLeft * 72.0 / printer.resolution(),
                0.3);
    EXPECT_TRUE(program.rec.errors.isEmpty())
        << program.rec.errors.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
