// The piece table behind an edited text: pieces of three never-rewritten buffers, a prefix sum of
// their ends for finding a position, and a table of line starts mended around each edit.
#include "TextBuffer.h"

#include <algorithm>
#include <type_traits>

namespace ui {
namespace {

constexpr char16_t kCr = u'\r';
constexpr char16_t kLf = u'\n';
// What other programs may put in a pasted text for a line break.
constexpr char16_t kLineSeparator = u'\u2028';
constexpr char16_t kParagraphSeparator = u'\u2029';

// A line start packed with whether the break before it is CR LF.
constexpr TextBuffer::Pos packed(TextBuffer::Pos start, bool crLf) {
    return start * 2 + (crLf ? 1 : 0);
}
constexpr TextBuffer::Pos startOf(TextBuffer::Pos packedStart) {
    return packedStart >> 1;
}

// Writes units with each CR LF, lone CR and lone LF as one CR LF (or one LF); at most two units
// for one.
template <class Unit, bool kCrLf>
struct BreakWriter {
    Unit* d;
    bool afterCr = false;
    void put(Unit c) {
        if (c == Unit('\n') && afterCr) {
            afterCr = false;
            return;
        }
        afterCr = c == Unit('\r');
        if (afterCr || c == Unit('\n')) {
            if constexpr (kCrLf)
                *d++ = Unit('\r');
            *d++ = Unit('\n');
        } else {
            *d++ = c;
        }
    }
};

}  // namespace

TextBuffer::TextBuffer(const plat::CodePage& codePage)
    : m_codePage(&codePage), m_original(std::make_shared<const std::string>()) {
    restart();
    started();
}

void TextBuffer::setBytes(std::shared_ptr<const std::string> bytes) {
    m_original = bytes ? std::move(bytes) : std::make_shared<const std::string>();
    restart();
    if (!m_original->empty())
        m_pieces.push_back({Source::Original, 0, Pos(m_original->size())});
    started();
}

void TextBuffer::setBytes(std::shared_ptr<const std::string> bytes,
                          const plat::CodePage& codePage) {
    m_codePage = &codePage;
    setBytes(std::move(bytes));
}

void TextBuffer::setText(const QString& text) {
    if (auto bytes = m_codePage->encode(text)) {
        setBytes(std::make_shared<const std::string>(std::move(*bytes)));
        return;
    }
    m_original = std::make_shared<const std::string>();
    restart();
    m_pieces = append(text, false);
    started();
}

// Drops the text, its added buffers and its history.
void TextBuffer::restart() {
    m_pieces.clear();
    std::string().swap(m_bytes);
    std::u16string().swap(m_wide);
    m_undo.clear();
    m_redo.clear();
    m_cleanAt = 0;
    m_mergeable = false;
}

// Indexes the pieces just set as a whole new text.
void TextBuffer::started() {
    m_ends.resize(m_pieces.size());
    Pos end = 0;
    for (std::size_t i = 0; i < m_pieces.size(); ++i) m_ends[i] = end += m_pieces[i].length;
    // Counted first so that the table of a big text is made at its size, once.
    std::size_t count = 1;
    forEachStart(1, size(), [&](Pos) { ++count; });
    std::vector<Pos> lines;
    lines.reserve(count);
    lines.push_back(0);
    forEachStart(1, size(), [&](Pos start) { lines.push_back(start); });
    m_lines = std::move(lines);
    m_longestKnown = false;
    ++m_revision;
}

// Adds text to the added buffers, each run of characters the code page holds as its bytes and
// each run it cannot hold as they are, and returns the pieces of it; with crLf every break
// becomes CR LF.
TextBuffer::Pieces TextBuffer::append(QStringView text, bool crLf) {
    Pieces pieces;
    // What is added lands in its buffer right after what was added before it, so a piece ends
    // only where the text turns from bytes to characters or back.
    auto grow = [&](Source source, std::size_t start, Pos n) { join(pieces, {source, start, n}); };
    if (m_bytes.capacity() < m_bytes.size() + std::size_t(text.size()))
        m_bytes.reserve(
            std::max(m_bytes.size() + std::size_t(text.size()), m_bytes.capacity() * 3 / 2));
    const char16_t* u = text.utf16();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        qsizetype ascii = i;
        while (ascii < n && u[ascii] < 0x80 && !(crLf && (u[ascii] == kCr || u[ascii] == kLf)))
            ++ascii;
        if (ascii > i) {
            grow(Source::Bytes, m_bytes.size(), ascii - i);
            for (; i < ascii; ++i) m_bytes.push_back(char(u[i]));
            if (i == n)
                break;
        }
        const char16_t c = u[i];
        // CR and LF only come here when breaks become CR LF.
        if (c == kCr || c == kLf || (crLf && (c == kLineSeparator || c == kParagraphSeparator))) {
            grow(Source::Bytes, m_bytes.size(), 2);
            m_bytes += "\r\n";
            if (c == kCr && i + 1 < n && u[i + 1] == kLf)
                ++i;
        } else if (const int b = m_codePage->byteOf(c); b >= 0) {
            grow(Source::Bytes, m_bytes.size(), 1);
            m_bytes.push_back(char(b));
        } else {
            grow(Source::Wide, m_wide.size(), 1);
            m_wide.push_back(c);
        }
    }
    return pieces;
}

