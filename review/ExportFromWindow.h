// Export of a stretch of a recording from the review window: asks for the
// output file (CSV or HDF5, by the chosen filter), exports on a worker
// thread behind a progress dialog that can cancel, and tells the outcome in
// a message box. A cancelled or failed export leaves no file behind.
#pragma once

#include <array>
#include <string>
#include <vector>

class QWidget;

namespace review {

// `files`: the recording, or every part of a split series in order (one
// time line). [fromSeconds, toSeconds) on that time line, as
// RecordingView's. `shown`: the channels to write to a CSV file (an HDF5
// export keeps the whole blocks, every channel). Returns when the export
// has ended, was cancelled or the dialog was closed; true when a file was
// written.
bool ExportFromWindow(QWidget* parent, const std::vector<std::string>& files, double fromSeconds,
                      double toSeconds, const std::array<bool, 16>& shown);

}  // namespace review
