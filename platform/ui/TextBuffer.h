// A plain text being edited, held as pieces of its buffers instead of one copy: the text it was
// given (code-page bytes shared with whoever gave them, never copied), the code-page bytes added
// since, and the few added characters that no byte of the code page holds. A 10 MB text shown
// from a record costs the line table and nothing else; an edit adds only what was typed or
// pasted, and undoing it drops nothing, since a piece only ever points into a buffer that is
// never changed, only added to.
//
// Positions count UTF-16 code units, as QString does. Line breaks stay as they were given (CR LF,
// a lone CR or a lone LF, each one break); text put in by an edit has every break as CR LF. No
// position lies between the CR and the LF of one break: snap() moves one there to the break's
// start.
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/CodePage.h"

namespace ui {

class TextBuffer {
  public:
    using Pos = qsizetype;

    // What an edit (or its undoing) did, for a view to mend what it laid out: the code units
    // [from, from + removed) were replaced by [from, from + added), and the lines
    // [firstLine, firstLine + linesRemoved) of the text before by
    // [firstLine, firstLine + linesAdded) of the text after. Lines past those only moved.
    struct Change {
        Pos from = 0;
        Pos removed = 0;
        Pos added = 0;
        qsizetype firstLine = 0;
        qsizetype linesRemoved = 0;
        qsizetype linesAdded = 0;
        // Where the cursor goes after an undo or redo: the end of what the step put back.
        Pos cursor = 0;
    };

    explicit TextBuffer(const plat::CodePage& codePage = plat::CodePage::cp1252());

    const plat::CodePage& codePage() const { return *m_codePage; }

    // The whole text is replaced, with the undo history and the modified flag cleared. The bytes
    // are code-page text in this buffer's code page, held, not copied.
    void setBytes(std::shared_ptr<const std::string> bytes);
    void setBytes(std::shared_ptr<const std::string> bytes, const plat::CodePage& codePage);
    void setText(const QString& text);
    // The bytes the text was last set from (never null).
    const std::shared_ptr<const std::string>& original() const { return m_original; }

    Pos size() const;
    bool isEmpty() const { return size() == 0; }
    QChar at(Pos pos) const;
    // The code units [from, to) as held, line breaks as they stand.
    QString text(Pos from, Pos to) const;
    // The same with every line break as one LF, as the clipboard takes it.
    QString plainText(Pos from, Pos to) const;
    QString toPlainText() const { return plainText(0, size()); }

    // Lines: the text between breaks; there is always at least one (an empty text has one empty
    // line, and a text ending in a break has an empty last line).
    qsizetype lineCount() const;
    Pos lineStart(qsizetype line) const;
    // Where the line's text ends, before its break.
    Pos lineEnd(qsizetype line) const;
    qsizetype lineOf(Pos pos) const;
    QString lineText(qsizetype line) const;
    // The length of the longest line, in code units.
    Pos longestLine() const;
    // A position inside a CR LF moves to that break's start; others stay, clamped to the text.
    Pos snap(Pos pos) const;

    // Replaces [from, to) (both snapped) with text, any of whose CR LF, CR, LF and Unicode line
    // and paragraph separators becomes CR LF.
    // A step of the undo history, or part of the last one when merge is set and the last step
    // was a merging insert that ended at from (typing one character after another).
    Change replace(Pos from, Pos to, const QString& text, bool merge = false);
    // The next edit begins a new undo step even when it would merge (the cursor moved, say).
    void breakMerge();

    bool canUndo() const;
    bool canRedo() const;
    std::optional<Change> undo();
    std::optional<Change> redo();

    // Modified since the text was set or setModified(false); undoing back to that point makes it
    // unmodified again, as redoing away from it makes it modified.
    bool isModified() const;
    void setModified(bool modified);

    // Whether the text is stored as these code-page bytes, taking CR LF, a lone CR and a lone LF
    // as the same break: compares without decoding either side as a whole.
    bool shows(std::string_view stored) const;
    // The text as the field stores it: code-page bytes, every line break CR LF. Nothing when a
    // character has no byte in the code page; *bad is then set to the first such character.
    std::optional<std::string> storedBytes(QChar* bad = nullptr) const;
    // The same as a QString (CR LF line breaks), for a text that storedBytes cannot hold.
    QString storedText() const;

    // Bumped by every change of the text.
    std::uint64_t revision() const { return m_revision; }

  private:
    // Where a piece's units are: the original bytes, the added code-page bytes, or the added
    // characters that no byte holds.
    enum class Source : std::uint8_t { Original, Bytes, Wide };
    struct Piece {
        Source source;
        std::size_t start;
        Pos length;
    };
    using Pieces = std::vector<Piece>;
    // An undo step: at from, the pieces removed were replaced by the pieces added.
    struct Step {
        Pos from;
        Pieces removed;
        Pieces added;
        Pos removedLength;
        Pos addedLength;
    };

    void restart();
    void started();
    Pieces append(QStringView text, bool crLf);
    Change splice(Pos from, Pos to, const Pieces& pieces, Pos length, Pieces* removed);
    std::optional<Change> replay(std::vector<Step>& from, std::vector<Step>& to, bool forward);
    static void join(Pieces& into, const Piece& piece);
    void replacePieces(Pos from, Pos to, const Pieces& pieces, Pieces* removed);
    void mendLines(Pos from, Pos to, Pos length);
    template <class F>
    void forEachStart(Pos lo, Pos hi, F&& f) const;
    std::size_t pieceAt(Pos pos) const;
    Pos pieceStart(std::size_t piece) const { return piece ? m_ends[piece - 1] : 0; }
    Pos lineLength(qsizetype line) const { return lineEnd(line) - lineStart(line); }
    Pos longestOf(qsizetype first, qsizetype count) const;
    template <class F>
    void forEachChunk(Pos from, Pos to, F&& f) const;
    template <class F>
    void forEachUnit(Pos from, Pos to, F&& f) const;

    const plat::CodePage* m_codePage;
    std::shared_ptr<const std::string> m_original;
    std::string m_bytes;    // added code-page bytes, only ever appended to
    std::u16string m_wide;  // added characters the code page cannot hold, the same
    Pieces m_pieces;
    std::vector<Pos> m_ends;  // where each piece ends in the text
    // Each line's start shifted left by one, its low bit set when the break before it is CR LF:
    // a line's end and length then need no look at the text.
    std::vector<Pos> m_lines;
    mutable Pos m_longest = 0;
    mutable bool m_longestKnown = false;
    std::vector<Step> m_undo;
    std::vector<Step> m_redo;
    std::optional<std::size_t> m_cleanAt;  // m_undo's size when last unmodified
    bool m_mergeable = false;
    std::uint64_t m_revision = 0;
};

}  // namespace ui
