// The data-aware memo.
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QScopeGuard>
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

// CR LF, and a lone CR or LF, each become one line break of the widget.
QString DBMemo::toDisplay(const QString& stored) {
    QString out;
    out.reserve(stored.size());
    for (qsizetype i = 0; i < stored.size(); ++i) {
        const QChar c = stored.at(i);
        if (c == QLatin1Char('\r')) {
            if (i + 1 < stored.size() && stored.at(i + 1) == QLatin1Char('\n'))
                ++i;
            out += QLatin1Char('\n');
        } else {
            out += c;
        }
    }
    return out;
}

// The document's raw text separates paragraphs with U+2029 and holds U+2028 for Shift+Enter;
// both are stored as CR LF. (The raw text, unlike toPlainText(), keeps no-break spaces.)
QString DBMemo::fromDisplay(const QString& rawText) {
    QString out;
    out.reserve(rawText.size() + rawText.size() / 16);
    for (QChar c : rawText) {
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator || c == QLatin1Char('\n'))
            out += QStringLiteral("\r\n");
        else
            out += c;
    }
    return out;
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
    showText(f->Text());
}

void DBMemo::showText(const QString& stored) {
    const QString display = toDisplay(stored);
    QString current = document()->toRawText();
    current.replace(QChar::ParagraphSeparator, QLatin1Char('\n'))
        .replace(QChar::LineSeparator, QLatin1Char('\n'));
    if (current != display) {
        m_showing = true;
        breakLinesFor(display, false);
        setPlainText(display);
        m_showing = false;
    }
    m_shownRaw = document()->toRawText();
}

// A text that was not changed is not written back, so its bytes (lone LFs, say) stay as they
// are; a changed one is stored with CR LF line ends throughout.
void DBMemo::updateData() {
    if (!m_dirty)
        return;
    m_dirty = false;
    data::Field* f = field();
    if (!f || !editing())
        return;
    const QString raw = document()->toRawText();
    if (raw == m_shownRaw)
        return;
    f->setText(fromDisplay(raw));
    m_shownRaw = raw;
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
        m_showing = true;
        setPlainText(f ? toDisplay(f->Text()) : QString());
        m_showing = false;
        m_shownRaw = document()->toRawText();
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
    if (!source || !source->hasText() || !beginEdit())
        return;
    breakLinesFor(source->text(), true);
    QPlainTextEdit::insertFromMimeData(source);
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
