// The plain-text box: events, painting and scrolling over the laid-out lines of its buffer.
#include "TextView.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QTextBoundaryFinder>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <optional>

#include "SelectionMime.h"
#include "TextLines.h"
#include "TextViewAccessible.h"

namespace ui {
namespace {

// The margin around the text, as the standard plain-text box leaves it.
constexpr int kMargin = 4;
// In milliseconds. Each tick scrolls one row while a drag is held above or below the view, so
// about 20 rows a second.
constexpr int kAutoScrollInterval = 50;
// The wheel delta that makes one step; smaller deltas add up in wheelRest.
constexpr int kWheelUnit = 120;

// Row targets go by the visual rows of a wrapped line, Line targets by the lines of the buffer.
// The Page targets also scroll the view.
enum class Target {
    NextChar,
    PreviousChar,
    NextWord,
    PreviousWord,
    RowStart,
    RowEnd,
    LineStart,
    LineEnd,
    TextStart,
    TextEnd,
    RowDown,
    RowUp,
    PageDown,
    PageUp
};

// Both keys lead to the same target; the select key differs in that the anchor stays where it is.
struct MoveKey {
    QKeySequence::StandardKey move;
    QKeySequence::StandardKey select;
    Target target;
};

// ownsKey() and moveKey() both read this table, so a new entry is claimed and handled at once, but
// a new Target also needs its case in target(). What Qt calls a line is a row here, and its block
// is a line of the buffer.
constexpr MoveKey kMoveKeys[] = {
    {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, Target::NextChar},
    {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar, Target::PreviousChar},
    {QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord, Target::NextWord},
    {QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord, Target::PreviousWord},
    {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, Target::RowStart},
    {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, Target::RowEnd},
    {QKeySequence::MoveToStartOfBlock, QKeySequence::SelectStartOfBlock, Target::LineStart},
    {QKeySequence::MoveToEndOfBlock, QKeySequence::SelectEndOfBlock, Target::LineEnd},
    {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument, Target::TextStart},
    {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument, Target::TextEnd},
    {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, Target::RowDown},
    {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, Target::RowUp},
    {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, Target::PageDown},
    {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage, Target::PageUp},
};

// Used only to claim the keys in ownsKey(). editKey() tests for each by itself, so a key added
// here needs a branch there.
constexpr QKeySequence::StandardKey kEditKeys[] = {
    QKeySequence::Cut,
    QKeySequence::Paste,
    QKeySequence::Undo,
    QKeySequence::Redo,
    QKeySequence::Delete,
    QKeySequence::Backspace,
    QKeySequence::DeleteStartOfWord,
    QKeySequence::DeleteEndOfWord,
    QKeySequence::DeleteEndOfLine,
    QKeySequence::DeleteCompleteLine,
    QKeySequence::InsertParagraphSeparator,
    QKeySequence::InsertLineSeparator,
};

// Leaves out flags such as the keypad's, so that the result can be compared with an exact set of
// modifiers.
Qt::KeyboardModifiers chordOf(const QKeyEvent* e) {
    return e->modifiers() &
           (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::ShiftModifier);
}

// Redo has two chords in every keyboard scheme of this program, whatever the platform binds.
bool isRedoChord(const QKeyEvent* e) {
    const auto chord = chordOf(e);
    return (e->key() == Qt::Key_Y && chord == Qt::ControlModifier) ||
           (e->key() == Qt::Key_Z && chord == (Qt::ControlModifier | Qt::ShiftModifier));
}

// Shift+F10 opens the context menu from the keyboard, as the Menu key does.
bool isMenuChord(const QKeyEvent* e) {
    return e->key() == Qt::Key_F10 && chordOf(e) == Qt::ShiftModifier;
}

// Shift is ignored, so Shift+Backspace erases too even where the platform binds nothing to it.
bool isPlainBackspace(const QKeyEvent* e) {
    return e->key() == Qt::Key_Backspace && (chordOf(e) & ~Qt::ShiftModifier) == Qt::NoModifier;
}

// Text a key types: printable, and not a chord meant for a shortcut (Ctrl+Alt is AltGr on some
// systems and types).
bool typesText(const QKeyEvent* e) {
    const QString text = e->text();
    // A character beyond the basic plane begins with a surrogate, which does not count as
    // printable by itself and is let through here.
    if (text.isEmpty() || !(text.at(0).isPrint() || text.at(0).isSurrogate()))
        return false;
    for (QChar c : text)
        if (c.category() == QChar::Other_Control)
            return false;
    // Shift only picks the character and is ignored. Ctrl or Alt alone makes the key a command,
    // not text.
    const auto chord = chordOf(e) & ~Qt::ShiftModifier;
    return chord == Qt::NoModifier || chord == (Qt::ControlModifier | Qt::AltModifier);
}

}  // namespace

// The state and the work behind the view. Cursor, anchor, top line and wrap settings live in the
// view itself, the rest here. The layouts follow the buffer only through applied(), textReset()
// and catchUp(), which also record its revision; a change that takes none of these ways leaves
// stale layouts.
struct TextView::Impl {
    explicit Impl(TextView& view) : q(view), lines(view.m_buffer) {}

    TextView& q;
    TextLines lines;
    int topSegment = 0;  // of the top line, the one at the top of the view
    int topRow = 0;      // rows of the top segment above the view
    // The furthest row that may stand at the top of the view. It holds only while maxTopKnown is
    // set, which anything that changes row heights, row counts or the view's height has to clear.
    VisualLine maxTop;
    bool maxTopKnown = false;
    int hOffset = 0;
    // Set while syncBars() writes to the scroll bars, so that scrollContentsBy() does not take its
    // own values for a move by the user.
    bool syncing = false;
    qreal wantedX = -1;  // the x Up and Down keep; below 0: none yet
    QTimer blink;
    bool caretOn = true;
    QTimer autoScroll;
    QPoint dragPoint;
    bool dragging = false;
    // A drag begun by a double or triple click selects whole words or lines from the one it
    // began on.
    enum class Unit { Character, Word, Line } dragUnit = Unit::Character;
    // The word or line first clicked. It stays selected whichever way the drag goes; a drag by
    // characters does not use it.
    std::pair<Pos, Pos> dragStart;
    QElapsedTimer tripleClick;  // running for a moment after a double click
    QPoint tripleClickPoint;
    // The clipboard owns the object and may delete it at any time, upon which this pointer becomes
    // null.
    QPointer<SelectionMime> offered;
    int preeditCursor = 0;
    bool preeditCursorShown = true;
    Pos dropPos = -1;
    int wheelRest = 0;
    // The width relayout() last used. A resize that changes only the height compares equal and
    // keeps the layouts.
    qreal laidWidth = -1;
    std::uint64_t revision = 0;  // of the text the layouts show

    TextBuffer& buffer() { return q.m_buffer; }
    QSize viewSize() const { return q.viewport()->size(); }
    VisualLine top() const { return {q.m_topLine, topRow, topSegment}; }
    Segment topPiece() const { return {q.m_topLine, topSegment}; }
    qreal rowHeightGuess() const { return QFontMetricsF(q.font()).height(); }
    int caretWidth() const {
        return q.style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, &q);
    }

    // --- layout and geometry

    qreal wrapWidth() const { return qreal(viewSize().width() - 2 * kMargin); }

    // The layouts are gone after this and the top row may no longer exist, so a call of
    // syncBars(), which clamps it, has to follow.
    void relayout() {
        laidWidth = wrapWidth();
        lines.setWrap(q.m_wrap ? q.m_wrapMode : QTextOption::NoWrap, laidWidth);
        maxTopKnown = false;
        if (q.m_wrap)
            hOffset = 0;
    }

