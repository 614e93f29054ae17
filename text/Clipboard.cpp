#include "Clipboard.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "platform/data/Table.h"
#include "platform/ui/DataControls.h"

namespace text {

namespace {

template <typename Box>
void plainText(Box& box, ClipboardCommand command) {
    switch (command) {
        case ClipboardCommand::Cut:
            box.cut();
            break;
        case ClipboardCommand::Copy:
            box.copy();
            break;
        case ClipboardCommand::Paste:
            box.paste();
            break;
    }
}

void picture(ui::DBImage& box, ClipboardCommand command) {
    switch (command) {
        case ClipboardCommand::Cut:
            box.CutToClipboard();
            break;
        case ClipboardCommand::Copy:
            box.CopyToClipboard();
            break;
        case ClipboardCommand::Paste:
            box.PasteFromClipboard();
            break;
    }
}

// The box begins the edit itself, so that a cut or paste meant for a text another program has
// changed meanwhile is not made to the new one.
void memo(ui::DBMemo& box, ClipboardCommand command) {
    switch (command) {
        case ClipboardCommand::Cut:
            box.cutToClipboard();
            break;
        case ClipboardCommand::Copy:
            box.copy();
            break;
        case ClipboardCommand::Paste:
            box.pasteFromClipboard();
            break;
    }
}

// Entering editing state shows the record again, which may drop the box's selection: the
// command acts on the selection the user made, so it is put back. When another program stored
// a new value meanwhile, the box shows that one and the command is not made to it.
bool beginEdit(ui::DBEdit& box, data::DataSource& source) {
    const QString text = box.text();
    const int start = box.selectionStart(), length = box.selectionLength();
    const int cursor = box.cursorPosition();
    if (!source.Edit() || box.text() != text)
        return false;
    if (length > 0)
        box.setSelection(cursor == start ? start + length : start,
                         cursor == start ? -length : length);
    else
        box.setCursorPosition(cursor);
    return true;
}

void edit(ui::DBEdit& box, data::DataSource& source, ClipboardCommand command) {
    if (command != ClipboardCommand::Copy && !beginEdit(box, source))
        return;
    plainText(box, command);
}

void send(QWidget* box, data::DataSource& source, ClipboardCommand command) {
    if (auto* p = qobject_cast<ui::DBImage*>(box))
        picture(*p, command);
    else if (auto* m = qobject_cast<ui::DBMemo*>(box))
        memo(*m, command);
    else if (auto* e = qobject_cast<ui::DBEdit*>(box))
        edit(*e, source, command);
    else if (auto* l = qobject_cast<QLineEdit*>(box))
        plainText(*l, command);
    else if (auto* t = qobject_cast<QPlainTextEdit*>(box))
        plainText(*t, command);
    else if (auto* r = qobject_cast<QTextEdit*>(box))
        plainText(*r, command);
    // Lists and buttons have nothing to cut, copy or paste.
}

}  // namespace

// Every child is looked at: at most one holds the focus.
void sendToFocusedBox(QWidget& container, data::DataSource& source, ClipboardCommand command) {
    const QList<QWidget*> children =
        container.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* child : children)
        if (child->hasFocus())
            send(child, source, command);
}

}  // namespace text