std::size_t TextBuffer::pieceAt(Pos pos) const {
    return std::size_t(std::upper_bound(m_ends.begin(), m_ends.end(), pos) - m_ends.begin());
}

// Calls f with each run of [from, to) as it is held: a std::string_view of code-page bytes or a
// std::u16string_view of characters.
template <class F>
void TextBuffer::forEachChunk(Pos from, Pos to, F&& f) const {
    from = std::max<Pos>(from, 0);
    to = std::min(to, size());
    if (from >= to)
        return;
    std::size_t i = pieceAt(from);
    Pos start = pieceStart(i);
    while (from < to) {
        const Piece& p = m_pieces[i];
        const Pos offset = from - start;
        const auto n = std::size_t(std::min(p.length - offset, to - from));
        const std::size_t at = p.start + std::size_t(offset);
        switch (p.source) {
            case Source::Original:
                f(std::string_view(*m_original).substr(at, n));
                break;
            case Source::Bytes:
                f(std::string_view(m_bytes).substr(at, n));
                break;
            case Source::Wide:
                f(std::u16string_view(m_wide).substr(at, n));
                break;
        }
        from += Pos(n);
        start = m_ends[i++];
    }
}

// Calls f with each code unit of [from, to).
template <class F>
void TextBuffer::forEachUnit(Pos from, Pos to, F&& f) const {
    forEachChunk(from, to, [&](auto chunk) {
        if constexpr (std::is_same_v<decltype(chunk), std::string_view>) {
            for (char b : chunk) f(m_codePage->at(static_cast<unsigned char>(b)));
        } else {
            for (char16_t c : chunk) f(c);
        }
    });
}

TextBuffer::Pos TextBuffer::size() const {
    return m_ends.empty() ? 0 : m_ends.back();
}

QChar TextBuffer::at(Pos pos) const {
    if (pos < 0 || pos >= size())
        return QChar();
    const std::size_t i = pieceAt(pos);
    const Piece& p = m_pieces[i];
    const std::size_t at = p.start + std::size_t(pos - pieceStart(i));
    switch (p.source) {
        case Source::Original:
            return QChar(m_codePage->at(static_cast<unsigned char>((*m_original)[at])));
        case Source::Bytes:
            return QChar(m_codePage->at(static_cast<unsigned char>(m_bytes[at])));
        case Source::Wide:
            return QChar(m_wide[at]);
    }
    return QChar();
}

QString TextBuffer::text(Pos from, Pos to) const {
    from = std::max<Pos>(from, 0);
    to = std::min(to, size());
    if (from >= to)
        return QString();
    QString out(to - from, Qt::Uninitialized);
    QChar* d = out.data();
    forEachUnit(from, to, [&](char16_t c) { *d++ = QChar(c); });
    return out;
}

QString TextBuffer::plainText(Pos from, Pos to) const {
    from = std::max<Pos>(from, 0);
    to = std::min(to, size());
    if (from >= to)
        return QString();
    QString out(to - from, Qt::Uninitialized);
    BreakWriter<char16_t, false> w{reinterpret_cast<char16_t*>(out.data())};
    forEachUnit(from, to, [&](char16_t c) { w.put(c); });
    out.resize(w.d - reinterpret_cast<const char16_t*>(out.constData()));
    return out;
}

