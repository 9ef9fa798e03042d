// The review window remembers its size and place, the divider and which
// channels are hidden, as the Channels window does, under keys of its own
// (QSettings, organisation and application "Korvane", group "review"): the
// window last closed sets them for the next one opened. A saved place that
// fits no screen is ignored, the window centred and shrunk to fit with its
// frame.
#include "review/ReviewWindow.h"

#include "platform/WindowPlacement.h"
#include "review/OverviewStrip.h"

#include <QListWidget>
#include <QSettings>
#include <QSplitter>

namespace review {

namespace {

QSettings Settings()
{
    return QSettings(QStringLiteral("Korvane"), QStringLiteral("Korvane"));
}

const QString Group = QStringLiteral("review");  // the place's keys: platform::SaveWindowPlace
const QString SplitterKey = QStringLiteral("review/splitter");
const QString HiddenKey = QStringLiteral("review/hidden");

}  // namespace

void ReviewWindow::RestoreSettings()
{
    QSettings settings = Settings();
    platform::PlaceWindow(*this, settings, Group);
    controls_->splitter->restoreState(settings.value(SplitterKey).toByteArray());
    for (const QString& text : settings.value(HiddenKey).toStringList()) {
        bool ok = false;
        const int channel = text.toInt(&ok);
        if (ok && channel >= 0 && channel < chart::ChannelCount) {
            controls_->SetChannelShown(channel, false);
            overview_->SetChannelShown(channel, false);
        }
    }
}

void ReviewWindow::SaveHiddenChannels() const
{
    QStringList hidden;
    for (int c = 0; c < chart::ChannelCount; ++c)
        if (!controls_->ChannelShown(c))
            hidden << QString::number(c);
    Settings().setValue(HiddenKey, hidden);
}

void ReviewWindow::SaveGeometry() const
{
    QSettings settings = Settings();
    platform::SaveWindowPlace(*this, settings, Group);
    settings.setValue(SplitterKey, controls_->splitter->saveState());
}

}  // namespace review
