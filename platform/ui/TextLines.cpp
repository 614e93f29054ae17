// The layout cache of a text view and its walk over visual lines.
#include "TextLines.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace ui {
namespace {

// Past this many cached layouts, or layouts of this many characters (a laid-out character costs
// some 40 bytes), trim() drops those far from the view; past the second bound even those next to
// it, so that a text of very long lines keeps no more than its view laid out.
constexpr std::size_t kCacheBound = 600;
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
    m_width = std::max<qreal>(width, 1);
    clear();
}

void TextLines::clear() {
    m_cache.clear();
    m_chars = 0;
    m_widest = 0;
}

void TextLines::setPreedit(qsizetype line, int position, const QString& text,
                           const QList<QTextLayout::FormatRange>& formats) {
    forget(m_preeditLine);
    m_preeditLine = text.isEmpty() ? -1 : line;
    m_preeditPos = position;
    m_preeditText = text;
    m_preeditFormats = formats;
    forget(line);
}

std::unique_ptr<QTextLayout> TextLines::makeLayout(qsizetype line) {
    auto layout = std::make_unique<QTextLayout>(m_buffer.lineText(line), m_font, m_device);
    QTextOption option;
    const bool atWords =
        m_mode == QTextOption::WordWrap || m_mode == QTextOption::WrapAtWordBoundaryOrAnywhere;
    option.setWrapMode(atWords && holdsAVeryLongWord(layout->text()) ? QTextOption::WrapAnywhere
                                                                     : m_mode);
    option.setTabStopDistance(kTabStop);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    if (line == m_preeditLine) {
        layout->setPreeditArea(m_preeditPos, m_preeditText);
        layout->setFormats(m_preeditFormats);
    }
    const qreal width = m_mode == QTextOption::NoWrap ? kUnwrappedWidth : m_width;
    layout->beginLayout();
    qreal y = 0;
    for (QTextLine row = layout->createLine(); row.isValid(); row = layout->createLine()) {
        row.setLineWidth(width);
        row.setPosition(QPointF(0, y));
        y += row.height();
        m_widest = std::max(m_widest, row.naturalTextWidth());
    }
    layout->endLayout();
    ++m_made;
    return layout;
}

QTextLayout* TextLines::layout(qsizetype line) {
    auto it = m_cache.find(line);
    if (it == m_cache.end()) {
        it = m_cache.emplace(line, makeLayout(line)).first;
        m_chars += it->second->text().size();
    }
    return it->second.get();
}

void TextLines::mend(const TextBuffer::Change& change) {
    const qsizetype removedEnd = change.firstLine + change.linesRemoved;
    const qsizetype shift = change.linesAdded - change.linesRemoved;
    std::unordered_map<qsizetype, std::unique_ptr<QTextLayout>> kept;
    kept.reserve(m_cache.size());
    m_widest = 0;
    for (auto& [line, layout] : m_cache) {
        if (line >= change.firstLine && line < removedEnd) {
            m_chars -= layout->text().size();
            continue;
        }
        for (int i = 0; i < layout->lineCount(); ++i)
            m_widest = std::max(m_widest, layout->lineAt(i).naturalTextWidth());
        kept.emplace(line < change.firstLine ? line : line + shift, std::move(layout));
    }
    m_cache = std::move(kept);
    if (m_preeditLine >= removedEnd)
        m_preeditLine += shift;
}

void TextLines::trim(qsizetype viewFrom, qsizetype viewTo, qsizetype cursorLine) {
    for (const qsizetype around : {kKeepAround, qsizetype(0)}) {
        const bool tooMany = around == kKeepAround && m_cache.size() > kCacheBound;
        if (!tooMany && m_chars <= kCharBound)
            return;
        auto near = [&](qsizetype line) {
            return (line >= viewFrom - around && line <= viewTo + around) ||
                   std::abs(line - cursorLine) <= around;
        };
        for (auto it = m_cache.begin(); it != m_cache.end();) {
            if (near(it->first)) {
                ++it;
            } else {
                m_chars -= it->second->text().size();
                it = m_cache.erase(it);
            }
        }
    }
}

void TextLines::forget(qsizetype line) {
    const auto it = m_cache.find(line);
    if (it == m_cache.end())
        return;
    m_chars -= it->second->text().size();
    m_cache.erase(it);
}

qreal TextLines::height(qsizetype line) {
    QTextLayout* l = layout(line);
    const QTextLine last = l->lineAt(l->lineCount() - 1);
    return last.y() + last.height();
}

qreal TextLines::rowTop(VisualLine v) {
    return layout(v.line)->lineAt(v.row).y();
}

qreal TextLines::rowHeight(VisualLine v) {
    return layout(v.line)->lineAt(v.row).height();
}

bool TextLines::next(VisualLine& v) {
    if (v.row + 1 < rows(v.line)) {
        ++v.row;
        return true;
    }
    if (v.line + 1 >= m_buffer.lineCount())
        return false;
    v = {v.line + 1, 0};
    return true;
}

bool TextLines::previous(VisualLine& v) {
    if (v.row > 0) {
        --v.row;
        return true;
    }
    if (v.line == 0)
        return false;
    v.line -= 1;
    v.row = rows(v.line) - 1;
    return true;
}

VisualLine TextLines::rowOf(TextBuffer::Pos pos) {
    const qsizetype line = m_buffer.lineOf(pos);
    int inLine = int(pos - m_buffer.lineStart(line));
    if (line == m_preeditLine && inLine > m_preeditPos)
        inLine += int(m_preeditText.size());
    const QTextLine row = layout(line)->lineForTextPosition(inLine);
    return {line, row.isValid() ? row.lineNumber() : 0};
}

}  // namespace ui