qsizetype TextBuffer::lineCount() const {
    return qsizetype(m_lines.size());
}

TextBuffer::Pos TextBuffer::lineStart(qsizetype line) const {
    return startOf(m_lines[std::size_t(line)]);
}

TextBuffer::Pos TextBuffer::lineEnd(qsizetype line) const {
    if (line + 1 >= lineCount())
        return size();
    const Pos next = m_lines[std::size_t(line + 1)];
    return startOf(next) - 1 - (next & 1);
}

qsizetype TextBuffer::lineOf(Pos pos) const {
    pos = std::max<Pos>(pos, 0);
    auto it = std::upper_bound(m_lines.begin(), m_lines.end(), pos,
                               [](Pos p, Pos line) { return p < startOf(line); });
    return qsizetype(it - m_lines.begin()) - 1;
}

QString TextBuffer::lineText(qsizetype line) const {
    return text(lineStart(line), lineEnd(line));
}

TextBuffer::Pos TextBuffer::longestOf(qsizetype first, qsizetype count) const {
    Pos longest = 0;
    for (qsizetype l = first; l < first + count; ++l) longest = std::max(longest, lineLength(l));
    return longest;
}

TextBuffer::Pos TextBuffer::longestLine() const {
    if (!m_longestKnown) {
        m_longest = longestOf(0, lineCount());
        m_longestKnown = true;
    }
    return m_longest;
}

TextBuffer::Pos TextBuffer::snap(Pos pos) const {
    pos = std::clamp<Pos>(pos, 0, size());
    if (pos > 0 && pos < size() && at(pos) == QLatin1Char('\n') && at(pos - 1) == QLatin1Char('\r'))
        --pos;
    return pos;
}

// Calls f with the packed start of each line that begins at a position in [lo, hi] (lo >= 1):
// after an LF, or after a CR not followed by an LF.
template <class F>
void TextBuffer::forEachStart(Pos lo, Pos hi, F&& f) const {
    if (lo > hi)
        return;
    // From two units before lo, for the break that ends there; to one past hi, for a CR at hi - 1.
    const Pos begin = std::max<Pos>(lo - 2, 0);
    const Pos end = std::min(hi + 1, size());
    auto start = [&](Pos p, bool crLf) {
        if (p >= lo && p <= hi)
            f(packed(p, crLf));
    };
    Pos at = begin;        // where the chunk begins
    bool afterCr = false;  // the unit before the chunk's next one is a CR
    forEachChunk(begin, end, [&](auto chunk) {
        // A break is the same unit in bytes and in characters.
        using Unit = typename decltype(chunk)::value_type;
        const std::size_t n = chunk.size();
        for (std::size_t i = 0; i < n;) {
            if (afterCr) {
                afterCr = false;
                if (chunk[i] == Unit('\n')) {
                    start(at + Pos(++i), true);
                    continue;
                }
                start(at + Pos(i), false);
            }
            while (i < n && chunk[i] != Unit('\r') && chunk[i] != Unit('\n')) ++i;
            if (i == n)
                break;
            if (chunk[i++] == Unit('\n'))
                start(at + Pos(i), false);
            else
                afterCr = true;
        }
        at += Pos(n);
    });
    if (afterCr && end == size())
        start(end, false);
}

// Adds a piece to a list, as a longer last piece where the two abut in one buffer.
void TextBuffer::join(Pieces& into, const Piece& p) {
    if (p.length == 0)
        return;
    if (!into.empty() && into.back().source == p.source &&
        into.back().start + std::size_t(into.back().length) == p.start)
        into.back().length += p.length;
    else
        into.push_back(p);
}

