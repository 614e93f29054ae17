// The data-aware edit box.
#include <QKeyEvent>

#include "DataControls.h"
#include "EditKeys.h"

namespace ui {

DBEdit::DBEdit(QWidget* parent) : QLineEdit(parent) {
    connect(this, &QLineEdit::textEdited, this, [this] { userEdited(); });
}

void DBEdit::bind(data::DataSource* source, const QString& fieldName) {
    bindTo(source, fieldName);
    m_dirty = false;
    recordChanged();
}

// Pending typing survives notices that come while the table is still editing (another field
// changed, or this box's own first keystroke put the table into Edit); leaving editing state
// (Post, Cancel, another record) shows the field again.
void DBEdit::recordChanged() {
    data::Field* f = field();
    if (!f) {
        m_dirty = false;
        if (maxLength() != 32767)
            setMaxLength(32767);  // setting it clears the selection, so only when it changes
        showText(QString());
        return;
    }
    if (m_dirty && editing())
        return;
    m_dirty = false;
    const int limit = f->isBlob() || f->Size() <= 0 ? 32767 : f->Size();
    if (maxLength() != limit)
        setMaxLength(limit);
    showText(f->Text());
}

// An unchanged text keeps the cursor and selection. A new text puts the cursor at its end when
// the box has no focus (so typing after a click on the box goes on from there), else where it
// was, as far as the new text reaches.
void DBEdit::showText(const QString& value) {
    if (text() == value) {
        setModified(false);
        return;
    }
    const int cursor = cursorPosition();
    m_showing = true;
    setText(value);
    m_showing = false;
    setModified(false);
    setCursorPosition(hasFocus() ? qMin(cursor, static_cast<int>(value.size()))
                                 : static_cast<int>(value.size()));
}

void DBEdit::updateData() {
    if (!m_dirty)
        return;
    data::Field* f = field();
    if (f && editing())
        f->setText(text());
    m_dirty = false;
}

void DBEdit::userEdited() {
    if (m_showing)
        return;
    m_dirty = true;
    if (editing())
        return;
    // A change that came past keyPressEvent (context menu, drop).
    if (!beginEdit()) {
        m_dirty = false;
        recordChanged();
    }
}

// Entering editing state reads the record again: when another program stored a new value
// meanwhile, the box shows that one instead, and a change the user meant for the value shown
// before (a Delete over a selection, a paste at the cursor) is not made to it.
bool DBEdit::beginEditOfShownText() {
    const QString shown = text();
    return beginEdit() && text() == shown;
}

void DBEdit::keyPressEvent(QKeyEvent* e) {
    if (keyChangesText(e, false, false)) {
        if (!beginEditOfShownText()) {
            e->accept();
            return;
        }
    } else if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier && m_dirty) {
        // Escape drops the typing and shows the field again.
        m_dirty = false;
        recordChanged();
        selectAll();
        e->accept();
        return;
    }
    QLineEdit::keyPressEvent(e);
}

void DBEdit::inputMethodEvent(QInputMethodEvent* e) {
    if (inputMethodChangesText(e) && !beginEditOfShownText()) {
        e->accept();
        return;
    }
    QLineEdit::inputMethodEvent(e);
}

}  // namespace ui
