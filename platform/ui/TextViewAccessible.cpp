// The accessible text of a text view. Offsets are the buffer's positions (UTF-16 code units).
#include "TextViewAccessible.h"

#include <algorithm>

#include "TextView.h"

namespace ui {

// Answers assistive technology by asking the view on each call, so no text, cursor or selection is
// cached here. Offsets pass to and from the view unchanged apart from the narrowing to the int of
// Qt's interfaces, while points and rectangles are converted between viewport and screen. The
// edits all go through replaceText.
TextViewAccessible::TextViewAccessible(TextView* view)
    : QAccessibleWidget(view, QAccessible::EditableText) {}

// Returns null for an object of another class, which lets Qt go on to the next installed factory.
QAccessibleInterface* TextViewAccessible::create(const QString& className, QObject* object) {
    Q_UNUSED(className);
    auto* view = qobject_cast<TextView*>(object);
    return view ? new TextViewAccessible(view) : nullptr;
}

TextView* TextViewAccessible::view() const {
    return static_cast<TextView*>(widget());
}

QAccessible::State TextViewAccessible::state() const {
    QAccessible::State s = QAccessibleWidget::state();
    s.multiLine = true;
    s.editable = !view()->isReadOnly();
    s.readOnly = view()->isReadOnly();
    s.selectableText = true;
    return s;
}

QString TextViewAccessible::text(QAccessible::Text t) const {
    if (t == QAccessible::Value)
        return view()->toPlainText();
    return QAccessibleWidget::text(t);
}

// The cast to the exact base matters: each of the several bases has its own address, and a void
// pointer to the wrong one would be unusable for the caller.
void* TextViewAccessible::interface_cast(QAccessible::InterfaceType t) {
    if (t == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    if (t == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
}

void TextViewAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = 0;
    if (selectionIndex == 0 && view()->hasSelection()) {
        *startOffset = int(view()->selectionStart());
        *endOffset = int(view()->selectionEnd());
    }
}

int TextViewAccessible::selectionCount() const {
    return view()->hasSelection() ? 1 : 0;
}

void TextViewAccessible::addSelection(int startOffset, int endOffset) {
    setSelection(0, startOffset, endOffset);
}

// The view has a single selection, numbered 0; setting the cursor where it already is drops the
// selection and leaves the text alone.
void TextViewAccessible::removeSelection(int selectionIndex) {
    if (selectionIndex == 0)
        view()->setCursorPosition(view()->position());
}

void TextViewAccessible::setSelection(int selectionIndex, int startOffset, int endOffset) {
    if (selectionIndex == 0)
        view()->setSelection(startOffset, endOffset);
}

int TextViewAccessible::cursorPosition() const {
    return int(view()->position());
}

void TextViewAccessible::setCursorPosition(int position) {
    view()->setCursorPosition(position);
}

// The end is clamped to no less than the start, so reversed offsets give an empty string: in a
// text of 10, (8, 20) reads 8 to 10 and (6, 2) nothing.
QString TextViewAccessible::text(int startOffset, int endOffset) const {
    const TextBuffer& b = view()->buffer();
    const auto from = std::clamp<TextBuffer::Pos>(startOffset, 0, b.size());
    const auto to = std::clamp<TextBuffer::Pos>(endOffset, from, b.size());
    return b.text(from, to);
}

int TextViewAccessible::characterCount() const {
    return int(view()->buffer().size());
}

QRect TextViewAccessible::characterRect(int offset) const {
    const QRect here = view()->positionRect(offset);
    const QRect next = view()->positionRect(offset + 1);
    QRect r = here;
    // The width comes from the next cursor place: lefts of 40 and 48 give 40 to 47. When the next
    // place is on another line, the cursor's own rectangle stands.
    if (next.top() == here.top() && next.left() > here.left())
        r.setRight(next.left() - 1);
    return QRect(view()->viewport()->mapToGlobal(r.topLeft()), r.size());
}

int TextViewAccessible::offsetAtPoint(const QPoint& point) const {
    return int(view()->positionAt(view()->viewport()->mapFromGlobal(point)));
}

void TextViewAccessible::scrollToSubstring(int startIndex, int endIndex) {
    const TextView::Pos position = view()->position();
    const TextView::Pos anchor = view()->anchor();
    view()->setSelection(endIndex, startIndex);
    view()->ensureCursorVisible();
    view()->setSelection(anchor, position);
}

QString TextViewAccessible::attributes(int offset, int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = offset;
    return {};
}

void TextViewAccessible::deleteText(int startOffset, int endOffset) {
    replaceText(startOffset, endOffset, QString());
}

void TextViewAccessible::insertText(int offset, const QString& text) {
    replaceText(offset, offset, text);
}

// The range is selected first because insertPlainText replaces the selection; equal offsets only
// insert, and an empty text only deletes. The user's earlier selection is not put back.
void TextViewAccessible::replaceText(int startOffset, int endOffset, const QString& text) {
    if (view()->isReadOnly())
        return;
    view()->setSelection(startOffset, endOffset);
    view()->insertPlainText(text);
}

}  // namespace ui
