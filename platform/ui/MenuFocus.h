// A one-line box keeps its selection while the menu bar has the keyboard focus (Alt, or a menu
// opened by its Alt key), as it does for a menu opened with the mouse: the Edit menu's commands
// then act on the selection the user made, however the menu was reached.
#pragma once

class QCoreApplication;

namespace ui {

// For every one-line box of every window; calling it again changes nothing.
void keepSelectionsWhileTheMenuBarHasTheFocus(QCoreApplication& application);

}  // namespace ui