    // The segment of a line holding a position, and the position within its layout (counting
    // the preedit text shown before it), and back.
    Segment pieceOf(Pos pos) {
        const qsizetype line = buffer().lineOf(pos);
        return lines.segmentOf(line, pos - buffer().lineStart(line));
    }
    int layoutPos(Segment s, Pos pos) {
        return lines.toLayout(s, pos - buffer().lineStart(s.line));
    }
    Pos fromLayout(Segment s, int inLayout) {
        return buffer().snap(buffer().lineStart(s.line) + lines.fromLayout(s, inLayout));
    }

    // Where the top segment's first row is drawn: the margin above the text shows at the top
    // only.
    qreal topY() {
        const qreal margin = (q.m_topLine == 0 && topSegment == 0 && topRow == 0) ? kMargin : 0;
        // Rows of the top segment above the view get a negative y. With rows 16 high and topRow 2
        // the segment begins at -32, and its third row is drawn at 0.
        return margin - lines.rowTop(top());
    }
    qreal textX() const { return qreal(kMargin - hOffset); }

    // Walks back from the last row for as long as the rows fit, so only the end of the text is
    // laid out. In a view 104 high with rows of 16 the room is 100: six rows take 96, a seventh
    // would need 112, so the top stops five rows above the last.
    void computeMaxTop() {
        const qreal room = viewSize().height() - kMargin;
        VisualLine v = lines.last();
        qreal used = lines.rowHeight(v);
        for (VisualLine p = v; lines.previous(p);) {
            const qreal h = lines.rowHeight(p);
            if (used + h > room)
                break;
            used += h;
            v = p;
        }
        // The margin is drawn only above the first row of the text. When all rows fit but that
        // margin does not, the top may move down by one row, which makes the margin go. A text of
        // a single row has no next one and stays.
        if (v == VisualLine{} && used + kMargin > room) {
            VisualLine n = v;
            if (lines.next(n))
                v = n;
        }
        maxTop = v;
        maxTopKnown = true;
    }

    // The last segment that shows in the view.
    Segment bottomPiece() {
        // Here y is the bottom edge of s. The walk goes on only while that edge is inside the
        // view, and s stays at the last segment when the text ends first.
        const int height = viewSize().height();
        Segment s = topPiece();
        for (qreal y = topY() + lines.height(s); y < height && lines.next(s);) y += lines.height(s);
        return s;
    }
    // The lines of the text that show in the view, at least one.
    int linesInView() { return int(bottomPiece().line - q.m_topLine + 1); }

    // The y of a segment's layout in the view, when it is near enough to the view to say.
    std::optional<qreal> pieceY(Segment piece) {
        // Gives up two view heights away in either direction, so that asking about a distant
        // position does not lay out all the text between.
        const qreal height = viewSize().height();
        qreal y = topY();
        Segment s = topPiece();
        if (piece < s) {
            while (s > piece && lines.previous(s)) {
                y -= lines.height(s);
                if (y < -2 * height)
                    return std::nullopt;
            }
            return y;
        }
        for (; s < piece; lines.next(s)) {
            y += lines.height(s);
            if (y > 2 * height)
                return std::nullopt;
        }
        return y;
    }

    // --- scrolling

    void syncBars() {
        // The order matters: maxTop is needed for the final cap, the line has to be valid before
        // its segments are counted, and the segment before its rows are.
        if (!maxTopKnown)
            computeMaxTop();
        q.m_topLine = std::clamp<qsizetype>(q.m_topLine, 0, buffer().lineCount() - 1);
        topSegment = std::clamp(topSegment, 0, lines.segments(q.m_topLine) - 1);
        topRow = std::clamp(topRow, 0, lines.rows(topPiece()) - 1);
        if (top() > maxTop) {
            q.m_topLine = maxTop.line;
            topSegment = maxTop.segment;
            topRow = maxTop.row;
        }
        const bool wasSyncing = syncing;  // a bar that shows or hides resizes the view inside this
        syncing = true;
        QScrollBar* v = q.verticalScrollBar();
        // The bar counts lines of the text, not rows, since the number of rows is unknown until
        // all is laid out. The segment and row within the top line are kept beside it.
        v->setRange(0, int(maxTop.line));
        v->setPageStep(linesInView());
        v->setSingleStep(1);
        v->setValue(int(q.m_topLine));
        QScrollBar* h = q.horizontalScrollBar();
        if (q.m_wrap) {
            h->setRange(0, 0);
        } else {
            const QFontMetricsF fm(q.font());
            // A line laid out in segments shows wrapped: the estimate from the longest line holds
            // only below that length.
            const qsizetype longest = buffer().longestLine();
            const qreal estimate =
                longest > TextLines::kSegment ? 0 : qreal(longest) * fm.averageCharWidth();
            const qreal widest = std::max(lines.widestSeen(), estimate);
            const int width = viewSize().width();
            // With a widest row of 1000.2, a margin of 4, a caret 1 wide and a view of 500, the
            // range ends at 1001 + 8 + 1 - 500 = 510.
            h->setRange(0,
                        std::max(0, int(std::ceil(widest)) + 2 * kMargin + caretWidth() - width));
            h->setPageStep(width);
            h->setSingleStep(std::max(1, int(fm.averageCharWidth() * 2)));
            h->setValue(hOffset);
            // The bar limits the value to its new range, so the offset is read back and shrinks
            // with the text.
            hOffset = h->value();
        }
        // When this ran inside another call, the outer one is still setting its bars and needs the
        // guard to stay on.
        syncing = wasSyncing;
    }

    // Asks for the repaint itself, because scrollContentsBy() returns early while the bars are
    // being synced.
    void setTop(VisualLine v) {
        if (!maxTopKnown)
            computeMaxTop();
        v = std::min(v, maxTop);
        q.m_topLine = v.line;
        topSegment = v.segment;
        topRow = v.row;
        syncBars();
        q.viewport()->update();
    }

    // A positive count goes down. The walk ends quietly at either end of the text, and setTop()
    // then holds the result to maxTop.
    void scrollRows(int n) {
        VisualLine v = top();
        for (int i = 0; i < std::abs(n); ++i)
            if (!(n > 0 ? lines.next(v) : lines.previous(v)))
                break;
        setTop(v);
    }

    // A row above the top becomes the top, a row that shows whole leaves the top alone, and any
    // other row becomes the last one in the view. The sideways offset is then settled on its own,
    // only without word wrap.
    void ensureVisible(Pos pos) {
        const VisualLine c = lines.rowOf(pos);
        VisualLine t = top();
        const qreal height = viewSize().height();
        if (c < t) {
            t = c;
        } else {
            // Stops at the lower edge of the view, so a cursor far below is found not to show
            // without laying out what lies between.
            qreal y = topY();
            bool shown = false;
            for (Segment s = t.piece(); s <= c.piece() && y < height;) {
                if (s == c.piece()) {
                    shown = y + lines.rowTop(c) + lines.rowHeight(c) <= height;
                    break;
                }
                y += lines.height(s);
                if (!lines.next(s))
                    break;
            }
            if (!shown) {
                // The cursor's row becomes the last one that shows whole.
                qreal used = lines.rowHeight(c);
                t = c;
                for (VisualLine p = c; lines.previous(p);) {
                    const qreal h = lines.rowHeight(p);
                    if (used + h > height - kMargin)
                        break;
                    used += h;
                    t = p;
                }
            }
        }
        setTop(t);
        if (!q.m_wrap) {
            const int x = int(caretX(pos));
            // Scrolling goes a third of the room further than needed, so that the next few
            // characters do not scroll again. With room 300, x 900 and offset 0 the new offset is
            // 900 - 300 + 100 = 700, which puts the caret 200 into the view.
            const int room = viewSize().width() - 2 * kMargin - caretWidth();
            if (x < hOffset)
                hOffset = std::max(0, x - room / 3);
            else if (x > hOffset + room)
                hOffset = x - room + room / 3;
            syncBars();
            q.viewport()->update();
        }
    }

