// The RecordingView behind Open: the parts, their time line, the decoded
// pieces kept between calls. Its calls are split over RecordingView.cpp
// (opening, refresh), Columns.cpp, SampleQueries.cpp and OverviewCache.cpp.
#pragma once

#include "review/ChunkCache.h"
#include "record/RecordingReader.h"
#include "review/RecordingView.h"
#include "review/TimeLine.h"

#include <memory>
#include <string>
#include <vector>

namespace review {

class Recording final : public RecordingView {
public:
    Recording(std::vector<std::unique_ptr<record::RecordingReader>> parts, std::vector<std::string> notes);
    bool Load(std::string& error);

    const std::vector<std::string>& Files() const override { return files_; }
    const std::vector<Segment>& Segments() const override { return timeLine_.Segments(); }
    const std::vector<Gap>& Gaps() const override { return timeLine_.Gaps(); }
    double EndSeconds() const override { return timeLine_.EndSeconds(); }
    uint64_t LostBlocks() const override { return timeLine_.LostBlocks(); }

    bool HasOverview() const override;
    bool BuildOverview(const Progress& progress, std::string& error) override;

    void Columns(int channel, double fromSeconds, double secondsPerColumn, std::span<Column> out) override;
    void Samples(int channel, double fromSeconds, double toSeconds, size_t limit, std::vector<double>& seconds,
                 std::vector<double>& values) override;
    std::optional<device::Statistics> StatisticsOver(int channel, double fromSeconds, double toSeconds,
                                                       uint64_t limit) override;
    std::optional<double> ValueAt(int channel, double seconds) override;

    bool Refresh() override;
    bool StillWritten() const override;

    const std::string& LastError() const override { return lastError_; }
    const std::vector<std::string>& Notes() const override { return notes_; }

private:
    // Minimum and maximum code of a channel in one column, for one piece.
    struct CodeRange {
        uint16_t low = UINT16_MAX;
        uint16_t high = 0;
    };
    // The columns' boundaries in one stream's ticks.
    struct Grid {
        double from = 0, width = 0;
        size_t columns = 0;
        std::vector<uint64_t> ticks;  // ticks[k]: the first tick of column k; ticks[columns]: the end
    };
    // The words a channel has in a piece between two times, as a tick range.
    struct TickRange {
        uint64_t first = 0, end = 0;
    };
    TickRange TicksOf(const Piece& piece, int channel, double fromSeconds, double toSeconds) const;
    void MakeGrid(const StreamTime& stream, double from, double width, size_t columns);
    bool FromSamples(const Piece& piece, int channel, uint64_t firstWord, uint64_t endWord);
    bool Accumulate(const Piece& piece, int channel, uint16_t positions, uint64_t firstWord, uint64_t endWord,
                    int level);
    // Rows [firstRow, endRow) of `level` (level -1: the words themselves)
    // merged per column of the grid, all 16 positions at once: the other
    // channels' calls for the same view find them here. Null with
    // lastError_ when a read fails.
    const std::vector<record::OverviewRow>* MergedRows(const Piece& piece, int level, uint64_t firstRow,
                                                       uint64_t endRow);
    // The words [firstWord, endWord) merged per column, each word in the
    // column of its tick.
    bool MergeSamples(const Piece& piece, uint64_t firstWord, uint64_t endWord,
                      std::vector<record::OverviewRow>& columns);
    // Adds the merged columns' `positions` to codes_.
    bool TakeMerged(const std::vector<record::OverviewRow>* merged, uint16_t positions);
    // Calls use(word position, code) for each word of `channel` in the ticks.
    template <class Use>
    bool EachWord(const Piece& piece, int channel, TickRange ticks, Use&& use);
    // Calls use(words, count, stride) for each run of `channel`'s words in
    // the ticks that one cached chunk holds (word k of the run at
    // words[k * stride]): a loop over a run costs what its words do.
    template <class Use>
    bool EachRun(const Piece& piece, int channel, TickRange ticks, Use&& use);
    bool TakeIn();

    std::vector<std::unique_ptr<record::RecordingReader>> parts_;
    std::vector<std::string> files_;
    std::vector<std::string> notes_;
    TimeLine timeLine_;
    ChunkCache cache_;
    Grid grid_;
    std::vector<CodeRange> codes_;
    struct Merged {
        const Piece* piece = nullptr;
        int level = 0;
        uint64_t firstRow = 0, endRow = 0;
        double from = 0, width = 0;
        std::vector<record::OverviewRow> columns;
    };
    std::vector<Merged> merged_;  // the most recent first, a few
    std::string lastError_;
};

// The cache file of a part's overview: named by the file's identity under
// $XDG_CACHE_HOME/korvane/overview ($HOME/.cache when unset).
std::string OverviewCacheFolder();
std::string OverviewCachePath(const record::FileIdentity& identity);

template <class Use>
inline bool Recording::EachWord(const Piece& piece, int channel, TickRange ticks, Use&& use)
{
    uint64_t tick = ticks.first;
    return EachRun(piece, channel, ticks, [&](const uint16_t* words, uint64_t count, uint64_t stride) {
        for (uint64_t k = 0; k < count; ++k, ++tick)
            if (!use(tick, words[k * stride]))
                return false;
        return true;
    });
}

template <class Use>
inline bool Recording::EachRun(const Piece& piece, int channel, TickRange ticks, Use&& use)
{
    const StreamTime& stream = timeLine_.Streams()[piece.stream];
    const uint64_t c = stream.channelsPerTick;
    const uint64_t place = stream.PlaceOf(channel);
    record::RecordingReader& file = *parts_[piece.part];
    for (uint64_t tick = ticks.first; tick < ticks.end;) {
        uint64_t available = 0;
        const uint16_t* words = cache_.Words(file, piece.part, piece.WordOf(tick * c + place), available, lastError_);
        if (!words)
            return false;
        if (available == 0) {
            lastError_ = "a chunk of the samples holds no words";
            return false;
        }
        const uint64_t count = std::min(ticks.end - tick, (available - 1) / c + 1);
        if (!use(words, count, c))
            return true;
        tick += count;
    }
    return true;
}

}  // namespace review
