#include "review/ExportTimeline.h"

#include <algorithm>

namespace review {

namespace {

constexpr size_t BlockChunk = 4096;   // rows of /blocks read at once
constexpr uint64_t ProgressEvery = 256;  // blocks between calls of the progress callback
// A part's first block arrives within its period of the block before; a
// second more is jitter, not a pause (End, then Go) that happened at the seam.
constexpr double SeamToleranceSeconds = 1.0;

std::string PartReason(const std::vector<RecordingReader*>& parts, const RecordingReader& part,
                       const std::string& reason)
{
    return parts.size() > 1 ? part.Path() + ": " + reason : reason;
}

bool SameStream(const device::StreamDescription& a, const device::StreamDescription& b)
{
    return a.rateHz == b.rateHz && a.config == b.config && a.ranges == b.ranges && a.configKnown == b.configKnown;
}

class Walker {
public:
    Walker(const std::vector<RecordingReader*>& parts, BlockVisitor& visitor, std::vector<std::string>& notes)
        : parts_(parts), visitor_(visitor), notes_(notes)
    {
        rows_.reserve(BlockChunk);
    }

    bool Run(std::string& error, const Progress& progress);

private:
    bool BeginStream(RecordingReader& part, size_t index, const record::BlockRow& first, std::string& error);
    bool RunsOn(const RecordedStream& stream, const record::BlockRow& first) const;

