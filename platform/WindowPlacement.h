// Where a window opens: its whole frame on a screen's available area. A
// place saved from an earlier run is taken back only when its frame fits a
// screen; otherwise the window is centred on its screen and shrunk to fit
// with its frame. The panel's window, the Channels window and the review
// window all open this way.
#pragma once

#include <QList>
#include <QMargins>
#include <QRect>
#include <QSize>
#include <QString>

class QSettings;
class QWidget;

namespace platform {

// The client geometry for a window of `wanted` client size with `frame`
// around it on `available`.
QRect PlacedGeometry(QSize wanted, QRect available, QMargins frame);

// Places `window` on its screen before it is first shown. The frame is not
// known until the window manager has decorated the window; a title bar's
// usual size stands in for it.
void PlaceOnScreen(QWidget& window);

// Right after the first show (called before it, from the first show on),
// while the window manager puts its frame around the window: once that
// frame is known and the whole of it does not fit the screen's available
// area, the window is placed again with it. It watches for a few seconds
// only, never moving a window the user moved later.
void KeepFrameOnScreen(QWidget& window);

// Whether `frame` lies wholly inside one of the screens' available areas.
bool FitsAScreen(QRect frame, const QList<QRect>& availableAreas);

// The window's place under `group`: its frame ("<group>/frame"), size
// ("<group>/size") and whether it is maximised ("<group>/maximized"); a
// maximised window keeps the place it goes back to.
void SaveWindowPlace(const QWidget& window, QSettings& settings, const QString& group);
// Before the first show: the place saved under `group`. False, and nothing
// changed, when none was saved or its frame no longer fits any screen.
bool RestoreWindowPlace(QWidget& window, QSettings& settings, const QString& group);
// Before the first show: the place saved under `group` when it fits a
// screen, else PlaceOnScreen; then KeepFrameOnScreen from the first show on.
void PlaceWindow(QWidget& window, QSettings& settings, const QString& group);

}  // namespace platform
