// The export of a span to a new recording file in the recorder's layout
// (record/README.md), written with record::RecordingFile.
#pragma once

#include "record/TargetFile.h"
#include "review/Export.h"

#include <string>
#include <vector>

namespace review {

// Writes the blocks of `parts` that hold samples in [from, to) of the time
// line (whole blocks: the first and last may reach outside it), their
// /blocks rows (number, lost_before and the arrival times as recorded) and
// a /streams row for each stream they belong to; the root attributes of the
// first part but series_id and series_part (the copy is one file). Every
// channel is kept: `options.channels` does not apply.
//
// The file is written under a temporary name in the folder of `path` and
// put there only when complete (record::TargetFile's rules, `existing` as
// the user allowed). False, and no file left, when a part cannot be read
// ("Cannot read <file>: <reason>"), the target is refused or a write fails
// ("Cannot create/write <path>: <reason>"), the span holds no block, or
// `progress` stopped it (`error` empty).
bool ExportHdf5(const std::vector<record::RecordingReader*>& parts, const ExportOptions& options, const std::string& path,
                record::Existing existing, ExportResult& result, std::string& error, const Progress& progress);

}  // namespace review
