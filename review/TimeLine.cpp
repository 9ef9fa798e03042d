#include "review/TimeLine.h"

#include <algorithm>
#include <cmath>

namespace review {

namespace {

constexpr size_t BlockChunk = 4096;  // rows of /blocks read at once

// The scan a stream ran with: the recorded one, or the board's power-on
// scan of all 16 channels when the configuration was not known (as
// korvane-export reads it).
device::StreamDescription EffectiveStream(const device::StreamDescription& recorded)
{
    device::StreamDescription stream = recorded;
    if (!stream.configKnown) {
        stream.config[device::StreamDescription::ScanByte] = 0x15;
        stream.config[device::StreamDescription::ChannelsByte] = 0xF0;
    }
    return stream;
}

}  // namespace

uint64_t StreamTime::FirstTickFrom(double seconds) const
{
    if (!(seconds > startSeconds))
        return 0;
    const double estimate = std::ceil((seconds - startSeconds) * rateHz);
    if (!(estimate < 9e18))
        return UINT64_MAX / 2;
    uint64_t tick = uint64_t(std::max(0.0, estimate));
    // The division may round either way: settle on TimeOf's own answer.
    while (tick > 0 && TimeOf(tick - 1) >= seconds)
        --tick;
    while (TimeOf(tick) < seconds)
        ++tick;
    return tick;
}

bool StreamTime::Scans(int channel) const
{
    return channel >= int(stream.FirstChannel()) && channel < int(stream.FirstChannel() + channelsPerTick);
}

double StreamTime::Value(int channel, uint16_t code) const
{
    if (!stream.configKnown)
        return code;
    return device::Volts(code, stream.ranges[size_t(channel)]);
}

bool TimeLine::TakeIn(PartFile& part, size_t index, std::string& error, std::vector<std::string>& notes)
{
    if (progress_.size() <= index)
        progress_.resize(index + 1);
    PartProgress& progress = progress_[index];
    const auto& streams = part.Streams();
    std::vector<record::BlockRow> rows;
    while (progress.nextBlock < part.BlockCount()) {
        const uint64_t chunk = progress.nextBlock;
        rows.resize(size_t(std::min<uint64_t>(BlockChunk, part.BlockCount() - chunk)));
        if (!part.ReadBlocks(chunk, rows, error))
            return false;
        for (size_t i = 0; i < rows.size(); ++i) {
            const record::BlockRow& row = rows[i];
            const uint64_t block = chunk + i;
            // A row may come before its samples in a file still being
            // written: it is taken at a later Refresh.
            if (row.firstSample + row.samples > part.SampleCount())
                return true;
            bool newStream = false;
            size_t& next = progress.nextStreamRow;
            if (next < streams.size() && block >= streams[next].firstBlock) {
                while (next + 1 < streams.size() && block >= streams[next + 1].firstBlock)
                    ++next;
                // A later part begins with the running stream's row.
                const bool runningStream = index > 0 && next == 0 && !streams_.empty();
                if (!runningStream) {
                    if (!BeginStream(part, next, row, error, notes))
                        return false;
                    newStream = true;
                }
                ++next;
            }
            progress.nextBlock = block + 1;
            if (streams_.empty() || next == 0) {
                if (++progress.unreadable == 1)
                    notes.push_back("blocks before the first row of /streams of " + part.Path() +
                                    " are left out: no stream describes them");
                continue;
            }
            TakeBlock(index, row, newStream);
        }
    }
    return true;
}

bool TimeLine::BeginStream(PartFile& part, size_t row, const record::BlockRow& first, std::string& error,
                           std::vector<std::string>& notes)
{
    const auto& streams = part.Streams();
    StreamTime timing;
    timing.stream = EffectiveStream(streams[row].description);
    timing.channelsPerTick = timing.stream.ChannelsPerTick();
    timing.rateHz = timing.stream.rateHz;
    if (!(timing.rateHz > 0)) {
        // No rate written back: the clock follows from the arrival times of
        // the stream's first and last blocks (in this part).
        const uint64_t end = row + 1 < streams.size() ? streams[row + 1].firstBlock : part.BlockCount();
        record::BlockRow last;
        if (!part.ReadBlocks(end - 1, {&last, 1}, error))
            return false;
        const double words = double(last.firstSample + last.samples) - double(first.firstSample + first.samples);
        const double seconds = double(last.monotonicNs - first.monotonicNs) * 1e-9;
        if (!(words > 0 && seconds > 0)) {
            error = "stream " + std::to_string(streams_.size() + 1) +
                    " has no recorded rate, and too few blocks to tell it from their arrival times";
            return false;
        }
        timing.rateHz = words / timing.channelsPerTick / seconds;
        notes.push_back("stream " + std::to_string(streams_.size() + 1) + " has no recorded rate; " +
                        std::to_string(timing.rateHz) + " Hz estimated from its blocks' arrival times");
    }
    // A block arrives when its last word is made: the stream began its
    // words' time (and its lost blocks') before the first block's arrival.
    const uint64_t c = timing.channelsPerTick;
    const uint64_t firstEnd = uint64_t(first.lostBefore + 1) * first.samples;
    const double startOnClock = double(first.monotonicNs) * 1e-9 - double((firstEnd + c - 1) / c) / timing.rateHz;
    if (streams_.empty()) {
        firstStreamStart_ = startOnClock;
        timing.startSeconds = 0;
    } else {
        const StreamTime& previous = streams_.back();
        const uint64_t pc = previous.channelsPerTick;
        const double previousEnd = previous.TimeOf((endPosition_ + pc - 1) / pc);
        // Never before the end of the stream before, whatever the clocks say.
        timing.startSeconds = std::max(startOnClock - firstStreamStart_, previousEnd);
    }
    streams_.push_back(timing);
    endPosition_ = 0;
    return true;
}

void TimeLine::TakeBlock(size_t part, const record::BlockRow& row, bool newStream)
{
    const size_t stream = streams_.size() - 1;
    const StreamTime& timing = streams_[stream];
    const uint64_t c = timing.channelsPerTick;
    const uint64_t position = endPosition_ + uint64_t(row.lostBefore) * row.samples;
    endPosition_ = position + row.samples;
    lostBlocks_ += row.lostBefore;
    if (row.samples == 0)
        return;
    const bool newSegment = newStream || row.lostBefore > 0 || segments_.empty();
    if (newSegment) {
        const double start = timing.TimeOf(position / c);
        const double from = segments_.empty() ? 0.0 : segments_.back().endSeconds;
        if (start > from || row.lostBefore > 0)
            gaps_.push_back({from, start, row.lostBefore});
        Segment segment;
        segment.startSeconds = start;
        segment.layout = channels::StreamLayout::FromConfig(timing.stream.config.data(), timing.stream.config.size(),
                                                            timing.rateHz, timing.stream.configKnown);
        segment.stream = stream;
        segments_.push_back(segment);
    }
    segments_.back().endSeconds = timing.TimeOf((endPosition_ + c - 1) / c);
    const bool extends = !newSegment && !pieces_.empty() && pieces_.back().part == part &&
                         pieces_.back().EndWord() == row.firstSample;
    if (extends) {
        pieces_.back().words += row.samples;
        return;
    }
    Piece piece;
    piece.part = part;
    piece.firstWord = row.firstSample;
    piece.words = row.samples;
    piece.stream = stream;
    piece.segment = segments_.size() - 1;
    piece.offset = int64_t(position) - int64_t(row.firstSample);
    pieces_.push_back(piece);
}

}  // namespace review
