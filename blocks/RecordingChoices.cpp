/*
 * Turns the remembered recording choices into the recorder's types and carries them to and from
 * QSettings under three fixed keys. The limit stays text throughout and is parsed only in Split,
 * so text that does not parse can still be saved and loaded.
 */
#include "blocks/RecordingChoices.h"

#include <QSettings>

namespace {

const QString CompressKey = QStringLiteral("recording/compress");
const QString SplitKey = QStringLiteral("recording/split");
const QString SplitEveryKey = QStringLiteral("recording/splitEvery");

}  // namespace

record::Compression RecordingChoices::Compression() const
{
    return compress ? record::FileCompression : record::Compression::None;
}

std::optional<record::SplitEvery> RecordingChoices::Split(std::string& problem) const
{
    // With splitting off the text is not parsed, so a bad limit left in the settings does not stop
    // an unsplit recording.
    if (!split)
        return record::SplitEvery{};
    // The same parser, and so the same syntax and limits, as korvane-record's.
    return record::ParseSplitEvery(splitEvery.trimmed().toStdString(), problem);
}

RecordingChoices LoadRecordingChoices(const QSettings& settings)
{
    RecordingChoices choices;
    choices.compress = settings.value(CompressKey, choices.compress).toBool();
    choices.split = settings.value(SplitKey, choices.split).toBool();
    // Missing or blank text leaves the default "10min" in place.
    const QString splitEvery = settings.value(SplitEveryKey).toString().trimmed();
    if (!splitEvery.isEmpty())
        choices.splitEvery = splitEvery;
    return choices;
}

void SaveRecordingChoices(const RecordingChoices& choices, QSettings& settings)
{
    settings.setValue(CompressKey, choices.compress);
    settings.setValue(SplitKey, choices.split);
    settings.setValue(SplitEveryKey, choices.splitEvery.trimmed());
}
