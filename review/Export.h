// The export of a recording to CSV: which columns, the time of each row, and
// the rows streamed from the file's blocks to the output.
#pragma once

#include "review/CsvOutput.h"
#include "review/RecordingReader.h"

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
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

// The scan and ranges a stream ran with: those recorded, or the board's
// power-on scan of all 16 channels (ranges unknown) when the configuration
// was not known.
device::StreamDescription EffectiveStream(const device::StreamDescription& recorded);

// One column per shown channel and kind that some stream has, in channel order.
std::vector<CsvColumn> ColumnsOf(const std::vector<StreamRow>& streams, const ExportOptions& options);

struct ExportResult {
    uint64_t rows = 0;
    std::vector<std::string> notes;  // warnings for stderr (a rate estimated, ...)
};

// Called every few hundred blocks with the blocks done and their total;
// returning false stops the export.
using Progress = std::function<bool(uint64_t, uint64_t)>;

// Writes the header and the rows of `recording` to `out`. False when the
// recording cannot be read (`readError`), `progress` stopped it (`readError`
// empty) or a write failed (out.Failed()).
bool Export(RecordingReader& recording, const ExportOptions& options, CsvOutput& out, ExportResult& result,
            std::string& readError, const Progress& progress);

}  // namespace review
