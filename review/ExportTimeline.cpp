/*
 * Walks the blocks of several parts in order and hands each one to a visitor, with a time line
 * working out its place. The time line calls a sink for each block; the sink first reports
 * progress, then passes the block on, and false from either ends the walk. A failure leaves its
 * reason in `error`, which ReadFailure turns into a sentence for the user.
 */
#include "review/ExportTimeline.h"


namespace review {

namespace {

constexpr uint64_t ProgressEvery = 256;  // blocks between calls of the progress callback

}  // namespace

std::string ReadFailure(const std::vector<record::RecordingReader*>& parts, const std::string& error)
{
    // The reader's reasons name their file ("cannot read /blocks of <file>:
    // ..."), as do the time line's ("<file>: damaged: ..."); others are
    // about the one file there is.
    if (error.rfind("cannot read ", 0) == 0)
        return "C" + error.substr(1);
    // The ": " is part of the match, so a part whose path merely begins like another's is not
    // mistaken for it.
    for (const record::RecordingReader* part : parts)
        if (error.rfind(part->Path() + ": ", 0) == 0)
            return "Cannot read " + error;
    return "Cannot read " + (parts.empty() ? std::string("the recording") : parts.front()->Path()) + ": " + error;
}

bool WalkBlocks(const std::vector<record::RecordingReader*>& parts, BlockVisitor& visitor,
                std::vector<std::string>& notes, std::string& error, const Progress& progress, TimeLine* timeLine)
{
    uint64_t total = 0, done = 0;
    for (const record::RecordingReader* part : parts)
        total += part->BlockCount();
    bool cancelled = false;
    const BlockSink sink = [&](const PlacedBlock& block, const StreamTime& stream) {
        // Asked at blocks 0, 256, 512 and so on, before the block is visited; done - 1 undoes the
        // increment just made.
        if (done++ % ProgressEvery == 0 && progress && !progress(done - 1, total)) {
            cancelled = true;
            return false;
        }
        return visitor.Visit(block, stream);
    };
    TimeLine own;
    TimeLine& line = timeLine ? *timeLine : own;
    for (size_t p = 0; p < parts.size() && !line.Stopped(); ++p) {
        if (!line.TakeIn(*parts[p], p, error, notes, sink))
            return false;
    }
    // `error` is left as it was, which tells a cancelled walk from a failed one.
    if (cancelled)
        return false;
    for (const Gap& gap : line.Gaps())
        if (gap.missingParts > 0)
            notes.push_back("a gap from " + std::to_string(gap.fromSeconds) + " s to " + std::to_string(gap.toSeconds) +
                            " s where " + std::to_string(gap.missingParts) +
                            (gap.missingParts == 1 ? " part is" : " parts are") + " missing");
    if (progress)
        progress(total, total);
    return true;
}

}  // namespace review
