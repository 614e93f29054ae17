// Word wrap of the Information box, shown twice in opposite senses: the button is down when
// the box does not wrap, the menu item is checked when it does.
#pragma once

class QAbstractButton;
class QAction;
namespace ui {
class DBMemo;
}

namespace text {

// Sets the box's word wrap and puts both controls in step with it.
void setWordWrap(ui::DBMemo& box, QAbstractButton& button, QAction& item, bool on);
// The button has already changed its state when its click arrives: down means no wrap.
void WordWrapButtonClick(ui::DBMemo& box, QAbstractButton& button, QAction& item);
// The checkable menu item has already flipped its check mark when it is triggered.
void Wordwrap1Click(ui::DBMemo& box, QAbstractButton& button, QAction& item);

}  // namespace text
