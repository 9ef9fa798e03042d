/*
 * Turns the recorded 16-bit words of one or more parts into CSV, one row per tick. Export fixes
 * the columns from the streams of all parts, writes the header, then has WalkBlocks hand the
 * blocks to CsvWriter. Visit passes over blocks outside the span and reads the others through a
 * cached window; Take sorts words into a pending tick, and EmitRow writes that tick once a word of
 * another tick, a new stream or the end of the walk arrives. A pending tick outlives its block, so
 * a last EmitRow must follow the walk.
 */
#include "review/Export.h"

#include <algorithm>

namespace review {

namespace {

constexpr size_t SampleWindow = size_t(1) << 20;  // words of /samples read at once

ColumnKind KindOf(const device::StreamDescription& stream, uint32_t channel)
{
    if (!stream.configKnown)
        return ColumnKind::Code;
    // Bit 0 of the channel's range decides: 1 is bipolar, 2 is unipolar.
    return (stream.ranges[channel] & 1) != 0 ? ColumnKind::Bipolar : ColumnKind::Unipolar;
}

bool Scans(const device::StreamDescription& stream, uint32_t channel)
{
    // A stream scans one unbroken run of channels: first channel 4 with 4 per tick covers 4 to 7,
    // and 8 is out.
    return channel >= stream.FirstChannel() && channel < stream.FirstChannel() + stream.ChannelsPerTick();
}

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

std::vector<CsvColumn> ColumnsOf(const std::vector<record::StreamRow>& streams, const ExportOptions& options)
{
    std::vector<CsvColumn> columns;
    for (uint32_t channel = 0; channel < device::ChannelCount; ++channel) {
        if (!options.channels[channel])
            continue;
        // A channel whose range differs between streams gets a column for each kind, side by side:
        // ch3_bipolar_V, then ch3_unipolar_V.
        for (ColumnKind kind : {ColumnKind::Bipolar, ColumnKind::Unipolar, ColumnKind::Code}) {
            const bool used = std::any_of(streams.begin(), streams.end(), [&](const record::StreamRow& row) {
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

// Gathers each tick's words and writes it as a row once the tick is whole.
class CsvWriter : public BlockVisitor {
public:
    CsvWriter(const std::vector<record::RecordingReader*>& parts, const ExportOptions& options, CsvOutput& out,
              ExportResult& result)
        : parts_(parts), options_(options), out_(out), result_(result)
    {
        // The streams of all parts are pooled up front, because the header is written before the
        // first block is seen.
        std::vector<record::StreamRow> streams;
        for (const record::RecordingReader* part : parts)
            streams.insert(streams.end(), part->Streams().begin(), part->Streams().end());
        columns_ = ColumnsOf(streams, options);
        window_.reserve(SampleWindow);
    }

    void Header();
    bool Visit(const PlacedBlock& block, const StreamTiming& timing) override;
    void EmitRow();
    const std::string& ReadError() const { return readError_; }

private:
    void BeginStream(const StreamTiming& timing);
    bool ReadWords(size_t part, uint64_t first, uint32_t count, const uint16_t*& words);
    void Take(const StreamTiming& timing, uint64_t position, uint16_t code);

    // Held by reference: the caller's vector and its readers must outlive the writer.
    const std::vector<record::RecordingReader*>& parts_;
    const ExportOptions& options_;
    CsvOutput& out_;
    ExportResult& result_;
    std::vector<CsvColumn> columns_;
    std::array<int, device::ChannelCount> columnOf_{};  // the running stream's; -1: not shown
    std::vector<uint16_t> window_;
    size_t windowPart_ = 0;
    uint64_t windowStart_ = 0;
    // The tick being gathered: its number and time, the codes of its channels.
    bool pending_ = false;
    uint64_t tick_ = 0;
    double tickSeconds_ = 0;
    std::array<uint16_t, device::ChannelCount> codes_{};
    uint32_t present_ = 0;
    bool done_ = false;
    std::string readError_;
};

void CsvWriter::Header()
{
    out_.Put(std::string_view("time_s"));
    for (const CsvColumn& column : columns_) {
        out_.Put(',');
        out_.Put(column.Name());
    }
    out_.Put('\n');
}

void CsvWriter::BeginStream(const StreamTiming& timing)
{
    EmitRow();  // the last tick of the stream before
    // The map may change only after EmitRow, which still needs the old stream's columns for its
    // tick.
    for (auto& column : columnOf_)
        column = -1;
    for (size_t j = 0; j < columns_.size(); ++j) {
        const uint32_t channel = columns_[j].channel;
        if (Scans(timing.stream, channel) && KindOf(timing.stream, channel) == columns_[j].kind)
            columnOf_[channel] = int(j);
    }
}

// `words` points into window_ and holds only until a later call refills it. A request not wholly
// inside the window reloads from `first`: with words 0 to 1048575 held, 1000 words from 1048000
// start a new window at 1048000.
bool CsvWriter::ReadWords(size_t part, uint64_t first, uint32_t count, const uint16_t*& words)
{
    // `count` is at most SampleWindow: a block's words are read a window at
    // a time, whatever size the file says the block has.
    if (part != windowPart_ || first < windowStart_ || first + count > windowStart_ + window_.size()) {
        record::RecordingReader& recording = *parts_[part];
        windowPart_ = part;
        windowStart_ = first;
        const uint64_t available = recording.SampleCount() - first;
        window_.resize(size_t(std::min<uint64_t>(SampleWindow, available)));
        if (!recording.ReadSamples(first, window_, readError_)) {
            // An empty window makes the next request miss, so nothing is served from a failed
            // read.
            window_.clear();
            return false;
        }
    }
    words = window_.data() + (first - windowStart_);
    return true;
}

void CsvWriter::Take(const StreamTiming& timing, uint64_t position, uint16_t code)
{
    // With 4 channels per tick, positions 8 to 11 are tick 2. If a block ends after position 9,
    // the tick stays pending and the next block can complete it.
    const uint64_t tick = position / timing.channelsPerTick;
    if (pending_ && tick != tick_)
        EmitRow();
    if (!pending_) {
        pending_ = true;
        tick_ = tick;
        tickSeconds_ = timing.TimeOf(tick);
        present_ = 0;
    }
    const uint32_t channel = timing.stream.ChannelAt(position);
    codes_[channel] = code;
    // Tells which entries of codes_ belong to this tick; the others are left over from earlier
    // ones.
    present_ |= 1u << channel;
}

void CsvWriter::EmitRow()
{
    if (!pending_)
        return;
    pending_ = false;
    // A tick that holds only hidden channels gives no row, and does not end the export either.
    bool shown = false;
    for (uint32_t channel = 0; channel < device::ChannelCount; ++channel)
        shown |= (present_ & (1u << channel)) != 0 && columnOf_[channel] >= 0;
    if (!shown)
        return;
    // The span is half open: for 12.5 to 20, a tick at 12.5 is written and one at 20 sets done_,
    // which stops the loops in Visit.
    if (tickSeconds_ >= options_.toSeconds) {
        done_ = true;
        return;
    }
    if (tickSeconds_ < options_.fromSeconds)
        return;
    out_.Put(tickSeconds_);
    for (size_t j = 0; j < columns_.size(); ++j) {
        // The comma comes before the test below, so a column without a value becomes an empty
        // field and the row keeps as many fields as the header.
        out_.Put(',');
        const uint32_t channel = columns_[j].channel;
        if ((present_ & (1u << channel)) == 0 || columnOf_[channel] != int(j))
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

bool CsvWriter::Visit(const PlacedBlock& block, const StreamTiming& timing)
{
    if (block.newStream)
        BeginStream(timing);
    const record::BlockRow& row = *block.row;
    // An empty block has no last word: the `samples - 1` below would wrap at position 0.
    if (row.samples == 0)
        return !done_ && !out_.Failed();
    const uint32_t c = timing.channelsPerTick;
    // Judged by the block's last tick: position 100 with 50 samples and 4 channels per tick ends
    // in tick 149 / 4 = 37.
    if (timing.TimeOf((block.position + row.samples - 1) / c) < options_.fromSeconds)
        return true;  // wholly before the span: its words are not read
    if (timing.TimeOf(block.position / c) >= options_.toSeconds) {
        // The pending tick may still lie before the end of the span, so it goes out before the
        // walk stops.
        EmitRow();
        return false;
    }
    // 2500000 samples are taken as 1048576, 1048576 and 402848 words.
    for (uint32_t at = 0; at < row.samples && !done_;) {
        const uint32_t count = uint32_t(std::min<uint64_t>(SampleWindow, row.samples - at));
        const uint16_t* words = nullptr;
        if (!ReadWords(block.part, row.firstSample + at, count, words))
            return false;
        for (uint32_t w = 0; w < count && !done_; ++w)
            Take(timing, block.position + at + w, words[w]);
        at += count;
    }
    return !done_ && !out_.Failed();
}

}  // namespace

std::vector<record::RecordingReader*> ExportInput::Parts() const
{
    // Borrowed pointers, good only while this ExportInput keeps its readers.
    std::vector<record::RecordingReader*> list;
    for (const auto& part : parts)
        list.push_back(part.get());
    return list;
}

bool Export(const std::vector<record::RecordingReader*>& parts, const ExportOptions& options, CsvOutput& out,
            ExportResult& result, std::string& readError, const Progress& progress)
{
    CsvWriter writer(parts, options, out, result);
    writer.Header();
    const bool walked = WalkBlocks(parts, writer, result.notes, readError, progress);
    // A failed ReadWords ends the walk through Visit's false and leaves its reason in the writer,
    // so it is fetched from there.
    if (walked && !writer.ReadError().empty()) {
        readError = writer.ReadError();
        return false;
    }
    // No later word comes to push out the last tick; with none pending the call does nothing.
    if (walked)
        writer.EmitRow();
    return walked;
}

}  // namespace review
