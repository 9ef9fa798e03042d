// A recording split into parts: OUT_0001.h5, OUT_0002.h5, ... each a whole
// recording file of its own, written one after the other by the same writer
// thread. Here: the parts' names, the check of the target before the first
// part, when a block begins a new part, and the series' identity.
#pragma once

#include "record/TargetFile.h"

#include <cstdint>
#include <optional>
#include <string>

namespace record {

// When a part ends; zero for both means one file, not split.
struct SplitEvery {
    int64_t nanoseconds = 0;  // a part's blocks arrive within this time of its first block's
    // A part's file on the disk, compressed or not, stays under this size,
    // counted from above; a part holds at least one block, so that a block
    // too large for a part of its own has one larger than this
    // (record/README.md, "Split recordings").
    uint64_t bytes = 0;

    bool Splits() const { return nanoseconds > 0 || bytes > 0; }
};

// The smallest SIZE a part may have: room for the panel's blocks and the
// file's own structures. korvane-record's largest blocks (--block-bytes up
// to 1 MiB) need more uncompressed: above 917,504 bytes each makes a part of
// its own larger than this.
constexpr uint64_t MinimumPartBytes = uint64_t(1) << 20;
// The shortest DURATION of a part.
constexpr int64_t MinimumPartNanoseconds = 1'000'000'000;

// "10min", "2s", "500ms", "1.5h" as a duration, or "1GiB", "700MB", "64MiB"
// as a size; nothing when `text` is neither (then `problem` says why).
std::optional<SplitEvery> ParseSplitEvery(const std::string& text, std::string& problem);

// The name of part `number` of the series recorded to `path`: the counter of
// four digits or more goes before ".h5" (run.h5 -> run_0001.h5, run ->
// run_0001), so that the parts sort in order up to the 9,999th.
std::string PartPath(const std::string& path, uint64_t number);

// Whether a series may begin at `path`: the first part's target as
// CheckTarget sees it, a name with room for the part's suffix (NameTooLong,
// checked at the widest counter a series of up to 99,999,999 parts takes),
// and, unless `existing` is Replace, no file already named as one of its
// parts (run_0001.h5, run_0002.h5, ... in the folder): a later part would
// run into it.
TargetCheck CheckSeries(const std::string& path, Existing existing);

// A new series' identity: 32 hexadecimal digits from the system's random
// source, shared by every part's root attribute series_id.
std::string NewSeriesId();

}  // namespace record