    // --- positions

    QTextLine rowLine(VisualLine v) { return lines.layout(v.piece())->lineAt(v.row); }

    // Measured from the left edge of the layout, without margin or sideways offset, so that it can
    // be compared with hOffset and kept in wantedX.
    qreal caretX(Pos pos) {
        const VisualLine v = lines.rowOf(pos);
        return rowLine(v).cursorToX(layoutPos(v.piece(), pos));
    }

    // The next or previous cursor stop (a character or a word start); a line break is one stop.
    Pos nextStop(Pos p, QTextLayout::CursorMode mode) {
        // The layout knows nothing of line breaks, so the step over one is made here. At the end
        // of the text p comes back unchanged, which callers take as nothing to do.
        const qsizetype line = buffer().lineOf(p);
        if (p >= buffer().lineEnd(line))
            return line + 1 < buffer().lineCount() ? buffer().lineStart(line + 1) : p;
        const Segment s = pieceOf(p);
        return fromLayout(s, lines.layout(s)->nextCursorPosition(layoutPos(s, p), mode));
    }
    Pos previousStop(Pos p, QTextLayout::CursorMode mode) {
        const qsizetype line = buffer().lineOf(p);
        if (p <= buffer().lineStart(line))
            return line > 0 ? buffer().lineEnd(line - 1) : p;
        const Segment s = pieceOf(p - 1);  // a segment's start is a stop of the one before
        return fromLayout(s, lines.layout(s)->previousCursorPosition(layoutPos(s, p), mode));
    }
    Pos nextChar(Pos p) { return nextStop(p, QTextLayout::SkipCharacters); }
    Pos previousChar(Pos p) { return previousStop(p, QTextLayout::SkipCharacters); }
    Pos nextWord(Pos p) { return nextStop(p, QTextLayout::SkipWords); }
    Pos previousWord(Pos p) { return previousStop(p, QTextLayout::SkipWords); }
    // The code unit (or surrogate pair) before p, or the line break before a line.
    Pos previousCodePoint(Pos p) {
        // Backspace uses this and Delete uses nextChar(). For a letter followed by a combining
        // accent, Backspace behind it takes only the accent, while Delete in front of it takes
        // both.
        const qsizetype line = buffer().lineOf(p);
        if (p <= buffer().lineStart(line))
            return line > 0 ? buffer().lineEnd(line - 1) : p;
        if (p >= 2 && buffer().at(p - 1).isLowSurrogate() && buffer().at(p - 2).isHighSurrogate())
            return p - 2;
        return p - 1;
    }
    Pos rowStart(Pos p) {
        const VisualLine v = lines.rowOf(p);
        return fromLayout(v.piece(), rowLine(v).textStart());
    }
    Pos rowEnd(Pos p) {
        const VisualLine v = lines.rowOf(p);
        const QTextLine row = rowLine(v);
        // Qt counts the blanks a row ends with. If "abc def" breaks after the blank, the first row
        // has length 4 and its end is already the start of the second, so the step back gives 3.
        Pos end = fromLayout(v.piece(), row.textStart() + row.textLength());
        // A wrapped row ends before the space it broke at, so that the cursor stays on the row.
        const bool wrapped =
            v.row + 1 < lines.rows(v.piece()) || v.segment + 1 < lines.segments(v.line);
        if (wrapped && row.textLength() > 0 && buffer().at(end - 1).isSpace())
            --end;
        return std::min(end, buffer().lineEnd(v.line));
    }
    // wantedX is taken at the first vertical move and kept through the following ones, so passing
    // a short row does not lose the column. Other moves, clicks and edits set it back to -1.
    Pos moveRows(Pos p, int n) {
        VisualLine v = lines.rowOf(p);
        if (wantedX < 0)
            wantedX = caretX(p);
        int moved = 0;
        while (moved < std::abs(n) && (n > 0 ? lines.next(v) : lines.previous(v))) ++moved;
        // Already at the first or last row: a move of several rows goes to the very start or end
        // of the text, a single step stays where it is.
        if (moved == 0)
            return std::abs(n) > 1 ? (n > 0 ? buffer().size() : 0) : p;
        return fromLayout(v.piece(), rowLine(v).xToCursor(wantedX));
    }
    int pageRows() {
        // One row fewer than fit, so that a row of the old page stays in sight, and at least one.
        // A view 324 high with rows of 16 gives 320 / 16 - 1 = 19.
        return std::max(1, int((viewSize().height() - kMargin) / rowHeightGuess()) - 1);
    }

    // Works out where a move leads and leaves the moving to the caller. The page targets are the
    // exception: they scroll the view as well.
    Pos target(Target t, bool select) {
        const Pos p = q.m_position;
        switch (t) {
            case Target::NextChar:
                // Without Shift, a selection collapses to its edge in the direction of the key,
                // and the cursor takes no further step.
                return !select && q.hasSelection() ? q.selectionEnd() : nextChar(p);
            case Target::PreviousChar:
                return !select && q.hasSelection() ? q.selectionStart() : previousChar(p);
            case Target::NextWord:
                return nextWord(p);
            case Target::PreviousWord:
                return previousWord(p);
            case Target::RowStart:
                return rowStart(p);
            case Target::RowEnd:
                return rowEnd(p);
            case Target::LineStart:
                return buffer().lineStart(buffer().lineOf(p));
            case Target::LineEnd:
                return buffer().lineEnd(buffer().lineOf(p));
            case Target::TextStart:
                return 0;
            case Target::TextEnd:
                return buffer().size();
            case Target::RowDown:
                return moveRows(p, 1);
            case Target::RowUp:
                return moveRows(p, -1);
            case Target::PageDown:
                // View and cursor go by the same number of rows, which keeps the cursor at its
                // height in the view. The view stops at maxTop while the cursor can still go on to
                // the last row.
                scrollRows(pageRows());
                return moveRows(p, pageRows());
            case Target::PageUp:
                scrollRows(-pageRows());
                return moveRows(p, -pageRows());
        }
        return p;
    }

    // A point outside the view is taken to the nearest visible row, which lets a drag beyond the
    // edge select up to that edge. It walks the segments from the top of the view, so its cost
    // does not grow with the text.
    Pos positionAt(QPointF point) {
        const qreal height = viewSize().height();
        // In a view of no height the upper limit would be -1, below the lower one, which
        // std::clamp does not allow.
        const qreal py = std::clamp<qreal>(point.y(), 0, std::max<qreal>(0, height - 1));
        const qreal x = point.x() - textX();
        qreal y = topY();
        for (Segment s = topPiece();;) {
            const qreal h = lines.height(s);
            Segment after = s;
            const bool last = !lines.next(after);
            // The last segment of the text also takes points below it, and its last row answers
            // for those. One of the three conditions holds sooner or later, so the loop always
            // returns.
            if (py < y + h || last || y + h >= height) {
                QTextLayout* layout = lines.layout(s);
                for (int r = 0; r < layout->lineCount(); ++r) {
                    const QTextLine row = layout->lineAt(r);
                    if (py < y + row.y() + row.height() || r + 1 == layout->lineCount())
                        return fromLayout(s, row.xToCursor(x));
                }
            }
            y += h;
            s = after;
        }
    }

