// The recording's time line, the time_s of korvane-export: each stream's
// ticks at its rate from its start; lost blocks move time on by the ticks
// they held; a pause between streams moves it on by the pause on the
// monotonic clock; a stream without a recorded rate gets one from its
// blocks' arrival times. Built from /streams and /blocks as they are read,
// part after part; a later part's first stream row is the running stream.
#pragma once

#include "review/RecordingFiles.h"
#include "review/RecordingView.h"

#include <cstdint>
#include <string>
#include <vector>

namespace review {

// A stream as the time line reads it.
struct StreamTime {
    device::StreamDescription stream;  // the scan it ran with (the power-on scan when not known)
    double rateHz = 0;                 // recorded, or estimated from arrival times
    uint32_t channelsPerTick = 1;
    double startSeconds = 0;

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

class TimeLine {
public:
    // Takes in the rows of `part` (number `index` of the series) not read
    // yet, up to what its /samples holds. False with `error` when a read
    // fails or a stream's time cannot be told; notes for what was left out.
    bool TakeIn(PartFile& part, size_t index, std::string& error, std::vector<std::string>& notes);

    const std::vector<Segment>& Segments() const { return segments_; }
    const std::vector<Gap>& Gaps() const { return gaps_; }
    const std::vector<Piece>& Pieces() const { return pieces_; }
    const std::vector<StreamTime>& Streams() const { return streams_; }
    uint64_t LostBlocks() const { return lostBlocks_; }
    double EndSeconds() const { return segments_.empty() ? 0 : segments_.back().endSeconds; }

private:
    struct PartProgress {
        uint64_t nextBlock = 0;
        size_t nextStreamRow = 0;
        uint64_t unreadable = 0;  // blocks before its first stream row
    };
    bool BeginStream(PartFile& part, size_t row, const record::BlockRow& first, std::string& error,
                     std::vector<std::string>& notes);
    void TakeBlock(size_t part, const record::BlockRow& row, bool newStream);

    std::vector<PartProgress> progress_;
    std::vector<StreamTime> streams_;
    std::vector<Segment> segments_;
    std::vector<Gap> gaps_;
    std::vector<Piece> pieces_;
    uint64_t lostBlocks_ = 0;
    double firstStreamStart_ = 0;  // the first stream's start on the monotonic clock, s
    uint64_t endPosition_ = 0;     // the running stream's words so far, lost ones included
};

}  // namespace review
