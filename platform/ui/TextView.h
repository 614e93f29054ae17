// An editable plain-text box over a TextBuffer: it lays out only the lines in view (and the few
// next to them a key needs), so that a text of many megabytes costs its buffer and a line table,
// not a layout of every line. Keys, mouse, input methods, clipboard, undo and the context menu
// behave as a plain-text edit box does; the vertical scroll bar counts lines, the horizontal one
// (without word wrap) the widest line seen.
#pragma once

#include <QAbstractScrollArea>
#include <QTextOption>

#include <memory>
#include <string>

#include "TextBuffer.h"

class QMenu;
class QMimeData;

namespace ui {

class TextView : public QAbstractScrollArea {
    Q_OBJECT
  public:
    using Pos = TextBuffer::Pos;

    explicit TextView(QWidget* parent = nullptr);
    ~TextView() override;

    // An edit made straight to the buffer is shown at the next event or query, with the cursor
    // kept in the text, but signals nothing and starts the layouts afresh; edits of the view's
    // own signal textChanged.
    TextBuffer& buffer() { return m_buffer; }
    const TextBuffer& buffer() const { return m_buffer; }

    // The whole text is replaced (no undo; cursor at the start, view at the top).
    void setPlainText(const QString& text);
    void setBytes(std::shared_ptr<const std::string> bytes, const plat::CodePage& codePage);
    QString toPlainText() const { return m_buffer.toPlainText(); }

    // Word wrap at the box's width, or none (the horizontal scroll bar then shows when needed).
    void setWordWrap(bool on);
    bool wordWrap() const { return m_wrap; }
    // How wrapped lines break: at word boundaries (or anywhere when a word is too long), or
    // anywhere.
    void setWordWrapMode(QTextOption::WrapMode mode);
    QTextOption::WrapMode wordWrapMode() const { return m_wrapMode; }

    void setReadOnly(bool on);
    bool isReadOnly() const { return m_readOnly; }
    void setTabChangesFocus(bool on) { m_tabChangesFocus = on; }
    bool tabChangesFocus() const { return m_tabChangesFocus; }

    // The cursor and the selection: the anchor is where the selection began, the position
    // where the cursor is; both are snapped to the text. Setting them scrolls the cursor into
    // view (select all leaves the view where it is).
    Pos position() const { return m_buffer.snap(m_position); }
    Pos anchor() const { return m_buffer.snap(m_anchor); }
    bool hasSelection() const { return anchor() != position(); }
    Pos selectionStart() const { return std::min(anchor(), position()); }
    Pos selectionEnd() const { return std::max(anchor(), position()); }
    QString selectedText() const;  // line breaks as LF
    void setCursorPosition(Pos position);
    void setSelection(Pos anchor, Pos position);
    void selectAll();
    void ensureCursorVisible();

    // The edits a user makes, each through insertFromMimeData or like typing.
    void insertPlainText(const QString& text);  // replaces the selection, as typing does
    void cut();
    void copy() const;
    void paste();
    void undo();
    void redo();
    void deleteSelection();

    // Lines as laid out now, for tests and for scrolling: the first line of the text at the top
    // of the view, and how many of its visual lines are above the view.
    qsizetype firstVisibleLine() const { return m_topLine; }
    // The number of visual lines a line of the text takes at the box's present width.
    int visualLineCount(qsizetype line) const;
    // The rectangle of the cursor in viewport coordinates.
    QRect cursorRect() const;
    // The same for any position of the text.
    QRect positionRect(Pos position) const;
    // The position nearest to a point of the viewport.
    Pos positionAt(QPoint point) const;

    // A standard context menu for this box (Undo, Redo, Cut, Copy, Paste, Delete, Select All).
    QMenu* createStandardContextMenu();
    // The same for a point of the viewport (plain text has nothing there to add).
    QMenu* createStandardContextMenu(const QPoint& position);

    // How many line layouts were made since the text was last set, and of how many characters
    // (tests check that a big text, or a very long line, is not laid out whole).
    qsizetype layoutsMade() const;
    qsizetype charactersLaidOut() const;

  signals:
    // After every change of the text, whoever made it.
    void textChanged();
    void cursorPositionChanged();
    void selectionChanged();

  protected:
    // Paste and drop insert the clipboard's or the drag's text here.
    virtual bool canInsertFromMimeData(const QMimeData* source) const;
    virtual void insertFromMimeData(const QMimeData* source);

    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void changeEvent(QEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* e) override;

  private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;  // the laid-out lines in view, the caret's blink, the drag
    TextBuffer m_buffer;
    Pos m_position = 0;
    Pos m_anchor = 0;
    qsizetype m_topLine = 0;
    bool m_wrap = true;
    QTextOption::WrapMode m_wrapMode = QTextOption::WrapAtWordBoundaryOrAnywhere;
    bool m_readOnly = false;
    bool m_tabChangesFocus = false;
};

}  // namespace ui
