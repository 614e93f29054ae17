// The placement rule of the attachment dialogs.
#include "Placement.h"

#include <cstdint>

#include "platform/ui/FormGeometry.h"

namespace media {
namespace {

// Works out a dialog's position over the main window in sums that wrap to signed 16 bits, so 40000
// becomes -25536. placeDialog feeds it the outer frame bounds and moves the dialog, keeping its
// size.
int wrap16(int v) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(v & 0xFFFF));
}

}  // namespace

QPoint placement(int mainLeft, int mainTop, int mainWidth, int mainHeight, int dialogWidth,
                 int dialogHeight) {
    // Top 100, height 400 and dialog height 232 give 100 + 400 - 232 - 20 = 248.
    const int top =
        wrap16(wrap16(wrap16(wrap16(mainTop) + wrap16(mainHeight)) - wrap16(dialogHeight)) - 20);
    // Widths 600 and 398 give 101; 395 and 398 give -1, not -2.
    const int half = wrap16(wrap16(mainWidth) - wrap16(dialogWidth)) / 2;  // truncates toward zero
    const int left = wrap16(wrap16(mainLeft) + half);
    return {left, top};
}

void placeDialog(QWidget* mainWindow, QWidget* dialog) {
    if (!mainWindow || !dialog)
        return;
    const QPoint at =
        placement(ui::frameLeft(mainWindow), ui::frameTop(mainWindow), ui::frameWidth(mainWindow),
                  ui::frameHeight(mainWindow), ui::frameWidth(dialog), ui::frameHeight(dialog));
    ui::setFrameBounds(dialog, at.x(), at.y(), ui::frameWidth(dialog), ui::frameHeight(dialog));
}

}  // namespace media