    // The word around a position (double-click), or the space between two words, within the
    // segment of a long line.
    std::pair<Pos, Pos> wordAt(Pos p) {
        // The finder works on the text of one segment, so its positions are shifted by start on
        // the way in and out.
        const Segment s = pieceOf(p);
        const Pos start = buffer().lineStart(s.line) + lines.segmentStart(s);
        const QString text = buffer().text(start, buffer().lineStart(s.line) + lines.segmentEnd(s));
        const int in = int(p - start);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
        finder.setPosition(in);
        qsizetype from = in;
        qsizetype to = in;
        // In "foo bar" positions 0, 1 and 3 all give 0 to 3. At 0 a word starts and only its end
        // is sought, at 3 one ends and only its start is, and at 1 both are.
        if (finder.isAtBoundary() &&
            (finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem)) {
            to = finder.toNextBoundary();
        } else if (finder.isAtBoundary() &&
                   (finder.boundaryReasons() & QTextBoundaryFinder::EndOfItem)) {
            from = finder.toPreviousBoundary();
        } else {
            from = finder.toPreviousBoundary();
            finder.setPosition(in);
            to = finder.toNextBoundary();
        }
        // The finder answers -1 when there is no boundary that way; the range then reaches to the
        // edge of the segment.
        if (from < 0)
            from = 0;
        if (to < 0)
            to = text.size();
        return {start + from, start + to};
    }

    // A line of the text with its break.
    std::pair<Pos, Pos> lineAt(Pos p) {
        const qsizetype line = buffer().lineOf(p);
        // The last line has no break to include, so the range of an empty last line is itself
        // empty.
        const Pos to =
            line + 1 < buffer().lineCount() ? buffer().lineStart(line + 1) : buffer().lineEnd(line);
        return {buffer().lineStart(line), to};
    }

    // The cursor goes behind the unit and the anchor before it. The view is not scrolled, even
    // when the end of the line lies outside it.
    void startUnitDrag(Unit unit, Pos p) {
        dragUnit = unit;
        dragStart = unit == Unit::Word ? wordAt(p) : lineAt(p);
        dragging = true;
        buffer().breakMerge();
        setCursor(dragStart.second, dragStart.first);
    }

    // With the word 4 to 7 clicked first, a drag back to the word 0 to 3 puts the cursor at 0 and
    // the anchor at 7; a drag on to 8 to 11 puts them at 11 and 4. The first word stays selected
    // both ways.
    void dragTo(Pos p) {
        if (dragUnit == Unit::Character)
            return setCursor(p, q.m_anchor);
        const auto [from, to] = dragUnit == Unit::Word ? wordAt(p) : lineAt(p);
        if (from < dragStart.first)
            setCursor(from, dragStart.second);
        else
            setCursor(std::max(to, dragStart.second), dragStart.first);
    }

    // --- cursor, selection, edits

    void setCursor(Pos position, Pos anchor) {
        position = buffer().snap(position);
        anchor = buffer().snap(anchor);
        // The old values are kept to tell which signals are due. The signals come last, so that a
        // slot asking the view already sees the new cursor and selection.
        const Pos oldPos = q.m_position;
        const Pos oldFrom = q.selectionStart();
        const Pos oldTo = q.selectionEnd();
        q.m_position = position;
        q.m_anchor = anchor;
        restartBlink();
        q.viewport()->update();
        const bool hadSelection = oldFrom != oldTo;
        // An empty selection moves along with the caret. Without the first condition each plain
        // cursor move would report a changed selection.
        const bool selectionMoved = (hadSelection || q.hasSelection()) &&
                                    (oldFrom != q.selectionStart() || oldTo != q.selectionEnd());
        // Screen readers hear of the selection before the caret. The events are not even built
        // while no such tool is listening.
        if (QAccessible::isActive()) {
            if (selectionMoved) {
                QAccessibleTextSelectionEvent moved(&q, int(q.selectionStart()),
                                                    int(q.selectionEnd()));
                QAccessible::updateAccessibility(&moved);
            }
            QAccessibleTextCursorEvent caret(&q, int(position));
            QAccessible::updateAccessibility(&caret);
        }
        if (oldPos != position)
            emit q.cursorPositionChanged();
        if (selectionMoved)
            emit q.selectionChanged();
    }

    // A move the user made: the next typing begins a new undo step.
    void moveTo(Pos position, bool keepAnchor) {
        buffer().breakMerge();
        setCursor(position, keepAnchor ? q.m_anchor : position);
        ensureVisible(q.m_position);
    }

    // The offered selection is made from the buffer on request. edit(), undo() and redo()
    // therefore settle it before they touch the text, and the destructor does so before the buffer
    // goes.
    void settleOffered() {
        if (offered)
            offered->settle();
    }

    // The X11 selection, where there is one, offers what the user selected (made on request).
    void offerSelection() {
        // On platforms without a separate mouse selection nothing is offered, and the ordinary
        // clipboard is left alone.
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (!clipboard->supportsSelection() || !q.hasSelection())
            return;
        settleOffered();
        auto* mime = new SelectionMime(buffer(), q.selectionStart(), q.selectionEnd());
        // The clipboard takes ownership of the object, which is why it is never deleted here.
        clipboard->setMimeData(mime, QClipboard::Selection);
        offered = mime;
    }

    // The buffer changed behind the view's back (through buffer()): its layouts start afresh.
    void catchUp() {
        // Runs at the start of events and of most public calls, where an unchanged revision makes
        // it cheap. It tells nobody that the text changed; whoever changed the buffer knows.
        if (buffer().revision() == revision)
            return;
        revision = buffer().revision();
        lines.clear();
        // The line the preedit stood in may be gone or hold other text now.
        lines.setPreedit(0, 0, QString(), {});
        maxTopKnown = false;
        q.m_position = buffer().snap(q.m_position);
        q.m_anchor = buffer().snap(q.m_anchor);
        syncBars();
        q.viewport()->update();
    }

    // Brings the view in step with an edit already made in the buffer; edit(), undo() and redo()
    // all end here.
    void applied(const TextBuffer::Change& c, Pos cursor) {
        // Recorded first, so that a call back into the view from a signal below does not take this
        // edit for a foreign one and drop all layouts.
        revision = buffer().revision();
        lines.mend(c);
        maxTopKnown = false;
        const qsizetype removedEnd = c.firstLine + c.linesRemoved;
        if (q.m_topLine >= removedEnd) {
            q.m_topLine += c.linesAdded - c.linesRemoved;
        } else if (q.m_topLine >= c.firstLine) {
            q.m_topLine =
                std::min(q.m_topLine, c.firstLine + std::max<qsizetype>(c.linesAdded, 1) - 1);
            topSegment = 0;
            topRow = 0;
        }
        wantedX = -1;
        setCursor(cursor, cursor);
        // Has to come before ensureVisible(), which reads the top row's layout and needs a top
        // that exists.
        syncBars();
        ensureVisible(q.m_position);
        q.viewport()->update();
        emit q.textChanged();
    }

    // Replaces a range and puts the cursor behind the new text. With merge the edit may join the
    // undo step of the typing before it; without, it is a step of its own.
    void edit(Pos from, Pos to, const QString& text, bool merge) {
        settleOffered();
        // Copied before the replacement, as the text is gone from the buffer afterwards, and only
        // when a screen reader will be told.
        const QString removed = QAccessible::isActive() ? buffer().plainText(from, to) : QString();
        const TextBuffer::Change c = buffer().replace(from, to, text, merge);
        if (QAccessible::isActive()) {
            QAccessibleTextUpdateEvent changed(&q, int(c.from), removed,
                                               buffer().text(c.from, c.from + c.added));
            QAccessible::updateAccessibility(&changed);
        }
        applied(c, c.from + c.added);
    }

    void typeText(const QString& text) { edit(q.selectionStart(), q.selectionEnd(), text, true); }

    // A selection is removed in place of the range to the other position. When that position is
    // the cursor itself, as for Backspace at the start of the text, there is no edit and no undo
    // step.
    void removeTo(Pos other) {
        if (q.hasSelection())
            edit(q.selectionStart(), q.selectionEnd(), QString(), false);
        else if (other != q.m_position)
            edit(std::min(other, q.m_position), std::max(other, q.m_position), QString(), false);
    }

