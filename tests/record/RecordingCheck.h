// Reading a recording back, and checking it word for word against what the
// simulated board synthesises.
#pragma once

#include "record/RecordingFile.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace recording_check {

struct StreamRow {
    uint64_t firstBlock = 0;
    double rateHz = 0;
    std::array<uint8_t, 21> config{};
    std::array<uint8_t, 16> ranges{};
    uint8_t configKnown = 1;  // layout 1 has no such member: known
    std::array<char, 64> calibration{};
    uint64_t stream = 0;  // the recording's stream number (layout 3)

    std::string Calibration() const { return std::string(calibration.data(), strnlen(calibration.data(), 64)); }
};

// A recording's tables and attributes (not its samples, which may not fit
// in memory). Opened read-only; with `swmr`, as a reader while it is written.
struct Recording {
    std::string error;  // why it could not be read ("" when it could)
    uint64_t sampleCount = 0;
    std::vector<int> sampleFilters;  // /samples' HDF5 filters in order (H5Z_FILTER_SHUFFLE, ...)
    std::vector<record::BlockRow> blocks;
    std::vector<StreamRow> streams;
    std::map<std::string, std::string> textAttributes;
    std::map<std::string, uint32_t> numberAttributes;
};
Recording Read(const std::string& path, bool swmr = false);

// The words [first, first + count) of /samples.
std::vector<uint16_t> ReadSamples(const std::string& path, uint64_t first, uint64_t count, bool swmr = false);

// Checks the overview of `path` against its /samples: the group's
// attributes, and at every level one row for each whole run of the level's
// words, each row their minimum and maximum at each position. A file read
// while it is written (`swmr`) may lag behind its samples, never run ahead:
// the levels' lengths are read first, then /samples. The first difference,
// or "" when there is none. `baseRows`, when given, gets the rows of level 0.
std::string OverviewMismatch(const std::string& path, bool swmr = false, uint64_t* baseRows = nullptr);

struct Verdict {
    std::string mismatch;  // the first difference found ("" when none)
    uint64_t blocks = 0;   // blocks compared
    uint64_t words = 0;    // words compared
};

// Compares every word of every block in `path` with what the simulated board
// (this process's libveldox.so) delivers for the stream that the block's
// /streams row describes, calibrated as the file's "calibration" attribute
// says. A block's position in its stream is its first_sample counted from
// the stream's first block, plus lost_before blocks of its own size for each
// loss since; `firstStreamPosition` is where the first stream's first block
// starts (not 0 when the recording began while the stream ran). With `swmr`,
// only the blocks whose samples a reader sees are compared. Leaves the
// simulated board reset.
Verdict CompareWithBoard(const std::string& path, uint64_t firstStreamPosition = 0, bool swmr = false);

}  // namespace recording_check
