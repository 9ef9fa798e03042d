// The export of a recording, or of the parts of a split series as one, to
// CSV: which columns, the time of each row (ExportTimeline.h), and the rows
// streamed from the files' blocks to the output. ExportHdf5.h writes the
// same span as a recording.
#pragma once

#include "review/CsvOutput.h"
#include "review/ExportTimeline.h"
#include "record/RecordingReader.h"

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace review {

struct ExportOptions {
    double fromSeconds = -std::numeric_limits<double>::infinity();
    double toSeconds = std::numeric_limits<double>::infinity();
    std::array<bool, device::ChannelCount> channels = {true, true, true, true, true, true, true, true,
                                                       true, true, true, true, true, true, true, true};
};

// What a word of a channel becomes in a column: volts in one of the two
// ranges, or the code itself when the stream's ranges are not known.
enum class ColumnKind { Bipolar, Unipolar, Code };

struct CsvColumn {
    uint32_t channel = 0;
    ColumnKind kind = ColumnKind::Bipolar;
    std::string Name() const;
};

// One column per shown channel and kind that some stream has, in channel order.
std::vector<CsvColumn> ColumnsOf(const std::vector<record::StreamRow>& streams, const ExportOptions& options);

struct ExportResult {
    uint64_t rows = 0;    // CSV rows, or blocks copied to an HDF5 file
    uint64_t words = 0;   // words copied to an HDF5 file
    std::vector<std::string> notes;  // warnings for stderr (a rate estimated, ...)
};

// The files of a recording opened for an export: one file, or the parts of
// a split series in order.
struct ExportInput {
    std::vector<std::unique_ptr<record::RecordingReader>> parts;
    std::vector<record::RecordingReader*> Parts() const;
};

// Opens `files` in the order given. More than one must be parts of one
// series in rising order (a part missing between two is a gap on the time
// line). False with `error` ("Cannot read <file>: <reason>").
bool OpenInput(const std::vector<std::string>& files, ExportInput& input, std::string& error);

// The parts of the series `path` belongs to, found as the review finds them
// (record::OpenSeries): `path` alone when it is no part, or cannot be read
// (OpenInput then says why). `notes` gets a warning for each part missing.
std::vector<std::string> SeriesFiles(const std::string& path, std::vector<std::string>& notes);

// Why `output` may not be written: it is one of `files`, the files an
// export reads (the input and its series' other parts), by whatever path or
// hard link; "" when it is none. Replacing it would move the export over the
// recording it was read from.
std::string OutputIsInput(const std::string& output, const std::vector<std::string>& files,
                          const std::string& input);

// Writes the header and the rows of `parts` to `out`. False when a file
// cannot be read (`readError`), `progress` stopped it (`readError` empty)
// or a write failed (out.Failed()).
bool Export(const std::vector<record::RecordingReader*>& parts, const ExportOptions& options, CsvOutput& out,
            ExportResult& result, std::string& readError, const Progress& progress);
inline bool Export(record::RecordingReader& recording, const ExportOptions& options, CsvOutput& out,
                   ExportResult& result, std::string& readError, const Progress& progress)
{
    return Export(std::vector<record::RecordingReader*>{&recording}, options, out, result, readError, progress);
}

}  // namespace review