    // The callers have already put the new text into the buffer. All that referred to the old one
    // starts afresh: layouts, counters, preedit, scroll position and cursor.
    void textReset() {
        revision = buffer().revision();
        settleOffered();
        lines.clear();
        lines.resetMade();
        lines.setPreedit(0, 0, QString(), {});
        q.m_topLine = 0;
        topSegment = 0;
        topRow = 0;
        hOffset = 0;
        wantedX = -1;
        maxTopKnown = false;
        setCursor(0, 0);
        syncBars();
        q.viewport()->update();
        emit q.textChanged();
    }

    // --- keys

    bool ownsKey(const QKeyEvent* e) const {
        // Decides which keys event() claims before a shortcut of the window can take them. It has
        // to agree with key(): a key claimed here but not handled there would do nothing at all. A
        // read-only view claims only moves, Copy and Select All.
        for (const MoveKey& m : kMoveKeys)
            if (e->matches(m.move) || e->matches(m.select))
                return true;
        if (e->matches(QKeySequence::Copy) || e->matches(QKeySequence::SelectAll))
            return true;
        if (q.m_readOnly)
            return false;
        for (auto key : kEditKeys)
            if (e->matches(key))
                return true;
        return isRedoChord(e) || isPlainBackspace(e) || typesText(e);
    }

    bool moveKey(QKeyEvent* e) {
        for (const MoveKey& m : kMoveKeys) {
            const bool select = e->matches(m.select);
            if (!select && !e->matches(m.move))
                continue;
            const bool vertical = m.target == Target::RowDown || m.target == Target::RowUp ||
                                  m.target == Target::PageDown || m.target == Target::PageUp;
            // Before target() runs, since moveRows() reads wantedX there. Only moves up and down
            // keep the column.
            if (!vertical)
                wantedX = -1;
            moveTo(target(m.target, select), select);
            if (select)
                offerSelection();
            return true;
        }
        return false;
    }

    // The platform's bindings are tried before plain text, so a bound chord is never typed. False
    // means the key is not for the view, and keyPressEvent() then ignores the event so that the
    // parent can have it.
    bool editKey(QKeyEvent* e) {
        if (e->matches(QKeySequence::Undo)) {
            q.undo();
        } else if (e->matches(QKeySequence::Redo) || isRedoChord(e)) {
            q.redo();
        } else if (e->matches(QKeySequence::Cut)) {
            q.cut();
        } else if (e->matches(QKeySequence::Paste)) {
            q.paste();
        } else if (e->matches(QKeySequence::DeleteStartOfWord)) {
            removeTo(previousWord(q.m_position));
        } else if (e->matches(QKeySequence::DeleteEndOfWord)) {
            removeTo(nextWord(q.m_position));
        } else if (e->matches(QKeySequence::DeleteEndOfLine)) {
            // At the end of a line the break goes and the next line is joined to this one;
            // anywhere else the break stays.
            const Pos end = buffer().lineEnd(buffer().lineOf(q.m_position));
            removeTo(q.m_position == end ? nextChar(end) : end);
        } else if (e->matches(QKeySequence::DeleteCompleteLine)) {
            // Goes straight to edit() and so takes the cursor's line whatever is selected. In "ab"
            // with a break after it and the cursor at 3, the last line is empty: from becomes 2
            // and the break is removed.
            auto [from, to] = lineAt(q.m_position);
            if (from == to && from > 0)
                from = previousChar(from);  // an empty last line goes with the break before it
            edit(from, to, QString(), false);
        } else if (e->matches(QKeySequence::Delete)) {
            removeTo(nextChar(q.m_position));
        } else if (e->matches(QKeySequence::Backspace) || isPlainBackspace(e)) {
            removeTo(previousCodePoint(q.m_position));
        } else if (e->matches(QKeySequence::InsertParagraphSeparator) ||
                   e->matches(QKeySequence::InsertLineSeparator)) {
            typeText(QStringLiteral("\n"));
        } else if (e->key() == Qt::Key_Tab && (chordOf(e) & ~Qt::ShiftModifier) == Qt::NoModifier) {
            if (q.m_tabChangesFocus)
                return false;
            typeText(QStringLiteral("\t"));
        } else if (typesText(e)) {
            typeText(e->text());
        } else {
            return false;
        }
        return true;
    }

    // Moving, copying and selecting come before the read-only test, so that they work in a view
    // that cannot be edited.
    bool key(QKeyEvent* e) {
        if (moveKey(e))
            return true;
        if (e->matches(QKeySequence::Copy)) {
            q.copy();
            return true;
        }
        if (e->matches(QKeySequence::SelectAll)) {
            q.selectAll();
            // Offered for the key only. selectAll() itself, which the menu and other code call,
            // leaves the mouse selection alone.
            offerSelection();
            return true;
        }
        if (q.m_readOnly)
            return false;
        return editKey(e);
    }

    // --- caret

    void restartBlink() {
        // Showing the caret at once keeps it visible while it moves. A flash time of 1000 ms
        // toggles it every 500. With a flash time of 0 the timer stops and the caret stands still,
        // lit.
        caretOn = true;
        const int flash = QApplication::cursorFlashTime();
        if (q.hasFocus() && flash > 0)
            blink.start(flash / 2);
        else
            blink.stop();
    }

    // --- painting

    void paint(QPaintEvent* e) {
        QPainter p(q.viewport());
        const QPalette& pal = q.palette();
        // The highlight keeps its active colours only while the view has the focus in the active
        // window, which is why changes of either cause a repaint.
        const QPalette::ColorGroup group = !q.isEnabled() ? QPalette::Disabled
                                           : (q.hasFocus() && q.isActiveWindow())
                                               ? QPalette::Active
                                               : QPalette::Inactive;
        const QRect clip = e->rect();
        p.fillRect(clip, pal.brush(group, QPalette::Base));
        p.setPen(pal.color(group, QPalette::Text));
        p.setFont(q.font());
        const qreal height = viewSize().height();
        const qreal x = textX();
        qreal y = topY();
        QTextCharFormat selected;
        selected.setBackground(pal.brush(group, QPalette::Highlight));
        selected.setForeground(pal.brush(group, QPalette::HighlightedText));
        const Pos from = q.selectionStart();
        const Pos to = q.selectionEnd();
        const bool caret = q.hasFocus() && caretOn;
        const Segment cursorPiece = pieceOf(q.m_position);
        // Line -1 equals no segment, so no drop caret is drawn when nothing is dragged over the
        // view.
        const Segment dropPiece = dropPos >= 0 ? pieceOf(dropPos) : Segment{-1, 0};
        for (Segment s = topPiece(); y < height;) {
            QTextLayout* layout = lines.layout(s);
            const qreal h = lines.height(s);
            if (y + h >= clip.top() && y <= clip.bottom()) {
                QList<QTextLayout::FormatRange> selections;
                const Pos lineStart = buffer().lineStart(s.line);
                const Pos start = lineStart + lines.segmentStart(s);
                const Pos end = lineStart + lines.segmentEnd(s);
                // A selection that begins at the very end of a line still enters, to show its
                // break; one that ends at the start of a segment does not.
                if (from < to && from <= end && to > start) {
                    const int a = layoutPos(s, std::max(from, start));
                    // A selected line break shows as a little highlight past the line's end.
                    const bool lineBreak = to > end && end == buffer().lineEnd(s.line);
                    // With a line of 3 units selected together with its break, a is 0 and b is 3 +
                    // 1, so the range covers 4 units. At a cut inside a long line there is no
                    // break and nothing is added.
                    const int b = layoutPos(s, std::min(to, end)) + (lineBreak ? 1 : 0);
                    if (b > a)
                        selections.append({a, b - a, selected});
                }
                layout->draw(&p, QPointF(x, y), selections, clip);
                if (caret && s == cursorPiece && (!lines.hasPreedit() || preeditCursorShown))
                    layout->drawCursor(&p, QPointF(x, y), caretPos(s), caretWidth());
                if (dropPiece == s)
                    layout->drawCursor(&p, QPointF(x, y), layoutPos(s, dropPos), caretWidth());
            }
            // Outside the test above: segments that miss the clip are not drawn, but their height
            // still places those below.
            y += h;
            if (!lines.next(s))
                break;
        }
    }

