// Columns of a channel: from the overview where a column spans many of its
// rows, else from the samples. Each row (or word) goes to the column that
// holds its first tick, so every sample shows in exactly one column; rows at
// most 1/RowsPerColumn of a column wide keep a column's edges within that
// much of its times.
#include "review/Recording.h"

#include <algorithm>
#include <cmath>

namespace review {

namespace {

// Rows of the chosen level in one column, at least: a row's words land in
// the column of its first tick, so this bounds how far a column's edge moves.
constexpr double RowsPerColumn = 4;

// The coarsest level whose rows are at most 1/RowsPerColumn of a column of
// `wordsPerColumn` words; -1: the samples themselves.
int LevelFor(double wordsPerColumn)
{
    int level = -1;
    while (level + 1 < record::OverviewLevels &&
           double(record::OverviewRowWords(level + 1)) * RowsPerColumn <= wordsPerColumn)
        ++level;
    return level;
}

}  // namespace

Recording::TickRange Recording::TicksOf(const Piece& piece, int channel, double fromSeconds, double toSeconds) const
{
    const StreamTime& stream = timeLine_.Streams()[piece.stream];
    if (!stream.Scans(channel))
        return {};
    const uint64_t c = stream.channelsPerTick;
    const uint64_t place = stream.PlaceOf(channel);
    // The ticks whose word of `channel` lies in the piece.
    const uint64_t firstPosition = piece.PositionOf(piece.firstWord);
    const uint64_t endPosition = piece.PositionOf(piece.EndWord());
    const uint64_t pieceFirst = firstPosition <= place ? 0 : (firstPosition - place + c - 1) / c;
    const uint64_t pieceEnd = endPosition <= place ? 0 : (endPosition - place + c - 1) / c;
    TickRange range;
    range.first = std::max(pieceFirst, stream.FirstTickFrom(fromSeconds));
    range.end = std::min(pieceEnd, stream.FirstTickFrom(toSeconds));
    if (range.end < range.first)
        range.end = range.first;
    return range;
}

void Recording::MakeGrid(const StreamTime& stream, double from, double width, size_t columns)
{
    grid_.from = from;
    grid_.width = width;
    grid_.columns = columns;
    grid_.ticks.resize(columns + 1);
    for (size_t k = 0; k <= columns; ++k)
        grid_.ticks[k] = stream.FirstTickFrom(from + double(k) * width);
}

bool Recording::FromSamples(const Piece& piece, int channel, uint64_t firstWord, uint64_t endWord)
{
    const StreamTime& stream = timeLine_.Streams()[piece.stream];
    const uint64_t c = stream.channelsPerTick;
    const uint64_t place = stream.PlaceOf(channel);
    const uint64_t firstPosition = piece.PositionOf(firstWord), endPosition = piece.PositionOf(endWord);
    TickRange ticks;
    ticks.first = firstPosition <= place ? 0 : (firstPosition - place + c - 1) / c;
    ticks.end = endPosition <= place ? 0 : (endPosition - place + c - 1) / c;
    // Ticks only rise: the column follows them.
    size_t column = size_t(std::upper_bound(grid_.ticks.begin(), grid_.ticks.end(), ticks.first) - grid_.ticks.begin());
    column = column == 0 ? 0 : column - 1;
    return EachWord(piece, channel, ticks, [&](uint64_t tick, uint16_t code) {
        while (column + 1 < grid_.columns && grid_.ticks[column + 1] <= tick)
            ++column;
        if (column >= grid_.columns || tick >= grid_.ticks[grid_.columns])
            return false;
        CodeRange& range = codes_[column];
        range.low = std::min(range.low, code);
        range.high = std::max(range.high, code);
        return true;
    });
}

bool Recording::Accumulate(const Piece& piece, int channel, uint16_t positions, uint64_t firstWord, uint64_t endWord,
                           int level)
{
    if (firstWord >= endWord)
        return true;
    if (level < 0 && positions == 0)
        return FromSamples(piece, channel, firstWord, endWord);
    if (level < 0)
        return TakeMerged(MergedRows(piece, level, firstWord, endWord), positions);
    record::RecordingReader& file = *parts_[piece.part];
    const uint64_t rowWords = record::OverviewRowWords(level);
    const uint64_t firstRow = (firstWord + rowWords - 1) / rowWords;
    // Rows that lag /samples (a file still written) are read finer.
    const uint64_t endRow = std::min(endWord / rowWords, file.OverviewRows(level));
    if (firstRow >= endRow)
        return Accumulate(piece, channel, positions, firstWord, endWord, level - 1);
    if (!Accumulate(piece, channel, positions, firstWord, firstRow * rowWords, level - 1))
        return false;
    if (!TakeMerged(MergedRows(piece, level, firstRow, endRow), positions))
        return false;
    return Accumulate(piece, channel, positions, endRow * rowWords, endWord, level - 1);
}

bool Recording::TakeMerged(const std::vector<record::OverviewRow>* merged, uint16_t positions)
{
    if (!merged)
        return false;
    for (size_t k = 0; k < grid_.columns; ++k) {
        const record::OverviewRow& row = (*merged)[k];
        CodeRange& range = codes_[k];
        for (int p = 0; p < record::OverviewPositions; ++p) {
            if ((positions >> p) & 1) {
                range.low = std::min(range.low, row.low[size_t(p)]);
                range.high = std::max(range.high, row.high[size_t(p)]);
            }
        }
    }
    return true;
}

const std::vector<record::OverviewRow>* Recording::MergedRows(const Piece& piece, int level, uint64_t firstRow,
                                                              uint64_t endRow)
{
    constexpr size_t Kept = 48;  // a view's pieces each take a few: the ends come from finer levels
    for (size_t i = 0; i < merged_.size(); ++i) {
        const Merged& m = merged_[i];
        if (m.piece == &piece && m.level == level && m.firstRow == firstRow && m.endRow == endRow &&
            m.from == grid_.from && m.width == grid_.width && m.columns.size() == grid_.columns) {
            std::rotate(merged_.begin(), merged_.begin() + ptrdiff_t(i), merged_.begin() + ptrdiff_t(i) + 1);
            return &merged_.front().columns;
        }
    }
    if (merged_.size() < Kept)
        merged_.emplace_back();
    std::rotate(merged_.begin(), merged_.end() - 1, merged_.end());
    Merged& m = merged_.front();
    m = {&piece, level, firstRow, endRow, grid_.from, grid_.width, std::move(m.columns)};
    m.columns.assign(grid_.columns, record::OverviewRow::Empty());
    m.piece = nullptr;  // valid only once complete

    const StreamTime& stream = timeLine_.Streams()[piece.stream];
    const int64_t c = stream.channelsPerTick;
    // Below level 0 the "rows" are the samples themselves.
    const int64_t rowWords = level < 0 ? 1 : int64_t(record::OverviewRowWords(level));
    // Row r begins at tick (r * rowWords + offset) / c: column k's rows
    // begin at the first row whose tick reaches the column's first tick.
    auto firstRowOf = [&](size_t k) {
        const int64_t words = int64_t(grid_.ticks[k]) * c - piece.offset;
        const int64_t row = words <= 0 ? 0 : (words + rowWords - 1) / rowWords;
        return std::clamp<uint64_t>(uint64_t(row), firstRow, endRow);
    };
    record::RecordingReader& file = *parts_[piece.part];
    if (level < 0 && !MergeSamples(piece, firstRow, endRow, m.columns))
        return nullptr;
    uint64_t row = level < 0 ? endRow : firstRow;
    const record::OverviewRow* rows = nullptr;
    uint64_t rowsFirst = 0, rowsEnd = 0;
    for (size_t k = 0; k < grid_.columns && row < endRow; ++k) {
        const uint64_t end = k + 1 < grid_.columns ? std::max(row, firstRowOf(k + 1)) : endRow;
        record::OverviewRow& column = m.columns[k];
        for (; row < end; ++row) {
            if (row >= rowsEnd) {
                uint64_t available = 0;
                rows = cache_.Rows(file, piece.part, level, row, available, lastError_);
                if (!rows)
                    return nullptr;
                rowsFirst = row;
                rowsEnd = row + available;
            }
            const record::OverviewRow& r = rows[row - rowsFirst];
            for (size_t p = 0; p < size_t(record::OverviewPositions); ++p) {
                column.low[p] = std::min(column.low[p], r.low[p]);
                column.high[p] = std::max(column.high[p], r.high[p]);
            }
        }
    }
    m.piece = &piece;
    return &m.columns;
}

bool Recording::MergeSamples(const Piece& piece, uint64_t firstWord, uint64_t endWord,
                             std::vector<record::OverviewRow>& columns)
{
    const StreamTime& stream = timeLine_.Streams()[piece.stream];
    const int64_t c = stream.channelsPerTick;
    // Column k's words begin at the first word whose tick reaches its first tick.
    auto firstWordOf = [&](size_t k) {
        const int64_t word = int64_t(grid_.ticks[k]) * c - piece.offset;
        return std::clamp<uint64_t>(word <= 0 ? 0 : uint64_t(word), firstWord, endWord);
    };
    record::RecordingReader& file = *parts_[piece.part];
    uint64_t word = firstWord;
    for (size_t k = 0; k < grid_.columns && word < endWord; ++k) {
        const uint64_t end = k + 1 < grid_.columns ? std::max(word, firstWordOf(k + 1)) : endWord;
        record::OverviewRow& column = columns[k];
        while (word < end) {
            uint64_t available = 0;
            const uint16_t* words = cache_.Words(file, piece.part, word, available, lastError_);
            if (!words)
                return false;
            const uint64_t take = std::min(available, end - word);
            for (uint64_t i = 0; i < take; ++i) {
                const size_t p = size_t((word + i) % record::OverviewPositions);
                column.low[p] = std::min(column.low[p], words[i]);
                column.high[p] = std::max(column.high[p], words[i]);
            }
            word += take;
        }
    }
    return true;
}

void Recording::Columns(int channel, double fromSeconds, double secondsPerColumn, std::span<Column> out)
{
    lastError_.clear();
    for (Column& column : out)
        column = Column{};
    if (out.empty() || !(secondsPerColumn > 0) || channel < 0 || channel >= device::ChannelCount)
        return;
    const double toSeconds = fromSeconds + double(out.size()) * secondsPerColumn;
    codes_.resize(out.size());
    for (const Piece& piece : timeLine_.Pieces()) {
        const Segment& segment = timeLine_.Segments()[piece.segment];
        if (segment.endSeconds <= fromSeconds || segment.startSeconds >= toSeconds)
            continue;
        const TickRange ticks = TicksOf(piece, channel, fromSeconds, toSeconds);
        if (ticks.first >= ticks.end)
            continue;
        const StreamTime& stream = timeLine_.Streams()[piece.stream];
        const uint64_t c = stream.channelsPerTick;
        const uint64_t place = stream.PlaceOf(channel);
        MakeGrid(stream, fromSeconds, secondsPerColumn, out.size());
        std::fill(codes_.begin(), codes_.end(), CodeRange{});
        // The words of every channel's ticks in the view, the same range for
        // all 16 calls of a view, so that they share what one of them merged.
        const uint64_t firstPosition = piece.PositionOf(piece.firstWord);
        const uint64_t endPosition = piece.PositionOf(piece.EndWord());
        const uint64_t lastTick = endPosition / c + 1;
        const uint64_t fromPosition =
            std::clamp(std::min(stream.FirstTickFrom(fromSeconds), lastTick) * c, firstPosition, endPosition);
        const uint64_t toPosition =
            std::clamp(std::min(stream.FirstTickFrom(toSeconds), lastTick) * c, fromPosition, endPosition);
        const uint64_t firstWord = piece.WordOf(fromPosition), endWord = piece.WordOf(toPosition);
        // The word positions of /samples (w mod 16) that hold this channel
        // in this piece; none when a scan does not repeat every 16 words.
        uint16_t positions = 0;
        if (16 % c == 0) {
            for (int p = 0; p < record::OverviewPositions; ++p) {
                const int64_t position = (int64_t(p) + piece.offset) % int64_t(c);
                if (uint64_t(position < 0 ? position + int64_t(c) : position) == place)
                    positions = uint16_t(positions | (1u << p));
            }
        }
        const int level = positions != 0 && parts_[piece.part]->HasOverview()
                              ? LevelFor(secondsPerColumn * stream.rateHz * double(c))
                              : -1;
        if (!Accumulate(piece, channel, positions, firstWord, endWord, level))
            continue;  // lastError_ says why; these columns stay as they were
        for (size_t k = 0; k < out.size(); ++k) {
            const CodeRange& range = codes_[k];
            if (range.low > range.high)
                continue;
            const double low = stream.Value(channel, range.low), high = stream.Value(channel, range.high);
            Column& column = out[k];
            column.low = column.empty ? low : std::min(column.low, low);
            column.high = column.empty ? high : std::max(column.high, high);
            column.empty = false;
        }
    }
}

}  // namespace review
