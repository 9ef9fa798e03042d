#include "review/Export.h"

#include <algorithm>
#include <cmath>

namespace review {

namespace {

constexpr size_t BlockChunk = 4096;            // rows of /blocks read at once
constexpr size_t SampleWindow = size_t(1) << 20;  // words of /samples read at once
constexpr uint64_t ProgressEvery = 256;           // blocks between calls of the progress callback

ColumnKind KindOf(const device::StreamDescription& stream, uint32_t channel)
{
    if (!stream.configKnown)
        return ColumnKind::Code;
    return (stream.ranges[channel] & 1) != 0 ? ColumnKind::Bipolar : ColumnKind::Unipolar;
}

bool Scans(const device::StreamDescription& stream, uint32_t channel)
{
    return channel >= stream.FirstChannel() && channel < stream.FirstChannel() + stream.ChannelsPerTick();
}

// How one stream's words become rows: its clock, its scan, the time of its
// first tick on the export's time line, and which column each channel feeds.
struct StreamTiming {
    device::StreamDescription stream;
    double rateHz = 0;
    uint32_t channelsPerTick = 1;
    double startSeconds = 0;
    std::array<int, device::ChannelCount> columnOf{};  // -1: not shown
    uint64_t firstSample = 0;  // first_sample of its first block
    uint64_t lostWords = 0;    // words of the blocks lost since its start

    double TimeOf(uint64_t tick) const { return startSeconds + double(tick) / rateHz; }
};

}  // namespace

std::string CsvColumn::Name() const
{
    const std::string channelName = "ch" + std::to_string(channel);
    switch (kind) {
    case ColumnKind::Bipolar:
        return channelName + "_bipolar_V";
    case ColumnKind::Unipolar:
        return channelName + "_unipolar_V";
    case ColumnKind::Code:
        break;
    }
    return channelName + "_code";
}

device::StreamDescription EffectiveStream(const device::StreamDescription& recorded)
{
    device::StreamDescription stream = recorded;
    if (!stream.configKnown) {
        stream.config[device::StreamDescription::ScanByte] = 0x15;
        stream.config[device::StreamDescription::ChannelsByte] = 0xF0;
    }
    return stream;
}

std::vector<CsvColumn> ColumnsOf(const std::vector<StreamRow>& streams, const ExportOptions& options)
{
    std::vector<CsvColumn> columns;
    for (uint32_t channel = 0; channel < device::ChannelCount; ++channel) {
        if (!options.channels[channel])
            continue;
        for (ColumnKind kind : {ColumnKind::Bipolar, ColumnKind::Unipolar, ColumnKind::Code}) {
            const bool used = std::any_of(streams.begin(), streams.end(), [&](const StreamRow& row) {
                const device::StreamDescription stream = EffectiveStream(row.description);
                return Scans(stream, channel) && KindOf(stream, channel) == kind;
            });
            if (used)
                columns.push_back({channel, kind});
        }
    }
    return columns;
}

namespace {

class Exporter {
public:
    Exporter(RecordingReader& recording, const ExportOptions& options, CsvOutput& out, ExportResult& result)
        : recording_(recording), options_(options), out_(out), result_(result),
          columns_(ColumnsOf(recording.Streams(), options))
    {
        rows_.reserve(BlockChunk);
        window_.reserve(SampleWindow);
    }

    bool Run(std::string& readError, const Progress& progress);

private:
    bool BeginStream(size_t index, const record::BlockRow& first, std::string& error);
    bool ReadWords(uint64_t first, uint32_t count, const uint16_t*& words, std::string& error);
    void Take(uint64_t position, uint16_t code);
    void EmitRow();