    // Where the caret stands in its segment's layout: inside the preedit text while there is
    // one.
    int caretPos(Segment s) {
        // layoutPos() gives the front of the preedit for the cursor's position, so the offset
        // inside the preedit is added to it: a preedit at 5 with its cursor at 2 puts the caret at
        // 7.
        const int at = layoutPos(s, q.m_position);
        return s.line == lines.preeditLine() && s == pieceOf(q.m_position) ? at + preeditCursor
                                                                           : at;
    }

    QRect cursorRect() { return rectAt(q.m_position); }

    // The caret's rectangle at a position, in the viewport.
    QRect rectAt(Pos pos) {
        const Segment s = pieceOf(pos);
        const int at = pos == q.m_position ? caretPos(s) : layoutPos(s, pos);
        // Not every position need have a row in the layout; the first row stands in, so that the
        // rectangle has a height.
        QTextLine row = lines.layout(s)->lineForTextPosition(at);
        if (!row.isValid())
            row = lines.layout(s)->lineAt(0);
        const qreal x = textX() + row.cursorToX(at);
        const std::optional<qreal> y = pieceY(s);
        const qreal h = row.height();
        // Too far away for pieceY() to tell. The rectangle is then put just above or just below
        // the view, on the right side but not at its true distance.
        const qreal top = y ? *y + row.y() : (s < topPiece() ? -h : qreal(viewSize().height()));
        return QRectF(x, top, caretWidth(), h).toAlignedRect();
    }
};

TextView::TextView(QWidget* parent)
    : QAbstractScrollArea(parent), m_impl(std::make_unique<Impl>(*this)) {
    // A static initialiser runs once, so the factory is installed with the first view and not
    // again for later ones.
    static const bool accessible = [] {
        QAccessible::installFactory(&TextViewAccessible::create);
        return true;
    }();
    (void)accessible;
    setFocusPolicy(Qt::WheelFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setInputMethodHints(Qt::ImhMultiLine);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    viewport()->setAcceptDrops(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Font first, then wrapping, then the bars: syncBars() lays out text and needs both. The
    // viewport is the device, so that the metrics match what is painted on.
    m_impl->lines.setFont(font(), viewport());
    m_impl->relayout();
    // Only the caret's surroundings are repainted, two pixels wider on each side, not the whole
    // view.
    connect(&m_impl->blink, &QTimer::timeout, this, [this] {
        m_impl->caretOn = !m_impl->caretOn;
        viewport()->update(cursorRect().adjusted(-2, 0, 2, 0));
    });
    // A mouse held still outside the view sends no events, so each tick scrolls a step and then
    // extends the selection to the last point seen.
    connect(&m_impl->autoScroll, &QTimer::timeout, this, [this] {
        Impl& d = *m_impl;
        const QPoint p = d.dragPoint;
        if (p.y() < 0)
            d.scrollRows(-1);
        else if (p.y() >= viewport()->height())
            d.scrollRows(1);
        if (!m_wrap && (p.x() < 0 || p.x() >= viewport()->width())) {
            QScrollBar* h = horizontalScrollBar();
            h->setValue(h->value() + (p.x() < 0 ? -h->singleStep() : h->singleStep()));
        }
        d.dragTo(d.positionAt(p));
    });
    m_impl->syncBars();
}

TextView::~TextView() {
    m_impl->settleOffered();
}

void TextView::setPlainText(const QString& text) {
    m_buffer.setText(text);
    m_impl->textReset();
}

void TextView::setBytes(std::shared_ptr<const std::string> bytes, const plat::CodePage& codePage) {
    m_buffer.setBytes(std::move(bytes), codePage);
    m_impl->textReset();
}

void TextView::setWordWrap(bool on) {
    // Going on would drop all layouts for nothing.
    if (m_wrap == on)
        return;
    m_wrap = on;
    setHorizontalScrollBarPolicy(on ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    m_impl->relayout();
    m_impl->syncBars();
    viewport()->update();
}

void TextView::setWordWrapMode(QTextOption::WrapMode mode) {
    if (m_wrapMode == mode)
        return;
    m_wrapMode = mode;
    m_impl->relayout();
    m_impl->syncBars();
    viewport()->update();
}

// Input methods are switched off too, since they would otherwise compose text the view has to
// refuse.
void TextView::setReadOnly(bool on) {
    m_readOnly = on;
    setAttribute(Qt::WA_InputMethodEnabled, !on);
    viewport()->update();
}

QString TextView::selectedText() const {
    return m_buffer.plainText(selectionStart(), selectionEnd());
}

void TextView::setCursorPosition(Pos position) {
    setSelection(position, position);
}

// Anchor first, whereas Impl::setCursor() takes the position first. The typing before it is closed
// as an undo step.
void TextView::setSelection(Pos anchor, Pos position) {
    m_impl->catchUp();
    m_buffer.breakMerge();
    m_impl->wantedX = -1;
    m_impl->setCursor(position, anchor);
    m_impl->ensureVisible(m_position);
}

void TextView::selectAll() {
    // The view stays where it is, as the standard boxes leave it.
    m_impl->catchUp();
    m_buffer.breakMerge();
    m_impl->setCursor(m_buffer.size(), 0);
}

void TextView::ensureCursorVisible() {
    m_impl->catchUp();
    m_impl->ensureVisible(m_position);
}

void TextView::insertPlainText(const QString& text) {
    // Does not ask whether the view is read-only, so a program can write into such a view. Paths
    // that start with the user test it before they come here.
    m_impl->edit(selectionStart(), selectionEnd(), text, false);
}

void TextView::cut() {
    if (m_readOnly || !hasSelection())
        return;
    copy();
    deleteSelection();
}

void TextView::copy() const {
    if (hasSelection())
        QGuiApplication::clipboard()->setText(selectedText());
}

void TextView::paste() {
    if (!m_readOnly)
        insertFromMimeData(QGuiApplication::clipboard()->mimeData());
}

void TextView::undo() {
    if (m_readOnly)
        return;
    m_impl->settleOffered();
    // Empty when there is nothing to undo; then neither cursor nor signals change.
    if (auto c = m_buffer.undo())
        m_impl->applied(*c, c->cursor);
}

void TextView::redo() {
    if (m_readOnly)
        return;
    m_impl->settleOffered();
    if (auto c = m_buffer.redo())
        m_impl->applied(*c, c->cursor);
}

void TextView::deleteSelection() {
    if (!m_readOnly && hasSelection())
        m_impl->edit(selectionStart(), selectionEnd(), QString(), false);
}

int TextView::visualLineCount(qsizetype line) const {
    m_impl->catchUp();
    return m_impl->lines.rows(line);
}

QRect TextView::cursorRect() const {
    m_impl->catchUp();
    return m_impl->cursorRect();
}

QRect TextView::positionRect(Pos position) const {
    m_impl->catchUp();
    return m_impl->rectAt(m_buffer.snap(position));
}

TextView::Pos TextView::positionAt(QPoint point) const {
    m_impl->catchUp();
    return m_impl->positionAt(point);
}

qsizetype TextView::layoutsMade() const {
    return m_impl->lines.made();
}

qsizetype TextView::charactersLaidOut() const {
    return m_impl->lines.madeChars();
}

QMenu* TextView::createStandardContextMenu(const QPoint& /*position*/) {
    return createStandardContextMenu();
}

QMenu* TextView::createStandardContextMenu() {
    // The menu belongs to the view as its child, and a caller who shows it once should see to its
    // deletion, as contextMenuEvent() does.
    auto* menu = new QMenu(this);
    auto add = [&](const QString& text, QKeySequence::StandardKey key, bool enabled, auto slot,
                   const char* name) {
        // Text after a tab shows in the menu's shortcut column without binding anything; the keys
        // themselves arrive through keyPressEvent(). Delete passes UnknownKey, which has no
        // sequence, and so shows none.
        QString label = text;
        const QKeySequence shortcut(key);
        if (!shortcut.isEmpty())
            label += QLatin1Char('\t') + shortcut.toString(QKeySequence::NativeText);
        QAction* a = menu->addAction(label);
        a->setEnabled(enabled);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, slot);
    };
    const bool selection = hasSelection();
    if (!m_readOnly) {
        add(
            tr("&Undo"), QKeySequence::Undo, m_buffer.canUndo(), [this] { undo(); }, "edit-undo");
        add(
            tr("&Redo"), QKeySequence::Redo, m_buffer.canRedo(), [this] { redo(); }, "edit-redo");
        menu->addSeparator();
        add(
            tr("Cu&t"), QKeySequence::Cut, selection, [this] { cut(); }, "edit-cut");
    }
    add(
        tr("&Copy"), QKeySequence::Copy, selection, [this] { copy(); }, "edit-copy");
    if (!m_readOnly) {
        add(
            tr("&Paste"), QKeySequence::Paste,
            canInsertFromMimeData(QGuiApplication::clipboard()->mimeData()), [this] { paste(); },
            "edit-paste");
        add(
            tr("Delete"), QKeySequence::UnknownKey, selection, [this] { deleteSelection(); },
            "edit-delete");
    }
    menu->addSeparator();
    add(
        tr("Select All"), QKeySequence::SelectAll, !m_buffer.isEmpty(), [this] { selectAll(); },
        "select-all");
    return menu;
}

// The clipboard may hand out a null pointer, which counts as nothing to insert.
bool TextView::canInsertFromMimeData(const QMimeData* source) const {
    return source && source->hasText();
}

void TextView::insertFromMimeData(const QMimeData* source) {
    if (canInsertFromMimeData(source))
        insertPlainText(source->text());
}

bool TextView::event(QEvent* e) {
    // Before anything is handled, so that keys and input methods meet layouts and a cursor that
    // fit the text.
    m_impl->catchUp();
    if (e->type() == QEvent::ShortcutOverride) {
        auto* k = static_cast<QKeyEvent*>(e);
        // Accepting the override makes Qt deliver the key as an ordinary press instead of running
        // a shortcut bound to the same chord.
        if (m_impl->ownsKey(k) || isMenuChord(k)) {
            k->accept();
            return true;
        }
    } else if (e->type() == QEvent::KeyPress) {
        // Tab types a tab unless it moves the focus; the widget would take it for focus first.
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Tab && !m_tabChangesFocus && !m_readOnly &&
            (chordOf(k) & ~Qt::ShiftModifier) == Qt::NoModifier) {
            keyPressEvent(k);
            return true;
        }
    }
    return QAbstractScrollArea::event(e);
}

bool TextView::viewportEvent(QEvent* e) {
    m_impl->catchUp();
    if (e->type() == QEvent::Resize) {
        // Without word wrap too: a line laid out in segments wraps at the box's width.
        if (m_impl->wrapWidth() != m_impl->laidWidth)
            m_impl->relayout();
        // The height decides how far the text can scroll, so this is cleared even when the width
        // and the layouts stay.
        m_impl->maxTopKnown = false;
        m_impl->syncBars();
    }
    return QAbstractScrollArea::viewportEvent(e);
}

void TextView::paintEvent(QPaintEvent* e) {
    Impl& d = *m_impl;
    d.paint(e);
    // Trimming comes after the painting, when the layouts of the view are known and made; they are
    // kept, with the cursor's segment.
    Segment last = d.bottomPiece();
    d.lines.next(last);  // the segment below the view, which scrolling by a row needs first
    d.lines.trim(d.topPiece(), last, d.pieceOf(m_position));
}

void TextView::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
}

