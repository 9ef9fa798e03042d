/*
 * Fits a window and its frame into a screen's available area. PlacedGeometry is pure arithmetic on
 * client size and margins; PlaceOnScreen feeds it the live window and applies the result.
 */
#include "app/WindowPlacement.h"

#include <QScreen>
#include <QWidget>

#include <algorithm>

QRect PlacedGeometry(QSize wanted, QRect available, QMargins frame)
{
    const QSize room = available.size().shrunkBy(frame);
    // At least 1 x 1 remains even when the frame alone fills the area.
    const QSize size = wanted.boundedTo(room).expandedTo(QSize(1, 1));
    QRect framed(QPoint(0, 0), size.grownBy(frame));
    framed.moveCenter(available.center());
    // A frame larger than the area would start outside it once centred; this keeps its top left
    // corner visible.
    framed.moveLeft(std::max(framed.left(), available.left()));
    framed.moveTop(std::max(framed.top(), available.top()));
    return framed.marginsRemoved(frame);
}

void PlaceOnScreen(QWidget& window)
{
    QScreen* screen = window.screen();
    if (!screen)
        return;
    QMargins frame(window.geometry().left() - window.frameGeometry().left(),
                   window.geometry().top() - window.frameGeometry().top(),
                   window.frameGeometry().right() - window.geometry().right(),
                   window.frameGeometry().bottom() - window.geometry().bottom());
    // Frame and client geometry are equal until the window is decorated.
    if (frame.isNull())
        frame = QMargins(4, 32, 4, 4);
    const QRect placed = PlacedGeometry(window.size(), screen->availableGeometry(), frame);
    window.resize(placed.size());
    // move() places the frame's top left corner.
    window.move(placed.topLeft() - QPoint(frame.left(), frame.top()));
}
