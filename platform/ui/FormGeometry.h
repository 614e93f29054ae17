// The outer bounds of a window (frame, caption and menu bar included) as Left/Top/Width/Height.
//
// Qt places a window by its client area; the frame around it is the window manager's and is only
// known once the window is on the screen. Before that, setFrameBounds remembers the requested
// outer bounds, gives the window a client area from an estimate of the frame (the style's
// caption height and frame width), and applies the request exactly when the window is first
// exposed and its real frame is known. Until then the frame functions report the request.
// For a child widget, frame and geometry are the same thing.
//
// The bounds a window has in normal state are kept while it is maximized or minimized, so they
// can be stored and given back; a window manager reports a maximized size before it reports the
// maximized state, so a place or size counts as the normal one only once it has held for a
// moment with the window still normal.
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

// The outer bounds of the window in normal state: its bounds now when it is normal, else the
// last normal bounds it had (those it was shown over when it has never been normal).
QRect normalFrameBounds(QWidget* w);

// Shows the window over its bounds and then in the state (normal, maximized or minimized). A
// window that is not yet on the screen is shown normal first and takes the state once the
// window manager has it, so that restoring it gives its bounds back.
void showInState(QWidget* w, int state);  // 0 normal, 1 minimized, 2 maximized

// Centres the window's frame on the screen it is on (the primary one before it is shown); done
// again with the real frame when the window is first exposed, so every opening lands alike.
void centreOnScreen(QWidget* w);

// The frame around the client area of a top-level window: the real one once the window has been
// exposed, else the estimate.
QMargins frameMargins(QWidget* w);
QMargins estimatedFrameMargins(QWidget* w);

}  // namespace ui
