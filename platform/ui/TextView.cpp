// A skeleton: every event goes to the scroll area as it stands.
#include "TextView.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>

namespace ui {

struct TextView::Impl {};

TextView::TextView(QWidget* parent) : QAbstractScrollArea(parent), m_impl(std::make_unique<Impl>()) {}
TextView::~TextView() = default;

void TextView::setPlainText(const QString& text) {
    m_buffer.setText(text);
    m_position = m_anchor = 0;
    emit textChanged();
}
void TextView::setBytes(std::shared_ptr<const std::string> bytes, const plat::CodePage& codePage) {
    m_buffer.setBytes(std::move(bytes), codePage);
    m_position = m_anchor = 0;
    emit textChanged();
}
void TextView::setWordWrap(bool on) {
    m_wrap = on;
}
void TextView::setWordWrapMode(QTextOption::WrapMode mode) {
    m_wrapMode = mode;
}
void TextView::setReadOnly(bool on) {
    m_readOnly = on;
}
QString TextView::selectedText() const {
    return m_buffer.plainText(selectionStart(), selectionEnd());
}
void TextView::setCursorPosition(Pos position) {
    m_position = m_anchor = m_buffer.snap(position);
}
void TextView::setSelection(Pos anchor, Pos position) {
    m_anchor = m_buffer.snap(anchor);
    m_position = m_buffer.snap(position);
}
void TextView::selectAll() {
    setSelection(0, m_buffer.size());
}
void TextView::ensureCursorVisible() {}
void TextView::insertPlainText(const QString& text) {
    const auto c = m_buffer.replace(selectionStart(), selectionEnd(), text);
    m_position = m_anchor = c.from + c.added;
    emit textChanged();
}
void TextView::cut() {
    copy();
    deleteSelection();
}
void TextView::copy() const {
    if (hasSelection())
        QApplication::clipboard()->setText(selectedText());
}
void TextView::paste() {
    insertFromMimeData(QApplication::clipboard()->mimeData());
}
void TextView::undo() {
    if (auto c = m_buffer.undo()) {
        m_position = m_anchor = c->cursor;
        emit textChanged();
    }
}
void TextView::redo() {
    if (auto c = m_buffer.redo()) {
        m_position = m_anchor = c->cursor;
        emit textChanged();
    }
}
void TextView::deleteSelection() {
    if (hasSelection())
        insertPlainText(QString());
}
int TextView::visualLineCount(qsizetype) const {
    return 1;
}
QRect TextView::cursorRect() const {
    return {};
}
TextView::Pos TextView::positionAt(QPoint) const {
    return 0;
}
QMenu* TextView::createStandardContextMenu() {
    return new QMenu(this);
}
bool TextView::canInsertFromMimeData(const QMimeData* source) const {
    return source && source->hasText();
}
void TextView::insertFromMimeData(const QMimeData* source) {
    if (canInsertFromMimeData(source))
        insertPlainText(source->text());
}
bool TextView::event(QEvent* e) {
    return QAbstractScrollArea::event(e);
}
void TextView::paintEvent(QPaintEvent* e) {
    QAbstractScrollArea::paintEvent(e);
}
void TextView::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
}
void TextView::keyPressEvent(QKeyEvent* e) {
    QAbstractScrollArea::keyPressEvent(e);
}
void TextView::inputMethodEvent(QInputMethodEvent* e) {
    QAbstractScrollArea::inputMethodEvent(e);
}
QVariant TextView::inputMethodQuery(Qt::InputMethodQuery query) const {
    return QAbstractScrollArea::inputMethodQuery(query);
}
void TextView::mousePressEvent(QMouseEvent* e) {
    QAbstractScrollArea::mousePressEvent(e);
}
void TextView::mouseMoveEvent(QMouseEvent* e) {
    QAbstractScrollArea::mouseMoveEvent(e);
}
void TextView::mouseReleaseEvent(QMouseEvent* e) {
    QAbstractScrollArea::mouseReleaseEvent(e);
}
void TextView::mouseDoubleClickEvent(QMouseEvent* e) {
    QAbstractScrollArea::mouseDoubleClickEvent(e);
}
void TextView::wheelEvent(QWheelEvent* e) {
    QAbstractScrollArea::wheelEvent(e);
}
void TextView::focusInEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusInEvent(e);
}
void TextView::focusOutEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusOutEvent(e);
}
void TextView::changeEvent(QEvent* e) {
    QAbstractScrollArea::changeEvent(e);
}
void TextView::contextMenuEvent(QContextMenuEvent* e) {
    QAbstractScrollArea::contextMenuEvent(e);
}
void TextView::dragEnterEvent(QDragEnterEvent* e) {
    QAbstractScrollArea::dragEnterEvent(e);
}
void TextView::dragMoveEvent(QDragMoveEvent* e) {
    QAbstractScrollArea::dragMoveEvent(e);
}
void TextView::dropEvent(QDropEvent* e) {
    QAbstractScrollArea::dropEvent(e);
}
void TextView::scrollContentsBy(int dx, int dy) {
    QAbstractScrollArea::scrollContentsBy(dx, dy);
}

}  // namespace ui