    RecordingReader& recording_;
    const ExportOptions& options_;
    CsvOutput& out_;
    ExportResult& result_;
    std::vector<CsvColumn> columns_;
    std::vector<record::BlockRow> rows_;
    std::vector<uint16_t> window_;
    uint64_t windowStart_ = 0;
    StreamTiming timing_;
    bool inStream_ = false;
    double firstStreamStart_ = 0;  // the first stream's start on the monotonic clock, s
    double previousEnd_ = 0;  // the time after the last tick of the stream before
    uint64_t streamEndPosition_ = 0;
    // The tick being gathered: its number and the codes of its channels.
    bool pending_ = false;
    uint64_t tick_ = 0;
    std::array<uint16_t, device::ChannelCount> codes_{};
    uint32_t present_ = 0;
    bool done_ = false;
    uint64_t unreadable_ = 0;
};

bool Exporter::BeginStream(size_t index, const record::BlockRow& first, std::string& error)
{
    EmitRow();
    const StreamTiming previous = timing_;
    timing_ = {};
    timing_.stream = EffectiveStream(recording_.Streams()[index].description);
    timing_.channelsPerTick = timing_.stream.ChannelsPerTick();
    timing_.rateHz = timing_.stream.rateHz;
    timing_.firstSample = first.firstSample;
    if (!(timing_.rateHz > 0)) {
        // No rate written back: the clock follows from the arrival times of
        // the stream's first and last blocks.
        const auto& streams = recording_.Streams();
        const uint64_t end = index + 1 < streams.size() ? streams[index + 1].firstBlock : recording_.BlockCount();
        std::vector<record::BlockRow> last(1);
        if (!recording_.ReadBlocks(end - 1, last)) {
            error = recording_.Error();
            return false;
        }
        const double words = double(last[0].firstSample + last[0].samples) - double(first.firstSample + first.samples);
        const double seconds = double(last[0].monotonicNs - first.monotonicNs) * 1e-9;
        if (!(words > 0 && seconds > 0)) {
            error = "stream " + std::to_string(index + 1) +
                    " has no recorded rate, and too few blocks to tell it from their arrival times";
            return false;
        }
        timing_.rateHz = words / timing_.channelsPerTick / seconds;
        result_.notes.push_back("stream " + std::to_string(index + 1) + " has no recorded rate; " +
                                std::to_string(timing_.rateHz) + " Hz estimated from its blocks' arrival times");
    }
    for (auto& column : timing_.columnOf)
        column = -1;
    for (size_t j = 0; j < columns_.size(); ++j) {
        const uint32_t channel = columns_[j].channel;
        if (Scans(timing_.stream, channel) && KindOf(timing_.stream, channel) == columns_[j].kind)
            timing_.columnOf[channel] = int(j);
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
        previousEnd_ = previous.TimeOf((streamEndPosition_ + previous.channelsPerTick - 1) / previous.channelsPerTick);
        // Never before the end of the stream before, whatever the clocks say.
        timing_.startSeconds = std::max(startOnClock - firstStreamStart_, previousEnd_);
    }
    inStream_ = true;
    streamEndPosition_ = 0;
    return true;
}

bool Exporter::ReadWords(uint64_t first, uint32_t count, const uint16_t*& words, std::string& error)
{
    if (first < windowStart_ || first + count > windowStart_ + window_.size()) {
        windowStart_ = first;
        const uint64_t available = recording_.SampleCount() - first;
        window_.resize(size_t(std::min<uint64_t>(std::max<uint64_t>(SampleWindow, count), available)));
        if (!recording_.ReadSamples(first, window_)) {
            error = recording_.Error();
            return false;
        }
    }
    words = window_.data() + (first - windowStart_);
    return true;
}

void Exporter::Take(uint64_t position, uint16_t code)
{
    const uint64_t tick = position / timing_.channelsPerTick;
    if (pending_ && tick != tick_)
        EmitRow();
    if (!pending_) {
        pending_ = true;
        tick_ = tick;
        present_ = 0;
    }
    const uint32_t channel = timing_.stream.ChannelAt(position);
    codes_[channel] = code;
    present_ |= 1u << channel;
}

void Exporter::EmitRow()
{
    if (!pending_)
        return;
    pending_ = false;
    bool shown = false;
    for (uint32_t channel = 0; channel < device::ChannelCount; ++channel)
        shown |= (present_ & (1u << channel)) != 0 && timing_.columnOf[channel] >= 0;
    if (!shown)
        return;
    const double time = timing_.TimeOf(tick_);
    if (time >= options_.toSeconds) {
        done_ = true;
        return;
    }
    if (time < options_.fromSeconds)
        return;
    out_.Put(time);
    for (size_t j = 0; j < columns_.size(); ++j) {
        out_.Put(',');
        const uint32_t channel = columns_[j].channel;
        if ((present_ & (1u << channel)) == 0 || timing_.columnOf[channel] != int(j))
            continue;
        const uint16_t code = codes_[channel];
        switch (columns_[j].kind) {
        case ColumnKind::Bipolar:
            out_.Put(device::BipolarVolts(code));
            break;
        case ColumnKind::Unipolar:
            out_.Put(device::UnipolarVolts(code));
            break;
        case ColumnKind::Code:
            out_.Put(code);
            break;
        }
    }
    out_.Put('\n');
    ++result_.rows;
}

bool Exporter::Run(std::string& readError, const Progress& progress)
{
    out_.Put(std::string_view("time_s"));
    for (const CsvColumn& column : columns_) {
        out_.Put(',');
        out_.Put(column.Name());
    }
    out_.Put('\n');

    const auto& streams = recording_.Streams();
    const uint64_t blockCount = recording_.BlockCount();
    size_t nextStream = 0;
    for (uint64_t chunk = 0; chunk < blockCount && !done_ && !out_.Failed(); chunk += BlockChunk) {
        rows_.resize(size_t(std::min<uint64_t>(BlockChunk, blockCount - chunk)));
        if (!recording_.ReadBlocks(chunk, rows_)) {
            readError = recording_.Error();
            return false;
        }
        for (size_t i = 0; i < rows_.size() && !done_ && !out_.Failed(); ++i) {
            const record::BlockRow& row = rows_[i];
            const uint64_t block = chunk + i;
            if (block % ProgressEvery == 0 && progress && !progress(block, blockCount))
                return false;
            if (nextStream < streams.size() && block >= streams[nextStream].firstBlock) {
                // The last stream that begins at or before this block.
                while (nextStream + 1 < streams.size() && block >= streams[nextStream + 1].firstBlock)
                    ++nextStream;
                if (!BeginStream(nextStream++, row, readError))
                    return false;
            }
            if (!inStream_) {
                ++unreadable_;  // before the first stream's row: nothing says how to read it
                continue;
            }
            // A row may come before its samples in a file still being written.
            if (row.firstSample + row.samples > recording_.SampleCount()) {
                done_ = true;
                break;
            }
            timing_.lostWords += uint64_t(row.lostBefore) * row.samples;
            const uint64_t position = row.firstSample - timing_.firstSample + timing_.lostWords;
            streamEndPosition_ = position + row.samples;
            if (row.samples == 0)
                continue;
            const uint32_t c = timing_.channelsPerTick;
            if (timing_.TimeOf((streamEndPosition_ - 1) / c) < options_.fromSeconds)
                continue;  // wholly before --from: its words are not read
            if (timing_.TimeOf(position / c) >= options_.toSeconds) {
                EmitRow();
                done_ = true;
                break;
            }
            const uint16_t* words = nullptr;
            if (!ReadWords(row.firstSample, row.samples, words, readError))
                return false;
            for (uint32_t w = 0; w < row.samples && !done_; ++w)
                Take(position + w, words[w]);
        }
    }
    EmitRow();
    if (unreadable_ > 0)
        result_.notes.push_back(std::to_string(unreadable_) +
                                " blocks before the first row of /streams were left out: no stream describes them");
    if (progress)
        progress(blockCount, blockCount);
    return true;
}

}  // namespace

bool Export(RecordingReader& recording, const ExportOptions& options, CsvOutput& out, ExportResult& result,
            std::string& readError, const Progress& progress)
{
    Exporter exporter(recording, options, out, result);
    return exporter.Run(readError, progress);
}

}  // namespace review
