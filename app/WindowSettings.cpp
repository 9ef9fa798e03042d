#include "app/WindowSettings.h"

#include "app/MainForm.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>

#include <algorithm>

namespace {

const QString FrameKey = QStringLiteral("window/frame");
const QString SizeKey = QStringLiteral("window/size");
const QString MaximizedKey = QStringLiteral("window/maximized");
const QString ColumnKey = QStringLiteral("window/columnWidth");

}  // namespace

void SaveWindowSettings(const TMainForm& form, QSettings& settings)
{
    // A maximised window keeps the place and size it goes back to.
    if (!form.isMaximized() && !form.isFullScreen()) {
        settings.setValue(FrameKey, form.frameGeometry());
        settings.setValue(SizeKey, form.size());
    }
    settings.setValue(MaximizedKey, form.isMaximized());
    settings.setValue(ColumnKey, form.ColumnWidth());
    settings.sync();
}

bool RestoreWindowSettings(TMainForm& form, QSettings& settings)
{
    const QRect frame = settings.value(FrameKey).toRect();
    const QSize size = settings.value(SizeKey).toSize();
    QList<QRect> areas;
    for (const QScreen* screen : QGuiApplication::screens())
        areas << screen->availableGeometry();
    if (!frame.isValid() || !size.isValid() || !FitsAScreen(frame, areas))
        return false;
    form.resize(size);
    // A window's position is its frame's top left corner.
    form.move(frame.topLeft());
    if (const int column = settings.value(ColumnKey).toInt(); column > 0)
        form.SetColumnWidth(std::min(column, size.width()));
    if (settings.value(MaximizedKey).toBool())
        form.setWindowState(form.windowState() | Qt::WindowMaximized);
    return true;
}

bool FitsAScreen(QRect frame, const QList<QRect>& availableAreas)
{
    return std::any_of(availableAreas.begin(), availableAreas.end(),
                       [&frame](const QRect& area) { return area.contains(frame); });
}
