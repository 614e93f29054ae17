// The data-aware memo.
#include <QContextMenuEvent>
#include <QCryptographicHash>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QScopeGuard>
#include <QTextBlock>
#include <QTextDocument>

#include "DataControls.h"
#include "EditKeys.h"

namespace ui {
namespace {

// Qt takes time that grows with the square of a word's length to break it to the box at word
// boundaries: a 1 MB line without a blank (a pasted key, an encoded file) froze the window for
// minutes. A text holding a word longer than this is broken anywhere instead.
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

bool isLineBreak(QChar c) {
    return c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

// Steps over one line break of stored text at i (CR LF, or a lone CR or LF): false if none.
bool skipLineBreak(const QString& stored, qsizetype& i) {
    if (i >= stored.size() || !isLineBreak(stored.at(i)))
        return false;
    if (stored.at(i) == QLatin1Char('\r') && i + 1 < stored.size() &&
        stored.at(i + 1) == QLatin1Char('\n'))
        ++i;
    ++i;
    return true;
}

}  // namespace

DBMemo::DBMemo(QWidget* parent) : QPlainTextEdit(parent) {
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setTabChangesFocus(true);  // Tab moves on to the next control, as in the other boxes
    setWordWrap(true);
    connect(this, &QPlainTextEdit::textChanged, this, [this] { userEdited(); });
}

void DBMemo::bind(data::DataSource* source, const QString& fieldName) {
    bindTo(source, fieldName);
    m_dirty = false;
    recordChanged();
}

void DBMemo::setWordWrap(bool on) {
    setLineWrapMode(on ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

void DBMemo::breakLinesFor(const QString& text, bool added) {
    const bool anywhere =
        holdsAVeryLongWord(text) || (added && wordWrapMode() == QTextOption::WrapAnywhere);
    const QTextOption::WrapMode mode =
        anywhere ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere;
    if (wordWrapMode() != mode)
        setWordWrapMode(mode);
}

bool DBMemo::WordWrap() const {
    return lineWrapMode() != QPlainTextEdit::NoWrap;
}

// The document holds one block a line; a block's text holds U+2028 where Shift+Enter broke the
// line within it (and, unlike toPlainText(), keeps no-break spaces). These walk the blocks
// instead of taking the whole text at once: a large text is held by the document alone.
// CR LF, and a lone CR or LF, each are one line break of the document, as setPlainText makes
// them.
bool DBMemo::shows(const QString& stored) const {
    qsizetype i = 0;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
        if (b != document()->begin() && !skipLineBreak(stored, i))
            return false;
        const QString line = b.text();
        for (QChar c : line) {
            if (c == QChar::LineSeparator) {
                if (!skipLineBreak(stored, i))
                    return false;
            } else if (i < stored.size() && stored.at(i) == c && !isLineBreak(c)) {
                ++i;
            } else {
                return false;
            }
        }
    }
    return i == stored.size();
}

// Every line break is stored as CR LF.
QString DBMemo::storedText() const {
    const QTextDocument* doc = document();
    QString out;
    out.reserve(doc->characterCount() + doc->blockCount());
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        if (b != doc->begin())
            out += QLatin1String("\r\n");
        const QString line = b.text();
        for (QChar c : line) {
            if (c == QChar::LineSeparator)
                out += QLatin1String("\r\n");
            else
                out += c;
        }
    }
    return out;
}

// A digest of the text as shown, line breaks of both kinds alike, for telling whether an edit
// left it as it was.
QByteArray DBMemo::shownDigest() const {
    QCryptographicHash h(QCryptographicHash::Sha256);
    const QChar lineBreak(QLatin1Char('\n'));
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
        if (b != document()->begin())
            h.addData(QByteArrayView(reinterpret_cast<const char*>(&lineBreak), sizeof(QChar)));
        QString line = b.text();
        line.replace(QChar::LineSeparator, lineBreak);
        h.addData(QByteArrayView(reinterpret_cast<const char*>(line.constData()),
                                 line.size() * qsizetype(sizeof(QChar))));
    }
    return h.result();
}

void DBMemo::recordChanged() {
    data::Field* f = field();
    if (!f) {
        m_dirty = false;
        showText(QString());
        return;
    }
    if (m_dirty && editing())
        return;
    m_dirty = false;
    if (!f->isBlob()) {
        showText(f->Text());
        return;
    }
    // The very bytes shown last, in a document left as it was: nothing to decode or compare.
    std::shared_ptr<const std::string> bytes = f->blobData();
    if (bytes == m_shownBytes.lock() && !document()->isModified())
        return;
    showText(f->Text());
    m_shownBytes = bytes;
}

// The text given to setPlainText goes into the document as it stands: its CR LF, CR and LF are
// the document's line breaks, so no converted copy is made first.
void DBMemo::showText(const QString& stored) {
    m_shownBytes.reset();
    if (!shows(stored)) {
        m_showing = true;
        breakLinesFor(stored, false);
        setPlainText(stored);
        m_showing = false;
    }
    document()->setModified(false);
    m_shownDigest = shownDigest();
}

// A text that was not changed is not written back, so its bytes (lone LFs, say) stay as they
// are; a changed one is stored with CR LF line ends throughout. A document Qt's undo brought
// back to where it was shown is unmodified; one edited back by hand is told by its digest.
void DBMemo::updateData() {
    if (!m_dirty)
        return;
    m_dirty = false;
    data::Field* f = field();
    if (!f || !editing() || !document()->isModified())
        return;
    QByteArray digest = shownDigest();
    if (digest == m_shownDigest)
        return;
    f->setText(storedText());
    document()->setModified(false);
    m_shownDigest = std::move(digest);
}

// Keys, input methods, paste and drop begin the edit before they change the text; whatever else
// the user does to it (the context menu's Cut, Delete, Undo; moving text by dragging) is caught
// here, after the change, and undone when the table refuses. A change the program itself makes
// while the table is browsing is left alone.
void DBMemo::userEdited() {
    if (m_showing)
        return;
    if (editing()) {
        m_dirty = true;
        return;
    }
    if (m_inEvent == 0 && !m_menu)
        return;
    m_dirty = true;
    if (!beginEdit()) {
        m_dirty = false;
        data::Field* f = field();
        showText(f ? f->Text() : QString());
    }
}

bool DBMemo::event(QEvent* e) {
    ++m_inEvent;
    const auto leave = qScopeGuard([this] { --m_inEvent; });
    return QPlainTextEdit::event(e);
}

// The menu opens as a popup and its actions run after this returns, while it still exists.
void DBMemo::contextMenuEvent(QContextMenuEvent* e) {
    QMenu* menu = createStandardContextMenu(e->pos());
    if (!menu)
        return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    m_menu = menu;
    menu->popup(e->globalPos());
}

bool DBMemo::viewportEvent(QEvent* e) {
    ++m_inEvent;
    const auto leave = qScopeGuard([this] { --m_inEvent; });
    return QPlainTextEdit::viewportEvent(e);
}

void DBMemo::keyPressEvent(QKeyEvent* e) {
    if (keyChangesText(e, true, !tabChangesFocus())) {
        if (!beginEdit()) {
            e->accept();
            return;
        }
    } else if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier && m_dirty) {
        m_dirty = false;
        recordChanged();
        e->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(e);
}

void DBMemo::inputMethodEvent(QInputMethodEvent* e) {
    if (inputMethodChangesText(e) && !beginEdit()) {
        e->accept();
        return;
    }
    QPlainTextEdit::inputMethodEvent(e);
}

// Paste and drop both come here.
void DBMemo::insertFromMimeData(const QMimeData* source) {
    if (!source || !source->hasText() || isReadOnly() || !beginEdit())
        return;
    const QString text = source->text();
    breakLinesFor(text, true);
    // Inserted as typing inserts it, not through a fragment: Qt would first build a second
    // document of the whole text.
    insertPlainText(text);
    ensureCursorVisible();
}

void DBMemo::cutToClipboard() {
    if (!textCursor().hasSelection() || !beginEdit())
        return;
    cut();
}

void DBMemo::pasteFromClipboard() {
    if (!beginEdit())
        return;
    paste();
}

}  // namespace ui
