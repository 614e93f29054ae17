// The laid-out lines of a text view: one QTextLayout per line of the text, made only when asked
// for and kept in a small cache keyed by line, so that a text of many megabytes never has all its
// lines laid out. A very long line (a pasted key, an encoded file) is laid out in segments of
// some ten thousands of code units, each a layout of its own made when asked for, the segments
// stacked as if the line wrapped at their boundaries. Also the walk over visual lines (the rows a
// wrapped line takes) that scrolling and the Up/Down keys need.
#pragma once

#include <QFont>
#include <QTextLayout>
#include <QTextOption>

#include <map>
#include <memory>

#include "TextBuffer.h"

class QPaintDevice;

namespace ui {

// A segment of a line of the text: the whole line unless the line is very long.
struct Segment {
    qsizetype line = 0;
    int index = 0;
    friend bool operator==(const Segment&, const Segment&) = default;
    friend auto operator<=>(const Segment&, const Segment&) = default;
};

// A visual line: a line of the text and one of the rows it is laid out in, the row counted within
// its segment.
struct VisualLine {
    qsizetype line = 0;
    int row = 0;
    int segment = 0;
    Segment piece() const { return {line, segment}; }
    friend bool operator==(const VisualLine&, const VisualLine&) = default;
    friend auto operator<=>(const VisualLine& a, const VisualLine& b) {
        if (a.line != b.line)
            return a.line <=> b.line;
        if (a.segment != b.segment)
            return a.segment <=> b.segment;
        return a.row <=> b.row;
    }
};

class TextLines {
  public:
    // A line longer than this many code units is laid out in segments of at most this many, cut
    // after a blank among the kCutSearch units before each multiple of kSegmentStep when there
    // is one, else there.
    static constexpr qsizetype kSegment = 32 * 1024;
    static constexpr qsizetype kCutSearch = 256;
    static constexpr qsizetype kSegmentStep = kSegment - kCutSearch;

    explicit TextLines(const TextBuffer& buffer) : m_buffer(buffer) {}

    // Each drops every layout made so far.
    void setFont(const QFont& font, QPaintDevice* device);
    void setWrap(QTextOption::WrapMode mode, qreal width);  // NoWrap: one row per line
    void clear();
    // Preedit text of an input method shown inside a line at a position of that line.
    void setPreedit(qsizetype line, int position, const QString& text,
                    const QList<QTextLayout::FormatRange>& formats);
    bool hasPreedit() const { return !m_preeditText.isEmpty(); }
    qsizetype preeditLine() const { return m_preeditLine; }
    int preeditPos() const { return m_preeditPos; }
    int preeditLength() const { return int(m_preeditText.size()); }

    // The segments of a line: how many, where each begins and ends within the line, and the one
    // holding a position of the line (a boundary belongs to the segment after it).
    int segments(qsizetype line) const;
    qsizetype segmentStart(Segment s) const;
    qsizetype segmentEnd(Segment s) const;
    Segment segmentOf(qsizetype line, qsizetype inLine) const;
    // The segment before or after; false at the start or the end of the text.
    bool next(Segment& s) const;
    bool previous(Segment& s) const;
    // A position within a line and the same within its segment's layout, which counts the
    // preedit text shown before it.
    int toLayout(Segment s, qsizetype inLine) const;
    qsizetype fromLayout(Segment s, int inLayout) const;

    // The segment's layout, made now if it is not in the cache. The pointer holds until the next
    // mend(), clear() or trim().
    QTextLayout* layout(Segment s);
    QTextLayout* layout(qsizetype line) { return layout(Segment{line, 0}); }
    // Forgets the layouts of the lines an edit replaced and renumbers those after it.
    void mend(const TextBuffer::Change& change);
    // Drops layouts far from the segments in view and the cursor's segment when the cache has
    // grown past its bounds.
    void trim(Segment viewFrom, Segment viewTo, Segment cursor);

    int rows(Segment s) { return layout(s)->lineCount(); }
    // All rows of a line: this lays out every segment of it.
    int rows(qsizetype line);
    qreal height(Segment s);
    qreal rowTop(VisualLine v);  // within its segment's layout
    qreal rowHeight(VisualLine v);
    // One visual line further or back; false at the end or the start of the text.
    bool next(VisualLine& v);
    bool previous(VisualLine& v);
    VisualLine last();
    // The row holding a position of the text.
    VisualLine rowOf(TextBuffer::Pos pos);

    // The widest line laid out since the text was set, in pixels.
    qreal widestSeen() const { return m_widest; }
    void forgetWidest() { m_widest = 0; }
    // How many layouts were made since the counter was reset, and of how many characters (tests
    // look at these).
    qsizetype made() const { return m_made; }
    qsizetype madeChars() const { return m_madeChars; }
    void resetMade() {
        m_made = 0;
        m_madeChars = 0;
    }

    // How many layouts are cached, and of how many characters.
    std::size_t cached() const { return m_cache.size(); }
    qsizetype cachedChars() const { return m_chars; }

  private:
    using Cache = std::map<Segment, std::unique_ptr<QTextLayout>>;

    std::unique_ptr<QTextLayout> makeLayout(Segment s);
    // Without word wrap a line laid out in segments still shows wrapped at the view's width, its
    // segments stacked as with word wrap; its rows then do not count for the widest seen.
    bool wrapsUnasked(qsizetype line) const;
    // Where a boundary near a position of a long line falls: after a blank shortly before it,
    // else there, but not inside a surrogate pair nor before a combining mark.
    qsizetype cutNear(qsizetype line, qsizetype inLine) const;
    void forget(qsizetype line);

    const TextBuffer& m_buffer;
    QFont m_font;
    QPaintDevice* m_device = nullptr;
    QTextOption::WrapMode m_mode = QTextOption::WrapAtWordBoundaryOrAnywhere;
    qreal m_width = 0;
    Cache m_cache;
    qsizetype m_chars = 0;  // of the cached layouts' texts
    qsizetype m_preeditLine = -1;
    int m_preeditPos = 0;
    QString m_preeditText;
    QList<QTextLayout::FormatRange> m_preeditFormats;
    qreal m_widest = 0;
    qsizetype m_made = 0;
    qsizetype m_madeChars = 0;
};

}  // namespace ui
