// Which keys and input-method events change the text of a text control: those must begin an
// edit of the bound field before the control handles them.
#pragma once

class QInputMethodEvent;
class QKeyEvent;

namespace ui {

// Whether a key, handled by a text control, would change its text. multiLine: Enter makes a new
// line; tabInserts: Tab types a tab.
bool keyChangesText(const QKeyEvent* e, bool multiLine, bool tabInserts);
bool inputMethodChangesText(const QInputMethodEvent* e);

}  // namespace ui
