// The layout cache of the text view: mended by edits, bounded however long the lines are.
#include <gtest/gtest.h>

#include <QApplication>

#include "platform/ui/TextLines.h"

namespace {

struct Laid {
    explicit Laid(const QString& text, qreal width = 300) : lines(buffer) {
        buffer.setText(text);
        lines.setFont(QApplication::font(), nullptr);
        lines.setWrap(QTextOption::WrapAtWordBoundaryOrAnywhere, width);
    }
    ui::TextBuffer buffer;
    ui::TextLines lines;
};

TEST(TextLines, AnEditDropsTheLinesItReplacedAndRenumbersTheRest) {
    Laid l(QStringLiteral("zero\r\none\r\ntwo\r\nthree"));
    for (qsizetype i = 0; i < 4; ++i) l.lines.layout(i);
    l.lines.resetMade();
    // "one" becomes "o", "ne", "w": the lines after it move down by two.
    l.lines.mend(l.buffer.replace(6, 7, QStringLiteral("\r\nne\r\nw")));
    EXPECT_EQ(l.lines.layout(0)->text(), QStringLiteral("zero"));
    EXPECT_EQ(l.lines.layout(5)->text(), QStringLiteral("three"));
    EXPECT_EQ(l.lines.layout(4)->text(), QStringLiteral("two"));
    EXPECT_EQ(l.lines.made(), 0);  // all three kept, under their new numbers
    EXPECT_EQ(l.lines.layout(2)->text(), QStringLiteral("ne"));
    EXPECT_EQ(l.lines.made(), 1);
}

TEST(TextLines, VisualLinesWalkAcrossWrappedLines) {
    Laid l(QStringLiteral("a b c d e f g h i j k l m n o p\r\nx"), 40);
    const int rows = l.lines.rows(0);
    ASSERT_GT(rows, 2);
    ui::VisualLine v;
    int steps = 0;
    while (l.lines.next(v)) ++steps;
    EXPECT_EQ(steps, rows);
    EXPECT_EQ(v, (ui::VisualLine{1, 0}));
    EXPECT_EQ(l.lines.last(), v);
    EXPECT_TRUE(l.lines.previous(v));
    EXPECT_EQ(v, (ui::VisualLine{0, rows - 1}));
    EXPECT_EQ(l.lines.rowOf(l.buffer.lineEnd(0)).row, rows - 1);
}

TEST(TextLines, ALineWithAVeryLongWordIsBrokenAnywhereAndOnlyThatLine) {
    const QString words = QStringLiteral("aaaa bbbb cccc dddd eeee ffff gggg hhhh");
    Laid l(words + QStringLiteral("\r\nab ") + QString(20000, QLatin1Char('k')), 100);
    QTextLayout* normal = l.lines.layout(0);
    for (int r = 0; r + 1 < normal->lineCount(); ++r)  // rows end at the blanks
        EXPECT_EQ(words.at(normal->lineAt(r).textStart() + normal->lineAt(r).textLength() - 1),
                  QLatin1Char(' '));
    QTextLayout* key = l.lines.layout(1);
    EXPECT_GT(key->lineCount(), 100);
    EXPECT_GT(key->lineAt(0).textLength(), 3);  // "ab " and the word's start share the first row
}

TEST(TextLines, TrimBoundsTheCacheByLinesAndByCharacters) {
    struct Case {
        const char* name;
        int lines;
        int lineLength;
    };
    for (const Case c : {Case{"many short lines", 3000, 10}, Case{"few long lines", 60, 20000}}) {
        QStringList text;
        for (int i = 0; i < c.lines; ++i) text << QString(c.lineLength, QLatin1Char('w'));
        Laid l(text.join(QStringLiteral("\r\n")));
        for (qsizetype i = 0; i < c.lines; ++i) l.lines.layout(i);
        l.lines.trim({c.lines / 2, 0}, {c.lines / 2 + 2, 0}, {0, 0});
        EXPECT_LT(l.lines.cached(), 700u)
            << c.name;  // the view and the cursor with 200 lines around each
        EXPECT_LE(l.lines.cachedChars(), 256 * 1024) << c.name;
        // What is in view and the cursor's line stay laid out.
        l.lines.resetMade();
        for (qsizetype i : {qsizetype(0), qsizetype(c.lines / 2), qsizetype(c.lines / 2 + 2)})
            l.lines.layout(i);
        EXPECT_EQ(l.lines.made(), 0) << c.name;
    }
}

// A long line is cut after a blank shortly before a segment's boundary, else at the boundary,
// but never inside a surrogate pair nor between a character and its combining mark; its segments
// hold the line whole, each position in the one its layout shows.
TEST(TextLines, ALongLineIsCutIntoSegmentsThatHoldItWhole) {
    constexpr qsizetype kCut = ui::TextLines::kSegmentStep;
    const QString pair = QString::fromUtf8("\xF0\x9F\x94\x91");  // one character, two units
    auto with = [](qsizetype at, const QString& piece) {
        QString line(3 * kCut + 5, QLatin1Char('k'));
        return line.replace(at, piece.size(), piece);
    };
    struct Case {
        const char* name;
        QString line;
        qsizetype firstCut;
    };
    const Case cases[] = {
        {"no blank: at the boundary", with(0, {}), kCut},
        {"a blank shortly before: after it", with(kCut - 100, QStringLiteral(" ")), kCut - 99},
        {"a blank long before: at the boundary", with(kCut - 1000, QStringLiteral(" ")), kCut},
        {"a surrogate pair across: before it", with(kCut - 1, pair), kCut - 1},
        {"a combining mark after: before its character", with(kCut, QString(QChar(0x0301))),
         kCut - 1},
    };
    for (const Case& c : cases) {
        Laid l(QStringLiteral("before\r\n") + c.line + QStringLiteral("\r\nafter"));
        ASSERT_EQ(l.lines.segments(1), 4) << c.name;
        EXPECT_EQ(l.lines.segments(0), 1) << c.name;
        EXPECT_EQ(l.lines.segmentEnd({1, 0}), c.firstCut) << c.name;
        QString joined;
        for (int i = 0; i < 4; ++i) {
            const ui::Segment s{1, i};
            const qsizetype start = l.lines.segmentStart(s);
            EXPECT_LE(l.lines.segmentEnd(s) - start, ui::TextLines::kSegment) << c.name;
            EXPECT_EQ(l.lines.segmentOf(1, start), s) << c.name;
            if (i > 0)
                EXPECT_EQ(l.lines.segmentOf(1, start - 1).index, i - 1) << c.name;
            joined += l.lines.layout(s)->text();
        }
        EXPECT_EQ(joined, c.line) << c.name;
        EXPECT_EQ(l.lines.segmentOf(1, c.line.size()).index, 3) << c.name;  // the line's end
    }
}

// The walk over visual lines goes through a long line's segments, laying out only those it
// steps into; the cache keeps only the segments in view and the cursor's.
TEST(TextLines, VisualLinesWalkThroughSegmentsAndTrimKeepsTheViewsOnly) {
    constexpr qsizetype kCut = ui::TextLines::kSegmentStep;
    Laid l(QStringLiteral("x\r\n") + QString(20 * kCut, QLatin1Char('k')) +
           QStringLiteral("\r\ny"));
    ui::VisualLine v{1, 0, 0};
    const int rows = l.lines.rows(ui::Segment{1, 0});
    for (int i = 0; i < rows; ++i) ASSERT_TRUE(l.lines.next(v));
    EXPECT_EQ(v, (ui::VisualLine{1, 0, 1}));
    EXPECT_TRUE(l.lines.previous(v));
    EXPECT_EQ(v, (ui::VisualLine{1, rows - 1, 0}));
    EXPECT_EQ(l.lines.rowOf(l.buffer.lineStart(1) + kCut), (ui::VisualLine{1, 0, 1}));
    EXPECT_EQ(l.lines.last(), (ui::VisualLine{2, 0, 0}));
    ui::VisualLine end{1, 0, 19};
    ASSERT_TRUE(l.lines.next(end));
    EXPECT_EQ(end, (ui::VisualLine{1, 1, 19}));
    // The three segments stepped into and the last line: not the long line.
    EXPECT_EQ(l.lines.madeChars(), 3 * kCut + 1);

    for (int i = 0; i < 20; ++i) l.lines.layout(ui::Segment{1, i});
    l.lines.trim({1, 5}, {1, 6}, {1, 12});
    EXPECT_EQ(l.lines.cached(), 3u);
    l.lines.resetMade();
    for (int i : {5, 6, 12}) l.lines.layout(ui::Segment{1, i});
    EXPECT_EQ(l.lines.made(), 0);
}

}  // namespace
