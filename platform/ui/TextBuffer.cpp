// A naive stand-in: the whole text in one QString. It keeps the interface's behaviour so that a
// view can be built on it; the piece table replaces it.
#include "TextBuffer.h"

#include <algorithm>

namespace ui {
namespace {

bool isBreak(QChar c) {
    return c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

QString withCrLf(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r')) {
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            out += QLatin1String("\r\n");
        } else if (c == QLatin1Char('\n')) {
            out += QLatin1String("\r\n");
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

TextBuffer::TextBuffer(const plat::CodePage& codePage)
    : m_codePage(&codePage), m_original(std::make_shared<const std::string>()) {
    rebuildLines();
}

void TextBuffer::setBytes(std::shared_ptr<const std::string> bytes) {
    m_original = bytes ? std::move(bytes) : std::make_shared<const std::string>();
    setWhole(m_codePage->decode(*m_original));
}

void TextBuffer::setBytes(std::shared_ptr<const std::string> bytes, const plat::CodePage& codePage) {
    m_codePage = &codePage;
    setBytes(std::move(bytes));
}

void TextBuffer::setText(const QString& text) {
    auto bytes = m_codePage->encode(text);
    m_original = std::make_shared<const std::string>(bytes ? std::move(*bytes) : std::string());
    setWhole(text);
}

void TextBuffer::setWhole(QString text) {
    m_text = std::move(text);
    m_undo.clear();
    m_redo.clear();
    m_cleanAt = 0;
    m_mergeable = false;
    ++m_revision;
    rebuildLines();
}

void TextBuffer::rebuildLines() {
    m_lineStarts.assign(1, 0);
    for (Pos i = 0; i < m_text.size(); ++i) {
        if (m_text.at(i) == QLatin1Char('\r') && i + 1 < m_text.size() &&
            m_text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        if (isBreak(m_text.at(i)))
            m_lineStarts.push_back(i + 1);
    }
}

TextBuffer::Pos TextBuffer::size() const {
    return m_text.size();
}
QChar TextBuffer::at(Pos pos) const {
    return m_text.at(pos);
}
QString TextBuffer::text(Pos from, Pos to) const {
    return m_text.mid(from, to - from);
}
QString TextBuffer::plainText(Pos from, Pos to) const {
    QString t = text(from, to);
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t;
}

qsizetype TextBuffer::lineCount() const {
    return qsizetype(m_lineStarts.size());
}
TextBuffer::Pos TextBuffer::lineStart(qsizetype line) const {
    return m_lineStarts[std::size_t(line)];
}
TextBuffer::Pos TextBuffer::lineEnd(qsizetype line) const {
    if (line + 1 >= lineCount())
        return size();
    Pos end = m_lineStarts[std::size_t(line + 1)] - 1;
    if (end > 0 && m_text.at(end) == QLatin1Char('\n') && m_text.at(end - 1) == QLatin1Char('\r'))
        --end;
    return end;
}
qsizetype TextBuffer::lineOf(Pos pos) const {
    auto it = std::upper_bound(m_lineStarts.begin(), m_lineStarts.end(), pos);
    return qsizetype(it - m_lineStarts.begin()) - 1;
}
QString TextBuffer::lineText(qsizetype line) const {
    return text(lineStart(line), lineEnd(line));
}
TextBuffer::Pos TextBuffer::longestLine() const {
    Pos longest = 0;
    for (qsizetype l = 0; l < lineCount(); ++l) longest = std::max(longest, lineEnd(l) - lineStart(l));
    return longest;
}
TextBuffer::Pos TextBuffer::snap(Pos pos) const {
    pos = std::clamp<Pos>(pos, 0, size());
    if (pos > 0 && pos < size() && m_text.at(pos) == QLatin1Char('\n') &&
        m_text.at(pos - 1) == QLatin1Char('\r'))
        --pos;
    return pos;
}

TextBuffer::Change TextBuffer::replace(Pos from, Pos to, const QString& text, bool merge) {
    from = snap(from);
    to = snap(to);
    if (to < from)
        std::swap(from, to);
    const QString added = withCrLf(text);
    Change c;
    c.from = from;
    c.removed = to - from;
    c.added = added.size();
    c.firstLine = lineOf(from);
    const qsizetype lastLine = lineOf(to);
    const qsizetype before = lineCount();
    const QString removed = m_text.mid(from, to - from);
    m_text.replace(from, to - from, added);
    if (m_cleanAt && *m_cleanAt > m_undo.size())
        m_cleanAt.reset();
    m_redo.clear();
    if (merge && m_mergeable && !m_undo.empty() && removed.isEmpty() &&
        m_undo.back().from + m_undo.back().added.size() == from && m_cleanAt != m_undo.size()) {
        m_undo.back().added += added;
    } else {
        m_undo.push_back({from, removed, added});
    }
    m_mergeable = merge && removed.isEmpty();
    ++m_revision;
    rebuildLines();
    c.linesRemoved = lastLine - c.firstLine + 1;
    c.linesAdded = lineCount() - before + c.linesRemoved;
    c.cursor = from + c.added;
    return c;
}

void TextBuffer::breakMerge() {
    m_mergeable = false;
}

bool TextBuffer::canUndo() const {
    return !m_undo.empty();
}
bool TextBuffer::canRedo() const {
    return !m_redo.empty();
}

std::optional<TextBuffer::Change> TextBuffer::undo() {
    if (m_undo.empty())
        return std::nullopt;
    Step s = m_undo.back();
    m_undo.pop_back();
    Change c;
    c.from = s.from;
    c.removed = s.added.size();
    c.added = s.removed.size();
    c.firstLine = lineOf(s.from);
    c.linesRemoved = lineOf(s.from + s.added.size()) - c.firstLine + 1;
    const qsizetype before = lineCount();
    m_text.replace(s.from, s.added.size(), s.removed);
    rebuildLines();
    c.linesAdded = lineCount() - before + c.linesRemoved;
    c.cursor = s.from + s.removed.size();
    m_redo.push_back(std::move(s));
    m_mergeable = false;
    ++m_revision;
    return c;
}

std::optional<TextBuffer::Change> TextBuffer::redo() {
    if (m_redo.empty())
        return std::nullopt;
    Step s = m_redo.back();
    m_redo.pop_back();
    Change c;
    c.from = s.from;
    c.removed = s.removed.size();
    c.added = s.added.size();
    c.firstLine = lineOf(s.from);
    c.linesRemoved = lineOf(s.from + s.removed.size()) - c.firstLine + 1;
    const qsizetype before = lineCount();
    m_text.replace(s.from, s.removed.size(), s.added);
    rebuildLines();
    c.linesAdded = lineCount() - before + c.linesRemoved;
    c.cursor = s.from + s.added.size();
    m_undo.push_back(std::move(s));
    m_mergeable = false;
    ++m_revision;
    return c;
}

bool TextBuffer::isModified() const {
    return m_cleanAt != m_undo.size();
}
void TextBuffer::setModified(bool modified) {
    if (modified)
        m_cleanAt.reset();
    else
        m_cleanAt = m_undo.size();
    m_mergeable = false;
}

bool TextBuffer::shows(std::string_view stored) const {
    const QString s = m_codePage->decode(stored);
    return plainText(0, size()) == QString(s).replace(QLatin1String("\r\n"), QLatin1String("\n"))
                                       .replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

std::optional<std::string> TextBuffer::storedBytes(QChar* bad) const {
    QString badText;
    auto bytes = m_codePage->encode(storedText(), &badText);
    if (!bytes && bad)
        *bad = badText.isEmpty() ? QChar() : badText.at(0);
    return bytes;
}

QString TextBuffer::storedText() const {
    return withCrLf(m_text);
}

}  // namespace ui
