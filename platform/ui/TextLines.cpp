// The layout cache of a text view and its walk over visual lines.
#include "TextLines.h"

#include <algorithm>
#include <cstdlib>

namespace ui {
namespace {

// Past this many cached layouts, or layouts of this many characters (a laid-out character costs
// some 40 bytes), trim() drops those far from the view; past the second bound even those next to
// it, so that a text of very long lines keeps no more than its view laid out.
constexpr std::size_t kCacheBound = 600;
// Equal to eight full segments of 32 * 1024 units, so a few pieces of very long lines can reach
// this bound while the cache holds far fewer entries than kCacheBound.
constexpr qsizetype kCharBound = 256 * 1024;
// How many lines on each side of the view and of the cursor trim() keeps.
constexpr qsizetype kKeepAround = 200;
// Wide enough for any line without wrapping; the laid-out width is what counts.
constexpr qreal kUnwrappedWidth = 1e9;
// Tab stops as the standard edit boxes place them.
constexpr qreal kTabStop = 80;
// Breaking a word at its boundaries takes Qt time that grows with the square of its length: a
// line holding a longer word (a pasted key, an encoded file) is broken anywhere, the others of
// the text keep their mode.
constexpr qsizetype kLongestWordBrokenAtBoundaries = 10000;

// Counts the current run of units that are not blanks. A word of exactly 10000 units still passes;
// the 10001st ends the scan.
bool holdsAVeryLongWord(const QString& text) {
    qsizetype run = 0;
    for (QChar c : text) {
        run = c.isSpace() ? 0 : run + 1;
        if (run > kLongestWordBrokenAtBoundaries)
            return true;
    }
    return false;
}

}  // namespace

void TextLines::setFont(const QFont& font, QPaintDevice* device) {
    m_font = font;
    m_device = device;
    clear();
}

void TextLines::setWrap(QTextOption::WrapMode mode, qreal width) {
    m_mode = mode;
    // A view narrower than its margins asks for a negative width: a viewport 5 pixels wide with a
    // margin of 4 on each side gives -3, which becomes 1 here.
    m_width = std::max<qreal>(width, 1);
    clear();
}

// The preedit text and the made counters survive this. A caller whose preedit no longer fits the
// text has to reset it through setPreedit().
void TextLines::clear() {
    m_cache.clear();
    m_chars = 0;
    m_widest = 0;
}

// A layout has the preedit text built in, so the old preedit line and the new one are both
// forgotten. An empty text sets the line to -1, which matches no segment in makeLayout(),
// toLayout() and fromLayout().
void TextLines::setPreedit(qsizetype line, int position, const QString& text,
                           const QList<QTextLayout::FormatRange>& formats) {
    forget(m_preeditLine);
    m_preeditLine = text.isEmpty() ? -1 : line;
    m_preeditPos = position;
    m_preeditText = text;
    m_preeditFormats = formats;
    forget(line);
}

// Rounds up to whole steps of 32768 - 256 = 32512 units. A line of 32768 units is one segment; one
// of 32769 gives (32769 + 32511) / 32512 = 2.
int TextLines::segments(qsizetype line) const {
    const qsizetype length = (m_buffer.lineEnd(line) - m_buffer.lineStart(line));
    // A layout costs time and memory with its length, and of a line of megabytes only the view's
    // part is needed.
    return length <= kSegment ? 1 : int((length + kSegmentStep - 1) / kSegmentStep);
}

bool TextLines::wrapsUnasked(qsizetype line) const {
    return m_mode == QTextOption::NoWrap && segments(line) > 1;
}

// Expects a multiple of the step that lies inside the line. With inLine 32512 and the nearest
// blank at 32500 the cut is 32501, so the blank stays with the segment before.
qsizetype TextLines::cutNear(qsizetype line, qsizetype inLine) const {
    const TextBuffer::Pos base = m_buffer.lineStart(line);
    for (qsizetype at = inLine; at > inLine - kCutSearch; --at)
        if (m_buffer.at(base + at - 1).isSpace())
            return at;
    // The search bound holds here as well, so a cut lies at most 256 units early and a segment
    // spans at most 32512 + 256 = 32768 units, even in a long run of marks.
    qsizetype at = inLine;
    while (at > inLine - kCutSearch &&
           (m_buffer.at(base + at).isLowSurrogate() || m_buffer.at(base + at).isMark()))
        --at;
    return at;
}

qsizetype TextLines::segmentStart(Segment s) const {
    return s.index == 0 ? 0 : cutNear(s.line, s.index * kSegmentStep);
}

// Taking the next segment's start as the end makes the segments meet without a gap or an overlap.
qsizetype TextLines::segmentEnd(Segment s) const {
    if (s.index + 1 < segments(s.line))
        return segmentStart({s.line, s.index + 1});
    return (m_buffer.lineEnd(s.line) - m_buffer.lineStart(s.line));
}

// The division can overshoot at the end of a line: for 65024 units there are 2 segments, but 65024
// / 32512 is 2, so the index is held to 1.
Segment TextLines::segmentOf(qsizetype line, qsizetype inLine) const {
    const int count = segments(line);
    if (count == 1)
        return {line, 0};
    // A cut falls at or shortly before its multiple of the step.
    int index = int(std::min<qsizetype>(inLine / kSegmentStep, count - 1));
    // With the second segment cut at 32501, position 32505 divides to index 0 but belongs to index
    // 1. One step is enough, as a cut is never more than 256 units early.
    if (index + 1 < count && inLine >= segmentStart({line, index + 1}))
        ++index;
    return {line, index};
}

bool TextLines::next(Segment& s) const {
    if (s.index + 1 < segments(s.line)) {
        ++s.index;
        return true;
    }
    if (s.line + 1 >= m_buffer.lineCount())
        return false;
    s = {s.line + 1, 0};
    return true;
}

bool TextLines::previous(Segment& s) const {
    if (s.index > 0) {
        --s.index;
        return true;
    }
    if (s.line == 0)
        return false;
    s = {s.line - 1, segments(s.line - 1) - 1};
    return true;
}

// With a preedit of 3 units at 5, position 5 stays 5 and 6 becomes 9: the preedit's own position
// maps to its front.
int TextLines::toLayout(Segment s, qsizetype inLine) const {
    const qsizetype start = segmentStart(s);
    const int in = int(inLine - start);
    if (s.line == m_preeditLine && segmentOf(s.line, m_preeditPos) == s &&
        in > m_preeditPos - start)
        return in + int(m_preeditText.size());
    return in;
}

// Any place inside the preedit maps to where it stands: with 3 units at 5, layout position 7 gives
// max(5, 4) = 5, and 9 gives 6.
qsizetype TextLines::fromLayout(Segment s, int inLayout) const {
    const qsizetype start = segmentStart(s);
    if (s.line == m_preeditLine && segmentOf(s.line, m_preeditPos) == s) {
        const int at = int(m_preeditPos - start);
        if (inLayout > at)
            inLayout = std::max(at, inLayout - int(m_preeditText.size()));
    }
    return start + inLayout;
}

std::unique_ptr<QTextLayout> TextLines::makeLayout(Segment s) {
    const TextBuffer::Pos base = m_buffer.lineStart(s.line);
    const qsizetype start = segmentStart(s);
    const bool alone = segments(s.line) == 1;
    auto layout = std::make_unique<QTextLayout>(
        alone ? m_buffer.lineText(s.line) : m_buffer.text(base + start, base + segmentEnd(s)),
        m_font, m_device);
    const QTextOption::WrapMode mode =
        wrapsUnasked(s.line) ? QTextOption::WrapAtWordBoundaryOrAnywhere : m_mode;
    QTextOption option;
    // Only the option handed to Qt changes for a very long word. The mode itself is kept, since it
    // decides the width below.
    const bool atWords =
        mode == QTextOption::WordWrap || mode == QTextOption::WrapAtWordBoundaryOrAnywhere;
    option.setWrapMode(atWords && holdsAVeryLongWord(layout->text()) ? QTextOption::WrapAnywhere
                                                                     : mode);
    option.setTabStopDistance(kTabStop);
    layout->setTextOption(option);
    // Without this Qt drops most of its shaping work at endLayout() and has to redo it for later
    // drawing and cursor queries.
    layout->setCacheEnabled(true);
    if (s.line == m_preeditLine && segmentOf(s.line, m_preeditPos) == s) {
        // The preedit position and its formats count from the start of the line, the layout from
        // the start of the segment, hence the shift by start.
        layout->setPreeditArea(int(m_preeditPos - start), m_preeditText);
        QList<QTextLayout::FormatRange> formats = m_preeditFormats;
        for (QTextLayout::FormatRange& f : formats) f.start -= int(start);
        layout->setFormats(formats);
    }
    const qreal width = mode == QTextOption::NoWrap ? kUnwrappedWidth : m_width;
    layout->beginLayout();
    qreal y = 0;
    for (QTextLine row = layout->createLine(); row.isValid(); row = layout->createLine()) {
        row.setLineWidth(width);
        row.setPosition(QPointF(0, y));
        y += row.height();
        if (!wrapsUnasked(s.line))
            m_widest = std::max(m_widest, row.naturalTextWidth());
    }
    layout->endLayout();
    ++m_made;
    m_madeChars += layout->text().size();
    return layout;
}

// Adds the text's size to m_chars. Whatever removes a cached layout has to subtract the same size,
// or trim() works with a wrong total.
QTextLayout* TextLines::layout(Segment s) {
    auto it = m_cache.find(s);
    if (it == m_cache.end()) {
        it = m_cache.emplace(s, makeLayout(s)).first;
        m_chars += it->second->text().size();
    }
    return it->second.get();
}

void TextLines::mend(const TextBuffer::Change& change) {
    const qsizetype removedEnd = change.firstLine + change.linesRemoved;
    const qsizetype shift = change.linesAdded - change.linesRemoved;
    Cache kept;
    // The widest row may have been in a removed line, so the maximum is rebuilt from the layouts
    // that stay.
    m_widest = 0;
    for (auto& [s, layout] : m_cache) {
        if (s.line >= change.firstLine && s.line < removedEnd) {
            m_chars -= layout->text().size();
            continue;
        }
        const qsizetype line = s.line < change.firstLine ? s.line : s.line + shift;
        for (int i = 0; i < layout->lineCount() && !wrapsUnasked(line); ++i)
            m_widest = std::max(m_widest, layout->lineAt(i).naturalTextWidth());
        kept.emplace(Segment{line, s.index}, std::move(layout));
    }
    m_cache = std::move(kept);
    if (m_preeditLine >= removedEnd)
        m_preeditLine += shift;
}

void TextLines::trim(Segment viewFrom, Segment viewTo, Segment cursor) {
    if (m_cache.size() > kCacheBound || m_chars > kCharBound) {
        auto near = [&](qsizetype line) {
            return (line >= viewFrom.line - kKeepAround && line <= viewTo.line + kKeepAround) ||
                   std::abs(line - cursor.line) <= kKeepAround;
        };
        std::erase_if(m_cache, [&](const auto& entry) {
            if (near(entry.first.line))
                return false;
            m_chars -= entry.second->text().size();
            return true;
        });
    }
    // The second pass goes by segment and only by characters: many short layouts alone never lead
    // to it.
    if (m_chars <= kCharBound)
        return;
    std::erase_if(m_cache, [&](const auto& entry) {
        if ((entry.first >= viewFrom && entry.first <= viewTo) || entry.first == cursor)
            return false;
        m_chars -= entry.second->text().size();
        return true;
    });
}

// The map is ordered by line, then index, so the segments of a line form one range. Line -1,
// meaning no preedit, gives an empty range.
void TextLines::forget(qsizetype line) {
    const auto from = m_cache.lower_bound(Segment{line, 0});
    const auto to = m_cache.lower_bound(Segment{line + 1, 0});
    for (auto it = from; it != to; ++it) m_chars -= it->second->text().size();
    m_cache.erase(from, to);
}

int TextLines::rows(qsizetype line) {
    int count = 0;
    for (int i = 0; i < segments(line); ++i) count += rows(Segment{line, i});
    return count;
}

// The rows are stacked from y 0, so the bottom of the last row is the height. Qt makes one row
// even for an empty text.
qreal TextLines::height(Segment s) {
    QTextLayout* l = layout(s);
    const QTextLine last = l->lineAt(l->lineCount() - 1);
    return last.y() + last.height();
}

qreal TextLines::rowTop(VisualLine v) {
    return layout(v.piece())->lineAt(v.row).y();
}

qreal TextLines::rowHeight(VisualLine v) {
    return layout(v.piece())->lineAt(v.row).height();
}

bool TextLines::next(VisualLine& v) {
    if (v.row + 1 < rows(v.piece())) {
        ++v.row;
        return true;
    }
    Segment s = v.piece();
    if (!next(s))
        return false;
    v = {s.line, 0, s.index};
    return true;
}

// Has to lay out the segment above to know its last row, so walking far back costs a layout for
// each segment passed.
bool TextLines::previous(VisualLine& v) {
    if (v.row > 0) {
        --v.row;
        return true;
    }
    Segment s = v.piece();
    if (!previous(s))
        return false;
    v = {s.line, rows(s) - 1, s.index};
    return true;
}

VisualLine TextLines::last() {
    const qsizetype line = m_buffer.lineCount() - 1;
    const Segment s{line, segments(line) - 1};
    return {line, rows(s) - 1, s.index};
}

VisualLine TextLines::rowOf(TextBuffer::Pos pos) {
    const qsizetype line = m_buffer.lineOf(pos);
    const Segment s = segmentOf(line, pos - m_buffer.lineStart(line));
    const QTextLine row =
        layout(s)->lineForTextPosition(toLayout(s, pos - m_buffer.lineStart(line)));
    return {line, row.isValid() ? row.lineNumber() : 0, s.index};
}

}  // namespace ui
