// A button chosen by its Alt key is pressed there and then. Qt animates such a press and clicks
// the button 100 ms later, so keys typed right after the Alt key went to whatever had the focus
// before the command ran; pressed at once, they go where the command puts the focus.
#pragma once

class QCoreApplication;

namespace ui {

// For every button of every window of the application; calling it again changes nothing.
void pressButtonsAtOnceOnTheirKeys(QCoreApplication& application);

}  // namespace ui
