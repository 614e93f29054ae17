// The laid-out lines of a text view: one QTextLayout per line of the text, made only when asked
// for and kept in a small cache keyed by line, so that a text of many megabytes never has all its
// lines laid out. Also the walk over visual lines (the rows a wrapped line takes) that scrolling
// and the Up/Down keys need.
#pragma once

#include <QFont>
#include <QTextLayout>
#include <QTextOption>

#include <memory>
#include <unordered_map>

#include "TextBuffer.h"

class QPaintDevice;

namespace ui {

// A visual line: a line of the text and one of the rows it is laid out in.
struct VisualLine {
    qsizetype line = 0;
    int row = 0;
    friend bool operator==(const VisualLine&, const VisualLine&) = default;
    friend auto operator<=>(const VisualLine&, const VisualLine&) = default;
};

class TextLines {
  public:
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

    // The line's layout, made now if it is not in the cache. The pointer holds until the next
    // mend(), clear() or trim().
    QTextLayout* layout(qsizetype line);
    // Forgets the layouts of the lines an edit replaced and renumbers those after it.
    void mend(const TextBuffer::Change& change);
    // Drops layouts far from the lines in view and the cursor's line when the cache has grown
    // past its bounds.
    void trim(qsizetype viewFrom, qsizetype viewTo, qsizetype cursorLine);

    int rows(qsizetype line) { return layout(line)->lineCount(); }
    qreal height(qsizetype line);
    qreal rowTop(VisualLine v);  // within its line's layout
    qreal rowHeight(VisualLine v);
    // One visual line further or back; false at the end or the start of the text.
    bool next(VisualLine& v);
    bool previous(VisualLine& v);
    VisualLine last() { return {m_buffer.lineCount() - 1, rows(m_buffer.lineCount() - 1) - 1}; }
    // The row holding a position of the text.
    VisualLine rowOf(TextBuffer::Pos pos);

    // The widest line laid out since the text was set, in pixels.
    qreal widestSeen() const { return m_widest; }
    void forgetWidest() { m_widest = 0; }
    // How many layouts were made since the counter was reset (tests look at this).
    qsizetype made() const { return m_made; }
    void resetMade() { m_made = 0; }

    // How many layouts are cached, and of how many characters.
    std::size_t cached() const { return m_cache.size(); }
    qsizetype cachedChars() const { return m_chars; }

  private:
    std::unique_ptr<QTextLayout> makeLayout(qsizetype line);
    void forget(qsizetype line);

    const TextBuffer& m_buffer;
    QFont m_font;
    QPaintDevice* m_device = nullptr;
    QTextOption::WrapMode m_mode = QTextOption::WrapAtWordBoundaryOrAnywhere;
    qreal m_width = 0;
    std::unordered_map<qsizetype, std::unique_ptr<QTextLayout>> m_cache;
    qsizetype m_chars = 0;  // of the cached layouts' texts
    qsizetype m_preeditLine = -1;
    int m_preeditPos = 0;
    QString m_preeditText;
    QList<QTextLayout::FormatRange> m_preeditFormats;
    qreal m_widest = 0;
    qsizetype m_made = 0;
};

}  // namespace ui
