/*
 * Computes and applies window positions so that the frame, not just the client area, fits a
 * screen. PlaceWindow tries the saved place, falls back to PlaceOnScreen, and in both cases leaves
 * a FrameWatch on the window. The watch measures the real frame once it exists and runs
 * PlacedGeometry again if the window sticks out.
 */
#include "platform/WindowPlacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace platform {

namespace {

// Gives null margins while the window has no frame, which the callers take as not known yet.
// QRect's right() and bottom() are inclusive on both rectangles, so the differences need no
// correction.
QMargins FrameMargins(const QWidget& window)
{
    const QRect inner = window.geometry();
    const QRect outer = window.frameGeometry();
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}

// Checks the frame at each move or resize of the window (the window manager
// moves the window into its frame), for a few seconds from its first show,
// until the frame is known.
class FrameWatch : public QObject {
public:
    // The window is the parent, so the watch cannot outlive the reference it holds.
    explicit FrameWatch(QWidget& window) : QObject(&window), window_(window)
    {
        window.installEventFilter(this);
        // A window already visible may get no further Show event to start the watch.
        if (window.isVisible())
            Start();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Show && !started_)
            Start();
        else if (started_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
            Check();
        // The filter only observes; returning true would keep the event from the window.
        return false;
    }

private:
    void Start()
    {
        started_ = true;
        QTimer::singleShot(3000, this, [this] { deleteLater(); });
        // Some platforms know the frame as soon as the window is shown.
        Check();
    }

    void Check()
    {
        const QMargins frame = FrameMargins(window_);
        QScreen* screen = window_.screen();
        if (frame.isNull() || !screen || done_)
            return;
        // Set before the resize and move below, whose events come back through eventFilter;
        // deleteLater takes effect only later, in the event loop.
        done_ = true;
        deleteLater();
        const QRect available = screen->availableGeometry();
        if (window_.isMaximized() || window_.isFullScreen() || available.contains(window_.frameGeometry()))
            return;
        const QRect placed = PlacedGeometry(window_.size(), available, frame);
        window_.resize(placed.size());
        window_.move(placed.topLeft() - QPoint(frame.left(), frame.top()));
    }

    QWidget& window_;
    bool started_ = false;
    bool done_ = false;
};

}  // namespace

// With wanted 1200x800, available 1000x700 at (0,0) and margins 4, 32, 4, 4, the room is 992x664.
// The framed rectangle is then 1000x700 at (0,0), and the result is 992x664 at (4,32).
QRect PlacedGeometry(QSize wanted, QRect available, QMargins frame)
{
    const QSize room = available.size().shrunkBy(frame);
    // An area smaller than the frame would leave no room or a negative one, so at least 1x1 is
    // kept.
    const QSize size = wanted.boundedTo(room).expandedTo(QSize(1, 1));
    QRect framed(QPoint(0, 0), size.grownBy(frame));
    framed.moveCenter(available.center());
    // When the frame is larger than the area, centring would push its left or top edge outside;
    // these two lines keep the top left corner visible and let the right and bottom overflow.
    framed.moveLeft(std::max(framed.left(), available.left()));
    framed.moveTop(std::max(framed.top(), available.top()));
    return framed.marginsRemoved(frame);
}

void PlaceOnScreen(QWidget& window)
{
    QScreen* screen = window.screen();
    if (!screen)
        return;
    QMargins frame = FrameMargins(window);
    if (frame.isNull())
        frame = QMargins(4, 32, 4, 4);
    const QRect placed = PlacedGeometry(window.size(), screen->availableGeometry(), frame);
    window.resize(placed.size());
    // move() places the frame's top left corner.
    window.move(placed.topLeft() - QPoint(frame.left(), frame.top()));
}

void KeepFrameOnScreen(QWidget& window) { new FrameWatch(window); }

// One area must hold the whole frame, so a window spanning two screens does not fit, and neither
// does anything when the list is empty.
bool FitsAScreen(QRect frame, const QList<QRect>& availableAreas)
{
    return std::any_of(availableAreas.begin(), availableAreas.end(),
                       [&frame](const QRect& area) { return area.contains(frame); });
}

void SaveWindowPlace(const QWidget& window, QSettings& settings, const QString& group)
{
    // A maximised window keeps the place and size it goes back to.
    if (!window.isMaximized() && !window.isFullScreen()) {
        // Nothing is written here for a window that is maximised at its first save, so
        // RestoreWindowPlace later finds no valid frame and does not restore the maximised state
        // either.
        settings.setValue(group + QStringLiteral("/frame"), window.frameGeometry());
        settings.setValue(group + QStringLiteral("/size"), window.size());
    }
    settings.setValue(group + QStringLiteral("/maximized"), window.isMaximized());
}

bool RestoreWindowPlace(QWidget& window, QSettings& settings, const QString& group)
{
    const QRect frame = settings.value(group + QStringLiteral("/frame")).toRect();
    const QSize size = settings.value(group + QStringLiteral("/size")).toSize();
    QList<QRect> areas;
    for (const QScreen* screen : QGuiApplication::screens())
        areas << screen->availableGeometry();
    if (!frame.isValid() || !size.isValid() || !FitsAScreen(frame, areas))
        return false;
    // The normal size and position are set before maximising, so that the window has them to go
    // back to.
    window.resize(size);
    // A window's position is its frame's top left corner.
    window.move(frame.topLeft());
    if (settings.value(group + QStringLiteral("/maximized")).toBool())
        window.setWindowState(window.windowState() | Qt::WindowMaximized);
    return true;
}

void PlaceWindow(QWidget& window, QSettings& settings, const QString& group)
{
    if (!RestoreWindowPlace(window, settings, group))
        PlaceOnScreen(window);
    KeepFrameOnScreen(window);
}

}  // namespace platform