void TextView::keyPressEvent(QKeyEvent* e) {
    if (isMenuChord(e)) {
        // Opened from the keyboard, the menu stands under the caret and not at the mouse.
        const QPoint at = cursorRect().bottomLeft();
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, viewport()->mapToGlobal(at),
                               e->modifiers());
        contextMenuEvent(&menu);
        e->accept();
        return;
    }
    if (m_impl->key(e))
        e->accept();
    else
        e->ignore();
}

void TextView::inputMethodEvent(QInputMethodEvent* e) {
    Impl& d = *m_impl;
    if (m_readOnly) {
        e->ignore();
        return;
    }
    // The committed text goes in first. It moves the cursor, and the new preedit is placed by the
    // cursor's position after that.
    if (!e->commitString().isEmpty() || e->replacementLength() > 0) {
        Pos from = selectionStart();
        Pos to = selectionEnd();
        // The replacement counts from the cursor: at position 10 a start of -3 and a length of 3
        // replace 7 to 10. It takes the place of the selection.
        if (e->replacementLength() > 0 || e->replacementStart() != 0) {
            from = m_position + e->replacementStart();
            to = from + e->replacementLength();
        }
        d.edit(from, to, e->commitString(), true);
    }
    QList<QTextLayout::FormatRange> formats;
    const qsizetype line = m_buffer.lineOf(m_position);
    const int at = int(m_position - m_buffer.lineStart(line));
    // The preedit's cursor stands at its end unless an attribute below says otherwise.
    d.preeditCursor = int(e->preeditString().size());
    d.preeditCursorShown = true;
    for (const QInputMethodEvent::Attribute& a : e->attributes()) {
        if (a.type == QInputMethodEvent::Cursor) {
            d.preeditCursor = a.start;
            d.preeditCursorShown = a.length != 0;
        } else if (a.type == QInputMethodEvent::TextFormat) {
            const QTextCharFormat f = qvariant_cast<QTextFormat>(a.value).toCharFormat();
            if (f.isValid())
                formats.append({at + a.start, a.length, f});
        }
    }
    // Called for an empty string too, which is how a finished or cancelled composition leaves the
    // layout. Format starts count from the preedit and were shifted by at, so that they count from
    // the line.
    d.lines.setPreedit(line, at, e->preeditString(), formats);
    // The preedit can wrap its line into more rows or fewer.
    d.maxTopKnown = false;
    d.syncBars();
    viewport()->update();
    e->accept();
}

QVariant TextView::inputMethodQuery(Qt::InputMethodQuery query) const {
    // The text around the cursor is its line, or its segment of a long line.
    const Segment piece = m_impl->pieceOf(m_position);
    // Cursor, anchor and surrounding text are all given relative to the start of this piece and
    // have to stay consistent with each other; only the absolute position counts from the start of
    // the text.
    const Pos lineStart = m_buffer.lineStart(piece.line);
    const Pos start = lineStart + m_impl->lines.segmentStart(piece);
    const Pos end = lineStart + m_impl->lines.segmentEnd(piece);
    switch (query) {
        case Qt::ImEnabled:
            return !m_readOnly;
        case Qt::ImReadOnly:
            return m_readOnly;
        case Qt::ImCursorRectangle:
            return QRectF(cursorRect().translated(viewport()->pos()));
        case Qt::ImFont:
            return font();
        case Qt::ImCursorPosition:
            return int(m_position - start);
        case Qt::ImAbsolutePosition:
            return int(m_position);
        case Qt::ImSurroundingText:
            return m_buffer.text(start, end);
        case Qt::ImTextBeforeCursor:
            return m_buffer.text(start, m_position);
        case Qt::ImTextAfterCursor:
            return m_buffer.text(m_position, end);
        case Qt::ImCurrentSelection:
            return selectedText();
        case Qt::ImAnchorPosition:
            // The anchor may lie outside the piece. With a piece from 100 to 150, an anchor at 20
            // is given as 0 and one at 400 as 50.
            return int(std::clamp<Pos>(m_anchor - start, 0, end - start));
        case Qt::ImHints:
            return int(inputMethodHints());
        default:
            return QAbstractScrollArea::inputMethodQuery(query);
    }
}

