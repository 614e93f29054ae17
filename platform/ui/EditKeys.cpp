// The keys that change a text control's text.
#include "EditKeys.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>

namespace ui {

bool keyChangesText(const QKeyEvent* e, bool multiLine, bool tabInserts) {
    if (e->matches(QKeySequence::Cut) || e->matches(QKeySequence::Paste) ||
        e->matches(QKeySequence::Delete) || e->matches(QKeySequence::Backspace) ||
        e->matches(QKeySequence::Undo) || e->matches(QKeySequence::Redo) ||
        e->matches(QKeySequence::DeleteStartOfWord) || e->matches(QKeySequence::DeleteEndOfWord) ||
        e->matches(QKeySequence::DeleteEndOfLine) || e->matches(QKeySequence::DeleteCompleteLine))
        return true;
    // Keys on the keypad carry an extra flag; left in, it would make Shift+Insert there fail the
    // exact comparison with Shift below.
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    switch (e->key()) {
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
            return true;
        case Qt::Key_Insert:
            return mods == Qt::ShiftModifier;  // paste
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return multiLine;
        case Qt::Key_Tab:
            return tabInserts && mods == Qt::NoModifier;
        default:
            break;
    }
    // Control and Meta combinations are commands, yet may still carry a text, so they are refused
    // before the text is looked at.
    if (mods & (Qt::ControlModifier | Qt::MetaModifier))
        return false;
    const QString text = e->text();
    if (text.isEmpty())
        return false;
    // One unprintable character refuses the whole text, which keeps Escape (0x1B) from counting as
    // typing.
    for (QChar c : text)
        if (!c.isPrint())
            return false;
    return true;
}

bool inputMethodChangesText(const QInputMethodEvent* e) {
    // Preedit text counts before it is committed; a replacement length above zero removes
    // characters even with nothing to commit.
    return !e->commitString().isEmpty() || !e->preeditString().isEmpty() ||
           e->replacementLength() > 0;
}

}  // namespace ui
