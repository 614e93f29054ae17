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

}  // namespace
