// The Channels window remembers its size and place, the divider, the span,
// the value range and which channels are hidden (QSettings, organisation and
// application "Korvane", group "channels"). It opens as the panel's window
// does: a saved place that fits no screen is ignored, the window centred and
// shrunk to fit with its frame.
#include "channels/ChannelsWindow.h"

#include "platform/WindowPlacement.h"

#include <QListWidget>
#include <QSettings>
#include <QSplitter>

namespace channels {

using chart::ValueRange;

namespace {

QSettings Settings()
{
    return QSettings(QStringLiteral("Korvane"), QStringLiteral("Korvane"));
}

const QString Group = QStringLiteral("channels");  // the place's keys: platform::SaveWindowPlace
const QString OldGeometryKey = QStringLiteral("channels/geometry");  // earlier versions' place: no longer read
const QString SplitterKey = QStringLiteral("channels/splitter");
const QString SpanKey = QStringLiteral("channels/span");
const QString RangeKey = QStringLiteral("channels/range");
const QString LowKey = QStringLiteral("channels/low");
const QString HighKey = QStringLiteral("channels/high");
const QString HiddenKey = QStringLiteral("channels/hidden");

}  // namespace

void ChannelsWindow::RestoreSettings()
{
    QSettings settings = Settings();
    platform::PlaceWindow(*this, settings, Group);
    controls_->splitter->restoreState(settings.value(SplitterKey).toByteArray());
    bool ok = false;
    if (const double span = settings.value(SpanKey).toDouble(&ok);
        ok && span >= ChannelChart::MinimumSpanSeconds && span <= ChannelChart::MaximumSpanSeconds) {
        chosenSpan_ = span;
        chart_->SetSpanSeconds(span);
        ShowSpan(span);
    }
    const double low = settings.value(LowKey).toDouble(&ok);
    const bool lowOk = ok;
    const double high = settings.value(HighKey).toDouble(&ok);
    const bool highOk = ok;
    const int range = settings.value(RangeKey, int(ValueRange::Auto)).toInt();
    controls_->Choose(range >= int(ValueRange::Auto) && range <= int(ValueRange::Typed) ? ValueRange(range)
                                                                                       : ValueRange::Auto,
                      lowOk && highOk ? low : 0, lowOk && highOk ? high : 0);
    const QStringList hidden = settings.value(HiddenKey).toStringList();
    for (const QString& text : hidden) {
        const int channel = text.toInt(&ok);
        if (ok && channel >= 0 && channel < ChannelCount)
            controls_->SetChannelShown(channel, false);
    }
}

void ChannelsWindow::SaveChoices() const
{
    QSettings settings = Settings();
    settings.setValue(SpanKey, chosenSpan_);
    settings.setValue(RangeKey, int(controls_->ChosenRange()));
    settings.setValue(LowKey, controls_->ChosenLow());
    settings.setValue(HighKey, controls_->ChosenHigh());
    QStringList hidden;
    for (int c = 0; c < ChannelCount; ++c)
        if (!controls_->ChannelShown(c))
            hidden << QString::number(c);
    settings.setValue(HiddenKey, hidden);
}

void ChannelsWindow::SaveGeometry() const
{
    QSettings settings = Settings();
    platform::SaveWindowPlace(*this, settings, Group);
    settings.remove(OldGeometryKey);
    settings.setValue(SplitterKey, controls_->splitter->saveState());
}

}  // namespace channels
