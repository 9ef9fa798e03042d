// The blocks of a recording, or of the parts of a split series in order, on
// the one time line (TimeLine.h) that the review's view draws: each block
// with its stream's clock and scan and its first word's place in that
// stream, handed to an export.
#pragma once

#include "record/RecordingReader.h"
#include "review/TimeLine.h"

#include <cstdint>
#include <string>
#include <vector>

namespace review {

using StreamTiming = StreamTime;

class BlockVisitor {
public:
    virtual ~BlockVisitor() = default;
    // Each block in order; false ends the walk (the visitor is done, or
    // failed and knows why).
    virtual bool Visit(const PlacedBlock& block, const StreamTiming& timing) = 0;
};

// Visits the blocks of `parts`, in order. False when a file cannot be read
// or is damaged (`error`: the reason, naming the file), or `progress`
// stopped it (`error` empty). `notes` gets warnings (a rate estimated,
// blocks no stream describes, a part missing); `timeLine`, when given, is
// the time line walked, for its gaps.
bool WalkBlocks(const std::vector<record::RecordingReader*>& parts, BlockVisitor& visitor,
                std::vector<std::string>& notes, std::string& error, const Progress& progress,
                TimeLine* timeLine = nullptr);

// "Cannot read <file>: <reason>" for an `error` of WalkBlocks or an export.
std::string ReadFailure(const std::vector<record::RecordingReader*>& parts, const std::string& error);

}  // namespace review
