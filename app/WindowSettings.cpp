/*
 * Stores and restores the window's place through the platform helpers, and the divider's column
 * width beside it.
 */
#include "app/WindowSettings.h"

#include "app/MainForm.h"
#include "platform/WindowPlacement.h"

#include <QSettings>

#include <algorithm>

namespace {

// The place's keys are "window/frame", "window/size" and "window/maximized".
const QString Group = QStringLiteral("window");
const QString ColumnKey = QStringLiteral("window/columnWidth");

}  // namespace

void SaveWindowSettings(const TMainForm& form, QSettings& settings)
{
    platform::SaveWindowPlace(form, settings, Group);
    settings.setValue(ColumnKey, form.ColumnWidth());
    settings.sync();
}

bool RestoreWindowSettings(TMainForm& form, QSettings& settings)
{
    if (!platform::RestoreWindowPlace(form, settings, Group))
        return false;
    // A missing value reads as 0 and leaves the divider alone. The cap needs the restored width,
    // so the place comes first.
    if (const int column = settings.value(ColumnKey).toInt(); column > 0)
        form.SetColumnWidth(std::min(column, form.width()));
    return true;
}
