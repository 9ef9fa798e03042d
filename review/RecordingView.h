// A recording as the review draws it: one file, or every part of a split
// series, on one time line in seconds from its first sample (the time_s of
// korvane-export), with its streams, the gaps between them and the blocks
// lost. Columns of any stretch come from the overview (the file's own, or
// one built into the program's cache) so that drawing a whole day reads a
// few rows, not its samples. One thread at a time; BuildOverview may run on
// a worker while no other call does.
#pragma once

#include "device/Bucket.h"
#include "device/StreamLayout.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace review {

// A stretch continuous in time: one stream's blocks with none lost among
// them.
struct Segment {
    double startSeconds = 0;  // the time of its first tick
    double endSeconds = 0;    // the time after its last tick
    // Rate, scan and ranges; the board's power-on scan of 16 channels, with
    // the ranges unknown, when the stream's configuration was not known.
    device::StreamLayout layout;
    size_t stream = 0;  // its stream, counted over the whole series
};

// Time with no samples between two segments.
struct Gap {
    double fromSeconds = 0;
    double toSeconds = 0;
    uint64_t lostBlocks = 0;  // 0: a pause between two streams (End, then Go)
    uint32_t missingParts = 0;  // parts of a split recording missing from its folder here
};

// A pixel column of a channel, in volts (codes where a stream's ranges are
// not known).
struct Column {
    double low = 0;
    double high = 0;
    bool empty = true;
};

// Called now and then with the words done and their total; false stops.
using Progress = std::function<bool(uint64_t done, uint64_t total)>;

class RecordingView {
public:
    // Opens `path` read-only, also while another program writes it. A part
    // of a split series brings every part of its series in its folder. Null
    // with `error` saying why when it cannot.
    static std::unique_ptr<RecordingView> Open(const std::string& path, std::string& error);
    virtual ~RecordingView() = default;

    virtual const std::vector<std::string>& Files() const = 0;  // the parts, in order
    virtual const std::vector<Segment>& Segments() const = 0;
    virtual const std::vector<Gap>& Gaps() const = 0;
    virtual double EndSeconds() const = 0;  // the time after the last sample
    virtual uint64_t LostBlocks() const = 0;

    // Whether an overview is at hand (the file's, or the cache's). Without
    // one, Columns reads samples; BuildOverview builds one into the cache
    // ($XDG_CACHE_HOME/korvane, keyed by the files' identity), never into
    // the recording.
    virtual bool HasOverview() const = 0;
    virtual bool BuildOverview(const Progress& progress, std::string& error) = 0;

    // out[k]: the samples of `channel` with times in [from + k * width,
    // from + (k + 1) * width); empty where there are none.
    virtual void Columns(int channel, double fromSeconds, double secondsPerColumn, std::span<Column> out) = 0;
    // The samples of `channel` in [from, to) with their times, at most
    // `limit` of them (zoomed in past one sample a pixel).
    virtual void Samples(int channel, double fromSeconds, double toSeconds, size_t limit,
                         std::vector<double>& seconds, std::vector<double>& values) = 0;
    // Exact statistics of the samples in [from, to); none when they are
    // more than `limit` words to read.
    virtual std::optional<device::Statistics> StatisticsOver(int channel, double fromSeconds, double toSeconds,
                                                               uint64_t limit) = 0;
    // The value of the sample nearest `seconds`; none in a gap.
    virtual std::optional<double> ValueAt(int channel, double seconds) = 0;

    // A file still being written: takes in what was added since. True when
    // it grew.
    virtual bool Refresh() = 0;
    // The last part does not say it was closed cleanly (yet): a split
    // recording goes on in parts after the ones already closed.
    virtual bool StillWritten() const = 0;

    // Why the last call of the calls above could not read all it needed
    // ("cannot read /samples of <file>: <HDF5's reason>"; what it could not
    // read stays empty); empty when it could.
    virtual const std::string& LastError() const = 0;
    // What the time line left out or guessed, for the log: blocks no stream
    // describes, a rate estimated from arrival times, a part of the series
    // that could not be opened.
    virtual const std::vector<std::string>& Notes() const = 0;
};

}  // namespace review
