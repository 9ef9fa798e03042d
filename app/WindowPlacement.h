// Where the main window opens: its whole frame on the screen's available
// area, centred, shrunk to fit when the screen is smaller than the window.
#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;

// The client geometry for a window of `wanted` client size with `frame`
// around it on `available`.
QRect PlacedGeometry(QSize wanted, QRect available, QMargins frame);

// Places `window` on its screen before it is first shown. The frame is not
// known until the window manager has decorated the window; a title bar's
// usual size stands in for it.
void PlaceOnScreen(QWidget& window);

// Right after the first show, while the window manager puts its frame
// around the window: once that frame is known and the whole of it does not
// fit the screen's available area, the window is placed again with it. It
// watches for a few seconds only, never moving a window the user moved later.
void KeepFrameOnScreen(QWidget& window);
