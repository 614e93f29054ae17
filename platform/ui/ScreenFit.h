// Keeps a window's outer bounds reachable: bounds stored for a screen that has since gone, or
// grown past every screen, are brought onto the screen nearest to where they were.
#pragma once

#include <QList>
#include <QRect>

namespace ui {

// The bounds unchanged when they lie wholly inside one of the areas (the screens' available
// areas); otherwise shrunk to fit the area nearest to them (the one they overlap most, or the
// closest when they overlap none) and moved the least distance that puts them inside it. With
// no areas the bounds stay as they are.
QRect fitOntoScreens(const QRect& outer, const QList<QRect>& areas);

// The same over the available areas of the screens the desktop has now.
QRect fitOntoScreens(const QRect& outer);

}  // namespace ui