void TextBuffer::replacePieces(Pos from, Pos to, const Pieces& pieces, Pieces* removed) {
    const std::size_t n = m_pieces.size();
    const std::size_t ia = pieceAt(from), ib = pieceAt(to);
    const Pos offA = ia < n ? from - pieceStart(ia) : 0;
    const Pos offB = ib < n ? to - pieceStart(ib) : 0;
    if (removed) {
        for (std::size_t i = ia; i < n && i <= ib; ++i) {
            const Piece& p = m_pieces[i];
            const Pos lo = i == ia ? offA : 0;
            const Pos hi = i == ib ? offB : p.length;
            join(*removed, {p.source, p.start + std::size_t(lo), hi - lo});
        }
    }
    // The pieces from the one before the edit to the one after it, joined where they abut.
    std::size_t first = ia, last = ib < n ? ib + 1 : n;
    Pieces mid;
    if (first > 0)
        mid.push_back(m_pieces[--first]);
    if (ia < n)
        join(mid, {m_pieces[ia].source, m_pieces[ia].start, offA});
    for (const Piece& p : pieces) join(mid, p);
    if (ib < n)
        join(mid, {m_pieces[ib].source, m_pieces[ib].start + std::size_t(offB),
                   m_pieces[ib].length - offB});
    if (last < n)
        join(mid, m_pieces[last++]);
    m_pieces.erase(m_pieces.begin() + std::ptrdiff_t(first),
                   m_pieces.begin() + std::ptrdiff_t(last));
    m_pieces.insert(m_pieces.begin() + std::ptrdiff_t(first), mid.begin(), mid.end());
    m_ends.resize(m_pieces.size());
    for (std::size_t i = first; i < m_pieces.size(); ++i)
        m_ends[i] = pieceStart(i) + m_pieces[i].length;
}

// After [from, to) became length units: starts before the edit stand; those from it to one past
// its end are scanned again (one past, since the unit after the edit may now end a CR LF); the
// later ones move by the difference.
void TextBuffer::mendLines(Pos from, Pos to, Pos length) {
    const Pos lo = std::max<Pos>(from, 1);
    const Pos delta = length - (to - from);
    auto byStart = [](Pos line, Pos p) { return startOf(line) < p; };
    const auto a = std::size_t(std::lower_bound(m_lines.begin(), m_lines.end(), lo, byStart) -
                               m_lines.begin());
    const auto b = std::size_t(std::lower_bound(m_lines.begin(), m_lines.end(), to + 2, byStart) -
                               m_lines.begin());
    for (std::size_t i = b; i < m_lines.size(); ++i) m_lines[i] += delta * 2;
    // The new starts are counted first and written in place: a big paste makes no second table.
    const Pos hi = std::min(from + length + 1, size());
    std::size_t count = 0;
    forEachStart(lo, hi, [&](Pos) { ++count; });
    if (count < b - a)
        m_lines.erase(m_lines.begin() + std::ptrdiff_t(a + count),
                      m_lines.begin() + std::ptrdiff_t(b));
    else if (count > b - a)
        m_lines.insert(m_lines.begin() + std::ptrdiff_t(b), count - (b - a), 0);
    auto out = m_lines.begin() + std::ptrdiff_t(a);
    forEachStart(lo, hi, [&](Pos start) { *out++ = start; });
}

TextBuffer::Change TextBuffer::splice(Pos from, Pos to, const Pieces& pieces, Pos length,
                                      Pieces* removed) {
    Change c;
    c.from = from;
    c.removed = to - from;
    c.added = length;
    c.firstLine = lineOf(from);
    c.linesRemoved = lineOf(to) - c.firstLine + 1;
    const qsizetype before = lineCount();
    const Pos longestRemoved = m_longestKnown ? longestOf(c.firstLine, c.linesRemoved) : 0;
    replacePieces(from, to, pieces, removed);
    mendLines(from, to, length);
    c.linesAdded = lineCount() - before + c.linesRemoved;
    c.cursor = from + length;
    if (m_longestKnown) {
        // The longest line stays known unless it may have been the one cut short.
        const Pos longestAdded = longestOf(c.firstLine, c.linesAdded);
        if (longestRemoved < m_longest || longestAdded >= m_longest)
            m_longest = std::max(m_longest, longestAdded);
        else
            m_longestKnown = false;
    }
    ++m_revision;
    return c;
}

