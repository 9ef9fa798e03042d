#include "review/TimeLine.h"

#include <algorithm>
#include <cmath>

namespace review {

namespace {

constexpr size_t BlockChunk = 4096;  // rows of /blocks read at once
// Files without stream numbers (layouts 1 and 2): a part's first block that
// arrives within its period (and those of the blocks lost before it) of the
// last block of the part before, and a second more for jitter, is taken to
// run that stream on. A stall of over a second at a seam breaks the guess.
constexpr double SeamToleranceSeconds = 1.0;
// The most words a block may hold: 32 times the largest block the recorder
// takes (1 MiB), so that a hostile count is refused before a reader sizes a
// buffer by it.
constexpr uint32_t MaxBlockWords = uint32_t(1) << 24;

bool SameSettings(const device::StreamDescription& a, const device::StreamDescription& b)
{
    return a.rateHz == b.rateHz && a.config == b.config && a.ranges == b.ranges && a.configKnown == b.configKnown;
}

// "<file>: damaged: block <n> ...": a time line's reasons name their file.
std::string Damaged(const record::RecordingReader& part, uint64_t block, const std::string& what)
{
    return part.Path() + ": damaged: block " + std::to_string(block) + " " + what;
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

bool TimeLine::TakeIn(record::RecordingReader& part, size_t index, std::string& error, std::vector<std::string>& notes,
                      const BlockSink& sink)
{
    if (progress_.size() <= index) {
        progress_.resize(index + 1);
        progress_[index].seriesPart = part.SeriesPart();
        // Parts missing before this one: their time is a gap, marked as such.
        const uint32_t before = index > 0 ? progress_[index - 1].seriesPart : 0;
        if (index > 0 && part.SeriesPart() > before + 1)
            missingParts_ += part.SeriesPart() - before - 1;
    }
    PartProgress& progress = progress_[index];
    const auto& streams = part.Streams();
    std::vector<record::BlockRow> rows;
    while (progress.nextBlock < part.BlockCount() && !stopped_) {
        const uint64_t chunk = progress.nextBlock;
        rows.resize(size_t(std::min<uint64_t>(BlockChunk, part.BlockCount() - chunk)));
        if (!part.ReadBlocks(chunk, rows, error))
            return false;
        for (size_t i = 0; i < rows.size(); ++i) {
            const record::BlockRow& row = rows[i];
            const uint64_t block = chunk + i;
            // The writer puts each block's words right after the last one's.
            if (row.firstSample != progress.nextSample) {
                error = Damaged(part, block, "does not follow the block before it in /samples");
                return false;
            }
            if (row.samples > MaxBlockWords) {
                error = Damaged(part, block, "claims " + std::to_string(row.samples) +
                                                 " words, more than any block holds");
                return false;
            }
            if (row.firstSample > part.SampleCount() || row.samples > part.SampleCount() - row.firstSample) {
                // A file still written may show a row before its samples:
                // it is taken at a later Refresh. A finished one is damaged.
                if (!part.ClosedCleanly())
                    return true;
                error = Damaged(part, block, "names samples past the end of /samples (" +
                                                 std::to_string(part.SampleCount()) +
                                                 " words), though the file was closed cleanly");
                return false;
            }
            bool newStream = false;
            uint64_t missingBlocks = 0;
            size_t& next = progress.nextStreamRow;
            if (next < streams.size() && block >= streams[next].firstBlock) {
                while (next + 1 < streams.size() && block >= streams[next + 1].firstBlock)
                    ++next;
                // A later part begins with the running stream's row when it runs it on.
                const bool runsOn = index > 0 && block == 0 && RunsOn(streams[next], row);
                if (runsOn && missingParts_ > 0) {
                    // The blocks of the parts missing: the numbers tell how many.
                    const uint64_t jump = row.number - lastRow_.number - 1;
                    missingBlocks = jump > row.lostBefore ? jump - row.lostBefore : 0;
                }
                if (!runsOn) {
                    if (!BeginStream(part, next, row, error, notes)) {
                        if (error.rfind("cannot read", 0) != 0)
                            error = part.Path() + ": " + error;
                        return false;
                    }
                    newStream = true;
                }
                ++next;
            }
            progress.nextBlock = block + 1;
            progress.nextSample = row.firstSample + row.samples;
            if (streams_.empty() || next == 0) {
                if (++progress.unreadable == 1)
                    notes.push_back("blocks before the first row of /streams of " + part.Path() +
                                    " are left out: no stream describes them");
                continue;
            }
            if (!TakeBlock(index, row, newStream, missingBlocks, error)) {
                error = Damaged(part, block, error);
                return false;
            }
            if (sink && !sink(PlacedBlock{index, block, &row, endPosition_ - row.samples, newStream}, streams_.back())) {
                stopped_ = true;
                return true;
            }
        }
    }
    return true;
}

bool TimeLine::RunsOn(const record::StreamRow& row, const record::BlockRow& first) const
{
    if (streams_.empty() || row.firstBlock != 0)
        return false;
    const StreamTime& running = streams_.back();
    if (missingParts_ > 0 && first.number <= lastRow_.number)
        return false;  // the numbers cannot tell what the missing parts held
    if (row.number && running.number)
        return *row.number == *running.number;
    if (row.number || running.number)
        return false;
    if (!SameSettings(row.description, running.recorded))
        return false;
    const double expected = double(uint64_t(first.lostBefore) + 1) * double(first.samples) /
                            (running.rateHz * running.channelsPerTick);
    return double(first.monotonicNs - lastRow_.monotonicNs) * 1e-9 <= expected + SeamToleranceSeconds;
}

bool TimeLine::BeginStream(record::RecordingReader& part, size_t row, const record::BlockRow& first,
                           std::string& error, std::vector<std::string>& notes)
{
    const auto& streams = part.Streams();
    StreamTime timing;
    timing.recorded = streams[row].description;
    timing.number = streams[row].number;
    timing.stream = EffectiveStream(timing.recorded);
    timing.channelsPerTick = timing.stream.ChannelsPerTick();
    timing.rateHz = timing.stream.rateHz;
    timing.index = streams_.size();
    const std::string name = "stream " + std::to_string(timing.index + 1);
    if (!(timing.rateHz > 0)) {
        // No rate written back: the clock follows from the arrival times of
        // the stream's first and last blocks (in this part).
        const uint64_t end = row + 1 < streams.size() ? std::min(streams[row + 1].firstBlock, part.BlockCount())
                                                      : part.BlockCount();
        record::BlockRow last{};
        if (end == 0 || !part.ReadBlocks(end - 1, {&last, 1}, error))
            return error.empty() ? (error = name + " has no blocks", false) : false;
        const double words = double(last.firstSample) + double(last.samples) -
                             (double(first.firstSample) + double(first.samples));
        const double seconds = double(last.monotonicNs - first.monotonicNs) * 1e-9;
        const double rate = words / timing.channelsPerTick / seconds;
        if (!(words > 0 && seconds > 0 && rate <= record::MaxRateHz)) {
            error = name + " has no recorded rate, and too few blocks to tell it from their arrival times";
            return false;
        }
        timing.rateHz = rate;
        notes.push_back(name + " has no recorded rate; " + std::to_string(timing.rateHz) +
                        " Hz estimated from its blocks' arrival times");
    }
    // A block arrives when its last word is made: the stream began its
    // words' time (and its lost blocks') before the first block's arrival.
    const double c = timing.channelsPerTick;
    const double firstEnd = (double(first.lostBefore) + 1) * double(first.samples);
    const double startOnClock = double(first.monotonicNs) * 1e-9 - std::ceil(firstEnd / c) / timing.rateHz;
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
    if (!std::isfinite(timing.startSeconds)) {
        error = name + " starts at no time the clocks can tell";
        return false;
    }
    streams_.push_back(timing);
    endPosition_ = 0;
    return true;
}

bool TimeLine::TakeBlock(size_t part, const record::BlockRow& row, bool newStream, uint64_t missingBlocks,
                         std::string& error)
{
    const size_t stream = streams_.size() - 1;
    const StreamTime& timing = streams_[stream];
    const uint64_t c = timing.channelsPerTick;
    // Words lost before the block, and those of missing parts: counts a
    // hostile file could make overflow.
    uint64_t skipped = 0, position = 0, end = 0;
    if (__builtin_mul_overflow(uint64_t(row.lostBefore) + missingBlocks, uint64_t(row.samples), &skipped) ||
        __builtin_add_overflow(endPosition_, skipped, &position) ||
        __builtin_add_overflow(position, uint64_t(row.samples), &end) || end > (uint64_t(1) << 62)) {
        error = "has more lost blocks before it than any stream could hold";
        return false;
    }
    endPosition_ = end;
    lostBlocks_ += row.lostBefore;
    lastRow_ = row;
    if (row.samples == 0)
        return true;
    const bool partsMissing = missingParts_ > 0;
    const bool newSegment = newStream || row.lostBefore > 0 || partsMissing || segments_.empty();
    if (newSegment) {
        const double start = timing.TimeOf(position / c);
        const double from = segments_.empty() ? 0.0 : segments_.back().endSeconds;
        if (start > from || row.lostBefore > 0 || partsMissing)
            gaps_.push_back({from, std::max(from, start), row.lostBefore, missingParts_});
        missingParts_ = 0;
        Segment segment;
        segment.startSeconds = start;
        segment.layout = device::StreamLayout::FromConfig(timing.stream.config.data(), timing.stream.config.size(),
                                                            timing.rateHz, timing.stream.configKnown);
        segment.stream = stream;
        segments_.push_back(segment);
    }
    segments_.back().endSeconds = timing.TimeOf((endPosition_ + c - 1) / c);
    const bool extends = !newSegment && !pieces_.empty() && pieces_.back().part == part &&
                         pieces_.back().EndWord() == row.firstSample;
    if (extends) {
        pieces_.back().words += row.samples;
        return true;
    }
    Piece piece;
    piece.part = part;
    piece.firstWord = row.firstSample;
    piece.words = row.samples;
    piece.stream = stream;
    piece.segment = segments_.size() - 1;
    piece.offset = int64_t(position) - int64_t(row.firstSample);
    pieces_.push_back(piece);
    return true;
}

}  // namespace review
