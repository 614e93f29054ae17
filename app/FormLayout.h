// The main window's layout rule on resize: which controls move and stretch with the window's
// outer width W and height H.
#pragma once

#include <QRect>
#include <QString>

#include <map>

namespace app {

using Places = std::map<QString, QRect>;  // control name -> place in its parent's client area

// The smallest outer size the window keeps.
constexpr int kMinWidth = 500;
constexpr int kMinHeight = 413;

// The places of the main window's controls as designed, in 96-dpi pixels of the client area.
const Places& designedPlaces();

// Steps 3 to 16 of the rule for outer size W x H (W >= kMinWidth, H >= kMinHeight), on the
// controls' places as they stand.
void layOutMainWindow(int W, int H, Places& places);

// Signed 16-bit division truncated toward zero, as the rule computes the key-box width.
int divide16(int a, int b);

}  // namespace app
