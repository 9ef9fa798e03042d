// The recording's one time line, for the review's view and the export alike
// (README.md here, "The time line"): each stream's ticks at its rate from its
// start, `start_seconds + tick / rate`; lost blocks move time on by the ticks
// they held; a pause between streams moves it on by the pause on the
// monotonic clock; a stream without a recorded rate gets one from its
// blocks' arrival times. Built from /streams and /blocks as they are read,
// part after part. Whether a later part's first stream row runs the stream
// of the part before on is written in the file (layout 3's stream number);
// only older files have it guessed.
#pragma once

#include "record/RecordingReader.h"
#include "review/RecordingView.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace review {

// The scan and ranges a stream ran with: those recorded, or the board's
// power-on scan of all 16 channels (ranges unknown) when the configuration
// was not known.
device::StreamDescription EffectiveStream(const device::StreamDescription& recorded);

// A stream as the time line reads it.
struct StreamTime {
    device::StreamDescription recorded;  // its /streams row
    device::StreamDescription stream;    // EffectiveStream of it
    std::optional<uint64_t> number;      // the recording's stream number (layout 3)
    double rateHz = 0;                   // recorded, or estimated from arrival times
    uint32_t channelsPerTick = 1;
    double startSeconds = 0;             // the time of its first tick
    size_t index = 0;                    // counted over the whole series, from 0

    double TimeOf(uint64_t tick) const { return startSeconds + double(tick) / rateHz; }
    // The first tick whose time is at or after `seconds` (0 before the start).
    uint64_t FirstTickFrom(double seconds) const;
    // Whether `channel` is converted at each tick, and its word's place in a tick.
    bool Scans(int channel) const;
    uint32_t PlaceOf(int channel) const { return uint32_t(channel) - stream.FirstChannel(); }
    // Volts of a code of `channel`, or the code where the ranges are not known.
    double Value(int channel, uint16_t code) const;
};

// Words of one part that run on without a seam in time: one segment's words
// in one file. The stream position of word w is w + offset.
struct Piece {
    size_t part = 0;
    uint64_t firstWord = 0;
    uint64_t words = 0;
    size_t stream = 0;
    size_t segment = 0;
    int64_t offset = 0;

    uint64_t EndWord() const { return firstWord + words; }
    uint64_t PositionOf(uint64_t word) const { return uint64_t(int64_t(word) + offset); }
    uint64_t WordOf(uint64_t position) const { return uint64_t(int64_t(position) - offset); }
};

// A block as the time line places it.
struct PlacedBlock {
    size_t part = 0;
    uint64_t block = 0;  // its row in its part's /blocks
    const record::BlockRow* row = nullptr;
    uint64_t position = 0;   // its first word's place in its stream, lost blocks' words counted
    bool newStream = false;  // the first block of a stream (not a part running the stream on)
};

// Called with each block as it is placed; false stops the reading.
using BlockSink = std::function<bool(const PlacedBlock& block, const StreamTime& stream)>;

class TimeLine {
public:
    // Takes in the rows of `part` (number `index` of the parts read) not read
    // yet, up to what its /samples holds, handing each to `sink` when given.
    // False with `error` when a read fails, the file is damaged (rows that do
    // not follow each other in /samples, a finished file whose blocks run past
    // its samples) or a stream's time cannot be told; notes for what was
    // left out or guessed. Stopped() tells a sink's stop.
    bool TakeIn(record::RecordingReader& part, size_t index, std::string& error, std::vector<std::string>& notes,
                const BlockSink& sink = {});
    bool Stopped() const { return stopped_; }

    const std::vector<Segment>& Segments() const { return segments_; }
    const std::vector<Gap>& Gaps() const { return gaps_; }
    const std::vector<Piece>& Pieces() const { return pieces_; }
    const std::vector<StreamTime>& Streams() const { return streams_; }
    uint64_t LostBlocks() const { return lostBlocks_; }
    double EndSeconds() const { return segments_.empty() ? 0 : segments_.back().endSeconds; }

private:
    struct PartProgress {
        uint64_t nextBlock = 0;
        uint64_t nextSample = 0;  // where the next row's words must begin
        size_t nextStreamRow = 0;
        uint64_t unreadable = 0;  // blocks before its first stream row
        uint32_t seriesPart = 0;
    };
    bool RunsOn(const record::StreamRow& row, const record::BlockRow& first) const;
    bool BeginStream(record::RecordingReader& part, size_t row, const record::BlockRow& first, std::string& error,
                     std::vector<std::string>& notes);
    bool TakeBlock(size_t part, const record::BlockRow& row, bool newStream, uint64_t missingBlocks,
                   std::string& error);

    std::vector<PartProgress> progress_;
    std::vector<StreamTime> streams_;
    std::vector<Segment> segments_;
    std::vector<Gap> gaps_;
    std::vector<Piece> pieces_;
    uint64_t lostBlocks_ = 0;
    double firstStreamStart_ = 0;  // the first stream's start on the monotonic clock, s
    uint64_t endPosition_ = 0;     // the running stream's words so far, lost ones included
    record::BlockRow lastRow_{};   // the last block taken in
    uint32_t missingParts_ = 0;    // parts missing before the block taken in next
    bool stopped_ = false;
};

}  // namespace review
