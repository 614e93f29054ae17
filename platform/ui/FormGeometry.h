// The outer bounds of a window (frame, caption and menu bar included) as Left/Top/Width/Height.
//
// Qt places a window by its client area; the frame around it is the window manager's and is only
// known once the window is on the screen. Before that, setFrameBounds remembers the requested
// outer bounds, gives the window a client area from an estimate of the frame (the style's
// caption height and frame width), and applies the request exactly when the window is first
// exposed and its real frame is known. Until then the frame functions report the request.
// For a child widget, frame and geometry are the same thing.
#pragma once

#include <QMargins>
#include <QRect>

class QWidget;

namespace ui {

int frameLeft(QWidget* w);
int frameTop(QWidget* w);
int frameWidth(QWidget* w);
int frameHeight(QWidget* w);
QRect frameBounds(QWidget* w);

void setFrameBounds(QWidget* w, int left, int top, int width, int height);

// The frame around the client area of a top-level window: the real one once the window has been
// exposed, else the estimate.
QMargins frameMargins(QWidget* w);
QMargins estimatedFrameMargins(QWidget* w);

}  // namespace ui