void TextView::mousePressEvent(QMouseEvent* e) {
    Impl& d = *m_impl;
    const QPoint point = e->position().toPoint();
    if (e->button() == Qt::LeftButton) {
        const bool extend = e->modifiers() & Qt::ShiftModifier;
        d.wantedX = -1;
        // A third press counts only soon after the double click and near it. The timer is cleared
        // below in any case, so a fourth press is a plain click again.
        const bool triple =
            d.tripleClick.isValid() &&
            d.tripleClick.elapsed() < QApplication::doubleClickInterval() &&
            (point - d.tripleClickPoint).manhattanLength() < QApplication::startDragDistance();
        d.tripleClick.invalidate();
        if (triple && !extend) {
            d.startUnitDrag(Impl::Unit::Line, d.positionAt(point));
        } else {
            d.dragUnit = Impl::Unit::Character;
            d.dragging = true;
            d.moveTo(d.positionAt(point), extend);
        }
        e->accept();
    } else if (e->button() == Qt::MiddleButton && !m_readOnly) {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (!clipboard->supportsSelection())
            return e->ignore();
        const QMimeData* source = clipboard->mimeData(QClipboard::Selection);
        if (!canInsertFromMimeData(source))
            return e->ignore();
        const QString text = source->text();  // before the click moves the selection it may be
        // Collapses the selection to the clicked place. The insertion replaces whatever is
        // selected and would otherwise overwrite it.
        d.moveTo(d.positionAt(point), false);
        QMimeData held;
        held.setText(text);
        insertFromMimeData(&held);
        e->accept();
    } else {
        e->ignore();
    }
}

void TextView::mouseMoveEvent(QMouseEvent* e) {
    Impl& d = *m_impl;
    if (!d.dragging || !(e->buttons() & Qt::LeftButton))
        return e->ignore();
    // Stored before the test, because the timer scrolls by the latest point. A running timer is
    // not started again, as each movement would then put off its next tick.
    d.dragPoint = e->position().toPoint();
    if (viewport()->rect().contains(d.dragPoint)) {
        d.autoScroll.stop();
        d.dragTo(d.positionAt(d.dragPoint));
    } else if (!d.autoScroll.isActive()) {
        d.autoScroll.start(kAutoScrollInterval);
    }
    e->accept();
}

void TextView::mouseReleaseEvent(QMouseEvent* e) {
    Impl& d = *m_impl;
    if (e->button() != Qt::LeftButton)
        return e->ignore();
    d.autoScroll.stop();
    // Offered once, when the drag ends, and not for each step of it.
    if (d.dragging && hasSelection())
        d.offerSelection();
    d.dragging = false;
    e->accept();
}

void TextView::mouseDoubleClickEvent(QMouseEvent* e) {
    Impl& d = *m_impl;
    if (e->button() != Qt::LeftButton)
        return e->ignore();
    // Leaves dragging set until the button is released, so holding it after the second click
    // extends the selection by words.
    d.startUnitDrag(Impl::Unit::Word, d.positionAt(e->position().toPoint()));
    d.tripleClick.start();
    d.tripleClickPoint = e->position().toPoint();
    d.offerSelection();
    e->accept();
}

void TextView::wheelEvent(QWheelEvent* e) {
    Impl& d = *m_impl;
    const QPoint delta = e->angleDelta();
    if (std::abs(delta.x()) > std::abs(delta.y()) || (e->modifiers() & Qt::AltModifier))
        return QAbstractScrollArea::wheelEvent(e);
    // Three deltas of 50 make 150: one step, with 30 left for the next event. The division rounds
    // towards zero, so the rest keeps its sign when scrolling the other way.
    d.wheelRest += delta.y();
    const int steps = d.wheelRest / kWheelUnit;
    d.wheelRest -= steps * kWheelUnit;
    if (steps != 0)
        d.scrollRows(-steps * QApplication::wheelScrollLines());
    e->accept();
}

void TextView::focusInEvent(QFocusEvent* e) {
    m_impl->restartBlink();
    // The whole view, not just the caret, since the colours of the selection depend on the focus.
    viewport()->update();
    QAbstractScrollArea::focusInEvent(e);
}

void TextView::focusOutEvent(QFocusEvent* e) {
    m_impl->blink.stop();
    m_impl->caretOn = false;
    viewport()->update();
    QAbstractScrollArea::focusOutEvent(e);
}

void TextView::changeEvent(QEvent* e) {
    QAbstractScrollArea::changeEvent(e);
    switch (e->type()) {
        case QEvent::FontChange:
            // The wrap width is unchanged, but row heights are not: relayout() also clears
            // maxTopKnown, which setFont() knows nothing of.
            m_impl->lines.setFont(font(), viewport());
            m_impl->relayout();
            m_impl->syncBars();
            viewport()->update();
            break;
        case QEvent::PaletteChange:
        case QEvent::StyleChange:
        case QEvent::ActivationChange:
        case QEvent::EnabledChange:
            viewport()->update();
            break;
        default:
            break;
    }
}

void TextView::contextMenuEvent(QContextMenuEvent* e) {
    QMenu* menu = createStandardContextMenu();
    // popup() returns while the menu is still open, so it has to delete itself once it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(e->globalPos());
    e->accept();
}

void TextView::dragEnterEvent(QDragEnterEvent* e) {
    if (m_readOnly || !canInsertFromMimeData(e->mimeData()))
        return e->ignore();
    e->setDropAction(Qt::CopyAction);
    e->accept();
}

void TextView::dragMoveEvent(QDragMoveEvent* e) {
    if (m_readOnly || !canInsertFromMimeData(e->mimeData()))
        return e->ignore();
    // paint() draws a second caret here; the cursor and the selection stay as they are until the
    // drop.
    m_impl->dropPos = m_impl->positionAt(e->position());
    viewport()->update();
    e->setDropAction(Qt::CopyAction);
    e->accept();
}

void TextView::dragLeaveEvent(QDragLeaveEvent* e) {
    m_impl->dropPos = -1;
    viewport()->update();
    QAbstractScrollArea::dragLeaveEvent(e);
}

void TextView::dropEvent(QDropEvent* e) {
    Impl& d = *m_impl;
    // Cleared before the test, so a refused drop leaves no drop caret behind either.
    d.dropPos = -1;
    if (m_readOnly || !canInsertFromMimeData(e->mimeData()))
        return e->ignore();
    // Moves the cursor without a selection, so that the dropped text is inserted there and does
    // not replace what was selected.
    d.moveTo(d.positionAt(e->position()), false);
    insertFromMimeData(e->mimeData());
    // A copy: the text dragged in stays where it came from.
    e->setDropAction(Qt::CopyAction);
    e->accept();
    setFocus(Qt::MouseFocusReason);
}

// Reached when a bar moves, by the user or by the auto-scroll timer, which sets the horizontal
// bar.
void TextView::scrollContentsBy(int dx, int dy) {
    Impl& d = *m_impl;
    if (d.syncing)
        return;
    if (dy != 0) {
        const int v = verticalScrollBar()->value();
        if (!d.maxTopKnown)
            d.computeMaxTop();
        m_topLine = v;
        d.topSegment = v == d.maxTop.line ? d.maxTop.segment : 0;
        d.topRow = v == d.maxTop.line ? d.maxTop.row : 0;
    }
    if (dx != 0)
        d.hOffset = horizontalScrollBar()->value();
    viewport()->update();
}

}  // namespace ui