TextBuffer::Change TextBuffer::replace(Pos from, Pos to, const QString& text, bool merge) {
    from = snap(from);
    to = snap(to);
    if (to < from)
        std::swap(from, to);
    Pieces added = append(text, true);
    Pos length = 0;
    for (const Piece& p : added) length += p.length;
    if (from == to && length == 0) {
        // Nothing to do, and nothing to undo.
        const qsizetype line = lineOf(from);
        return Change{from, 0, 0, line, 1, 1, from};
    }
    Pieces removed;
    const Change c = splice(from, to, added, length, &removed);
    if (m_cleanAt && *m_cleanAt > m_undo.size())
        m_cleanAt.reset();
    m_redo.clear();
    if (merge && m_mergeable && !m_undo.empty() && from == to &&
        m_undo.back().from + m_undo.back().addedLength == from && m_cleanAt != m_undo.size()) {
        Step& last = m_undo.back();
        for (const Piece& p : added) join(last.added, p);
        last.addedLength += length;
    } else {
        m_undo.push_back({from, std::move(removed), std::move(added), to - from, length});
    }
    m_mergeable = merge && from == to;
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
    return replay(m_undo, m_redo, false);
}

std::optional<TextBuffer::Change> TextBuffer::redo() {
    return replay(m_redo, m_undo, true);
}

// Takes the last step of one history and puts it on the other, made again (forward) or undone.
std::optional<TextBuffer::Change> TextBuffer::replay(std::vector<Step>& from, std::vector<Step>& to,
                                                     bool forward) {
    if (from.empty())
        return std::nullopt;
    Step s = std::move(from.back());
    from.pop_back();
    const Change c =
        forward ? splice(s.from, s.from + s.removedLength, s.added, s.addedLength, nullptr)
                : splice(s.from, s.from + s.addedLength, s.removed, s.removedLength, nullptr);
    to.push_back(std::move(s));
    m_mergeable = false;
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
    // Unedited (one piece of all the given bytes) and given these bytes: no need to decode.
    if (m_pieces.size() == 1 && m_pieces[0].source == Source::Original &&
        std::size_t(m_pieces[0].length) == m_original->size() &&
        stored == std::string_view(*m_original))
        return true;
    // Both sides are read with each CR LF, lone CR and lone LF as one LF.
    std::size_t j = 0;
    auto nextStored = [&]() -> int {
        if (j >= stored.size())
            return -1;
        const auto b = static_cast<unsigned char>(stored[j++]);
        if (b == '\r') {
            if (j < stored.size() && stored[j] == '\n')
                ++j;
            return kLf;
        }
        return m_codePage->at(b);
    };
    bool same = true, afterCr = false;
    forEachChunk(0, size(), [&](auto chunk) {
        for (std::size_t i = 0; same && i < chunk.size(); ++i) {
            char16_t c;
            if constexpr (std::is_same_v<decltype(chunk), std::string_view>)
                c = m_codePage->at(static_cast<unsigned char>(chunk[i]));
            else
                c = chunk[i];
            if (c == kLf && afterCr) {
                afterCr = false;
                continue;
            }
            afterCr = c == kCr;
            same = nextStored() == (afterCr ? kLf : c);
        }
    });
    return same && nextStored() < 0;
}

std::optional<std::string> TextBuffer::storedBytes(QChar* bad) const {
    // Each lone break grows by one: there are fewer of them than lines.
    std::string out(std::size_t(size() + lineCount()), '\0');
    BreakWriter<char, true> w{out.data()};
    bool held = true;
    forEachChunk(0, size(), [&](auto chunk) {
        if (!held)
            return;
        if constexpr (std::is_same_v<decltype(chunk), std::string_view>) {
            for (char b : chunk) w.put(b);
        } else {
            for (char16_t c : chunk) {
                const int code = m_codePage->byteOf(c);
                if (code < 0) {
                    if (bad)
                        *bad = QChar(c);
                    held = false;
                    return;
                }
                w.put(char(code));
            }
        }
    });
    if (!held)
        return std::nullopt;
    out.resize(std::size_t(w.d - out.data()));
    return out;
}

QString TextBuffer::storedText() const {
    QString out(size() + lineCount(), Qt::Uninitialized);
    BreakWriter<char16_t, true> w{reinterpret_cast<char16_t*>(out.data())};
    forEachUnit(0, size(), [&](char16_t c) { w.put(c); });
    out.resize(w.d - reinterpret_cast<const char16_t*>(out.constData()));
    return out;
}

}  // namespace ui
