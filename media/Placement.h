// The placement rule of the attachment dialogs.
#pragma once

#include <QPoint>

class QWidget;

namespace media {

// Where a dialog of outer size dialogWidth x dialogHeight opens over a main window (outer
// bounds): its lower edge 20 pixels above the main window's, centred across it. Signed 16-bit
// arithmetic throughout, the halving truncated toward zero; nothing clamps to the screen.
QPoint placement(int mainLeft, int mainTop, int mainWidth, int mainHeight, int dialogWidth,
                 int dialogHeight);
// Moves dialog there (outer bounds of both).
void placeDialog(QWidget* mainWindow, QWidget* dialog);

}  // namespace media