    const std::vector<RecordingReader*>& parts_;
    BlockVisitor& visitor_;
    std::vector<std::string>& notes_;
    std::vector<record::BlockRow> rows_;
    StreamTiming timing_;
    bool inStream_ = false;
    size_t streams_ = 0;             // streams begun so far
    double firstStreamStart_ = 0;    // the first stream's start on the monotonic clock, s
    // A word's place in its stream is its index in /samples less base_ plus
    // the words of the blocks lost since the stream began. Unsigned
    // arithmetic wraps, so a part that runs a stream on sets base_ "below 0".
    uint64_t base_ = 0;
    uint64_t lostWords_ = 0;
    uint64_t streamEnd_ = 0;  // the place after the last word so far
    int64_t lastArrivalNs_ = 0;
    uint64_t unreadable_ = 0;
};

bool Walker::RunsOn(const RecordedStream& stream, const record::BlockRow& first) const
{
    if (!inStream_ || stream.firstBlock != 0 || !SameStream(stream.description, timing_.recorded))
        return false;
    const double expected = double(uint64_t(first.lostBefore + 1) * first.samples) /
                            (timing_.rateHz * timing_.channelsPerTick);
    return double(first.monotonicNs - lastArrivalNs_) * 1e-9 <= expected + SeamToleranceSeconds;
}

bool Walker::BeginStream(RecordingReader& part, size_t index, const record::BlockRow& first, std::string& error)
{
    const StreamTiming previous = timing_;
    timing_ = {};
    timing_.recorded = part.Streams()[index].description;
    timing_.stream = EffectiveStream(timing_.recorded);
    timing_.channelsPerTick = timing_.stream.ChannelsPerTick();
    timing_.rateHz = timing_.stream.rateHz;
    timing_.index = streams_++;
    if (!(timing_.rateHz > 0)) {
        // No rate written back: the clock follows from the arrival times of
        // the stream's first and last blocks (in this part).
        const auto& streams = part.Streams();
        const uint64_t end = index + 1 < streams.size() ? streams[index + 1].firstBlock : part.BlockCount();
        std::vector<record::BlockRow> last(1);
        if (!part.ReadBlocks(end - 1, last)) {
            error = PartReason(parts_, part, part.Error());
            return false;
        }
        const double words = double(last[0].firstSample + last[0].samples) - double(first.firstSample + first.samples);
        const double seconds = double(last[0].monotonicNs - first.monotonicNs) * 1e-9;
        if (!(words > 0 && seconds > 0)) {
            error = PartReason(parts_, part, "stream " + std::to_string(timing_.index + 1) +
                                                 " has no recorded rate, and too few blocks to tell it from "
                                                 "their arrival times");
            return false;
        }
        timing_.rateHz = words / timing_.channelsPerTick / seconds;
        notes_.push_back("stream " + std::to_string(timing_.index + 1) + " has no recorded rate; " +
                         std::to_string(timing_.rateHz) + " Hz estimated from its blocks' arrival times");
    }
    // A block arrives when its last word is made: the stream began its
    // words' time (and its lost blocks') before the first block's arrival.
    const uint64_t firstEnd = uint64_t(first.lostBefore + 1) * first.samples;
    const double startOnClock = double(first.monotonicNs) * 1e-9 -
                                double((firstEnd + timing_.channelsPerTick - 1) / timing_.channelsPerTick) /
                                    timing_.rateHz;
    if (!inStream_) {
        firstStreamStart_ = startOnClock;
        timing_.startSeconds = 0;
    } else {
        const double previousEnd =
            previous.TimeOf((streamEnd_ + previous.channelsPerTick - 1) / previous.channelsPerTick);
        // Never before the end of the stream before, whatever the clocks say.
        timing_.startSeconds = std::max(startOnClock - firstStreamStart_, previousEnd);
    }
    inStream_ = true;
    base_ = first.firstSample;
    lostWords_ = 0;
    streamEnd_ = 0;
    return true;
}

bool Walker::Run(std::string& error, const Progress& progress)
{
    uint64_t total = 0, done = 0;
    for (const RecordingReader* part : parts_)
        total += part->BlockCount();
    bool stop = false;  // the visitor is done, or a row has no samples yet
    for (size_t p = 0; p < parts_.size() && !stop; ++p) {
        RecordingReader& part = *parts_[p];
        const auto& streams = part.Streams();
        const uint64_t blockCount = part.BlockCount();
        size_t nextStream = 0;
        for (uint64_t chunk = 0; chunk < blockCount && !stop; chunk += BlockChunk) {
            rows_.resize(size_t(std::min<uint64_t>(BlockChunk, blockCount - chunk)));
            if (!part.ReadBlocks(chunk, rows_)) {
                error = PartReason(parts_, part, part.Error());
                return false;
            }
            for (size_t i = 0; i < rows_.size() && !stop; ++i, ++done) {
                const record::BlockRow& row = rows_[i];
                const uint64_t block = chunk + i;
                if (done % ProgressEvery == 0 && progress && !progress(done, total))
                    return false;
                PlacedBlock placed{p, block, &row, 0, false};
                if (nextStream < streams.size() && block >= streams[nextStream].firstBlock) {
                    // The last stream that begins at or before this block.
                    while (nextStream + 1 < streams.size() && block >= streams[nextStream + 1].firstBlock)
                        ++nextStream;
                    if (block == 0 && p > 0 && RunsOn(streams[nextStream], row)) {
                        base_ = row.firstSample - (streamEnd_ - lostWords_);
                    } else {
                        if (!BeginStream(part, nextStream, row, error))
                            return false;
                        placed.newStream = true;
                    }
                    ++nextStream;
                }
                if (!inStream_) {
                    ++unreadable_;  // before the first stream's row: nothing says how to read it
                    continue;
                }
                // A row may come before its samples in a file still being written.
                if (row.firstSample + row.samples > part.SampleCount()) {
                    stop = true;
                    break;
                }
                lostWords_ += uint64_t(row.lostBefore) * row.samples;
                placed.position = row.firstSample - base_ + lostWords_;
                streamEnd_ = placed.position + row.samples;
                lastArrivalNs_ = row.monotonicNs;
                stop = !visitor_.Visit(placed, timing_);
            }
        }
    }
    if (unreadable_ > 0)
        notes_.push_back(std::to_string(unreadable_) +
                         " blocks before the first row of /streams were left out: no stream describes them");
    if (progress)
        progress(total, total);
    return true;
}

}  // namespace

device::StreamDescription EffectiveStream(const device::StreamDescription& recorded)
{
    device::StreamDescription stream = recorded;
    if (!stream.configKnown) {
        stream.config[device::StreamDescription::ScanByte] = 0x15;
        stream.config[device::StreamDescription::ChannelsByte] = 0xF0;
    }
    return stream;
}

std::string ReadFailure(const std::vector<RecordingReader*>& parts, const std::string& error)
{
    return parts.size() == 1 ? "Cannot read " + parts.front()->Path() + ": " + error : "Cannot read " + error;
}

bool WalkBlocks(const std::vector<RecordingReader*>& parts, BlockVisitor& visitor, std::vector<std::string>& notes,
                std::string& error, const Progress& progress)
{
    Walker walker(parts, visitor, notes);
    return walker.Run(error, progress);
}

}  // namespace review
