// The blocks of a recording, or of the parts of a split series in order, on
// one time line in seconds from the first stream's start: each block with its
// stream's clock and scan and its first word's place in that stream. Lost
// blocks and pauses move time on; a part that runs the stream of the part
// before on (its first /streams row) continues it without a jump.
#pragma once

#include "review/RecordingReader.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace review {

// Called every few hundred blocks with the blocks done and their total;
// returning false stops the export.
using Progress = std::function<bool(uint64_t done, uint64_t total)>;

// The scan and ranges a stream ran with: those recorded, or the board's
// power-on scan of all 16 channels (ranges unknown) when the configuration
// was not known.
device::StreamDescription EffectiveStream(const device::StreamDescription& recorded);

// How one stream's words become ticks on the time line.
struct StreamTiming {
    device::StreamDescription recorded;  // its /streams row
    device::StreamDescription stream;    // EffectiveStream of it
    double rateHz = 0;                   // recorded, or estimated from arrival times
    uint32_t channelsPerTick = 1;
    double startSeconds = 0;             // the time of its first tick
    size_t index = 0;                    // counted over the whole series, from 0

    double TimeOf(uint64_t tick) const { return startSeconds + double(tick) / rateHz; }
};

// A block as the time line places it.
struct PlacedBlock {
    size_t part = 0;
    uint64_t block = 0;  // its row in its part's /blocks
    const record::BlockRow* row = nullptr;
    uint64_t position = 0;   // its first word's place in its stream, lost blocks' words counted
    bool newStream = false;  // the first block of a stream (not a part running the stream on)
};

class BlockVisitor {
public:
    virtual ~BlockVisitor() = default;
    // Each block in order; false ends the walk (the visitor is done, or
    // failed and knows why).
    virtual bool Visit(const PlacedBlock& block, const StreamTiming& timing) = 0;
};

// Visits the blocks of `parts`, in order. False when a file cannot be read
// (`error`: the reason, after the file's path and ": " when there are several
// parts) or `progress` stopped it (`error` empty). `notes` gets warnings
// (a rate estimated, blocks no stream describes).
bool WalkBlocks(const std::vector<RecordingReader*>& parts, BlockVisitor& visitor, std::vector<std::string>& notes,
                std::string& error, const Progress& progress);

// "Cannot read <file>: <reason>" for an `error` of WalkBlocks or an export.
std::string ReadFailure(const std::vector<RecordingReader*>& parts, const std::string& error);

}  // namespace review
