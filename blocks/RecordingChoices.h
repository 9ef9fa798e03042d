// What "Record to file" offers beside the file: compressed samples and a
// recording split into parts. Remembered from one recording to the next
// (QSettings, organisation and application "Korvane", group "recording").
#pragma once

#include "record/Compression.h"
#include "record/Series.h"

#include <QString>

#include <optional>
#include <string>

class QSettings;

struct RecordingChoices {
    bool compress = false;
    bool split = false;
    // The parts' limit as typed, in korvane-record's --split-every syntax
    // ("10min", "1GiB"); kept while `split` is off, so that ticking it again
    // brings the last limit back.
    QString splitEvery = QStringLiteral("10min");

    record::Compression Compression() const;
    // Not split when `split` is off; nothing when the limit does not parse
    // or is out of bounds (then `problem` says why, as korvane-record does).
    std::optional<record::SplitEvery> Split(std::string& problem) const;
};

// The choices last saved; a value that cannot be read keeps its default.
RecordingChoices LoadRecordingChoices(const QSettings& settings);
void SaveRecordingChoices(const RecordingChoices& choices, QSettings& settings);
