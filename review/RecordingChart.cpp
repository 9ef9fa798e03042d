/*
 * Draws a recording's shown channels into an off-screen picture and copies that to the widget, as
 * one low-to-high column a pixel or, zoomed in far enough, as single samples. ReadColumns fills a
 * column cache keyed by view, width, shown channels and a generation number; PaintTraces and
 * ShownExtremes both read through it. RecordingChanged raises the generation, so that the next
 * paint neither takes the cached columns nor scrolls the old picture. PaintTraces keeps what it
 * drew beside the picture, and ScrollPicture compares the new columns with that to redraw just the
 * ones that differ after a pan.
 */
#include "review/RecordingChart.h"

#include "chart/Palette.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace review {

namespace {

constexpr double ShortestSpanSeconds = 1e-5;
constexpr int NarrowestGapPixels = 3;  // a lost block stays visible when zoomed out
const QColor ChangeColor(0xE0, 0xB0, 0x40);
const QColor GapText(0xE8, 0xC8, 0xC8);

// Two significant digits below 100 s, so 2.13 gives "2.1"; from 100 s on whole seconds in fixed
// notation, as 'g' with two digits would write 250 as "2.5e+02".
QString Duration(double seconds)
{
    return QString::number(seconds, seconds >= 100 ? 'f' : 'g', seconds >= 100 ? 0 : 2);
}

bool SameLayout(const device::StreamLayout& a, const device::StreamLayout& b)
{
    return a == b;
}

}  // namespace

const QColor RecordingChart::GapShade(0x4A, 0x30, 0x30);

// Adds up overlap times tick rate times channels a tick over the segments: 2 s of a segment at
// 1000 Hz with 4 channels a tick are 8000 words. Time outside the segments adds nothing.
uint64_t WordsBetween(const RecordingView& view, double fromSeconds, double toSeconds)
{
    double words = 0;
    for (const Segment& segment : view.Segments()) {
        // Negative for a segment wholly outside the times asked for, which must not take words off
        // the sum.
        const double overlap = std::min(toSeconds, segment.endSeconds) - std::max(fromSeconds, segment.startSeconds);
        if (overlap > 0)
            words += overlap * segment.layout.rateHz * segment.layout.channelsPerTick;
    }
    return uint64_t(words);
}

void RecordingChart::SetWordsWithoutOverview(uint64_t words)
{
    wordsWithoutOverview_ = words;
    update();
}

// The cheap tests come first; the segments are walked only with a limit set and no overview there.
// A span of exactly the limit is still drawn.
bool RecordingChart::TooLongWithoutOverview() const
{
    return view_ != nullptr && wordsWithoutOverview_ > 0 && !view_->HasOverview() &&
           WordsBetween(*view_, LeftSeconds(), RightSeconds()) > wordsWithoutOverview_;
}

RecordingChart::RecordingChart(QWidget* parent) : TimeChart(parent)
{
    // Nothing rolls a recording: zoom and pan move the view at once.
    SetPaused(true);
}

RecordingChart::~RecordingChart() = default;

// Raises the generation even where the new recording has the same times as the old one, whose
// cached columns would otherwise match the key. A null view is taken: the span is then 1 s and
// HasData turns false.
void RecordingChart::SetRecording(RecordingView* view)
{
    view_ = view;
    RecordingChanged();
    ShowWhole();
}

void RecordingChart::RecordingChanged()
{
    ++generation_;
    update();
}

void RecordingChart::ShowWhole()
{
    SetSpanSeconds(view_ != nullptr ? view_->EndSeconds() : 1);
    FollowNewest();
}

// The first cause that applies wins: missing parts, then lost blocks, then plain time. A gap from
// 10 s to 12.13 s with neither reads "pause 2.1 s".
QString RecordingChart::GapLabel(const Gap& gap)
{
    if (gap.missingParts > 0)
        return gap.missingParts == 1 ? QString("part missing") : QString("%1 parts missing").arg(gap.missingParts);
    if (gap.lostBlocks > 0)
        return gap.lostBlocks == 1 ? QString("1 block lost") : QString("%1 blocks lost").arg(gap.lostBlocks);
    return QString("pause %1 s").arg(Duration(gap.toSeconds - gap.fromSeconds));
}

double RecordingChart::NewestSeconds() const
{
    return view_ != nullptr ? view_->EndSeconds() : 0;
}

std::pair<double, double> RecordingChart::SpanLimits() const
{
    // The floor of 0.001 s keeps the upper limit above the lower one for a recording that is still
    // empty.
    return {ShortestSpanSeconds, std::max(NewestSeconds(), 0.001)};
}

bool RecordingChart::InVolts() const
{
    // Looks at the whole recording and not just the view, so a pan does not change the axis unit.
    // No recording, or one without segments, counts as volts.
    if (view_ == nullptr)
        return true;
    // One unit on one axis: codes as soon as a segment's ranges are unknown.
    const auto& segments = view_->Segments();
    return std::all_of(segments.begin(), segments.end(), [](const Segment& s) { return s.layout.rangesKnown; });
}

std::pair<double, double> RecordingChart::FullScale() const
{
    if (!InVolts())
        return {0, 65535};
    // One shown channel with a bipolar range in one segment is enough for -10 to 10 V, otherwise
    // the scale is 0 to 10 V. Without a recording it starts bipolar and the loop has nothing to
    // walk.
    bool bipolar = view_ == nullptr;
    for (const Segment& segment : view_ != nullptr ? view_->Segments() : std::vector<Segment>{})
        for (int c = segment.layout.firstChannel; c < segment.layout.EndChannel(); ++c)
            bipolar = bipolar || (ChannelShown(c) && segment.layout.ranges[size_t(c)] == device::Range::Bipolar);
    return {bipolar ? -10.0 : 0.0, 10.0};
}

// Needs view_ set. It is const because ShownExtremes calls it too, hence the mutable cache.
void RecordingChart::ReadColumns() const
{
    const int width = std::max(PlotRect().width(), 1);
    const ColumnsKey key{LeftSeconds(), DrawnSpanSeconds(), width, generation_, ShownChannels()};
    if (columnsRead_ && key == columnsKey_)
        return;
    // The key is kept before the read, so a failed read is not tried again until the key changes;
    // readError_ stays as long and is reported with each paint that draws the traces.
    columnsKey_ = key;
    columnsRead_ = true;
    readError_.clear();
    const double perColumn = key.span / width;
    for (int c = 0; c < chart::ChannelCount; ++c) {
        auto& columns = columns_[size_t(c)];
        columns.assign(size_t(width), Column{});
        if (ChannelShown(c))
            view_->Columns(c, key.left, perColumn, columns);
        if (readError_.empty())
            readError_ = view_->LastError();
    }
    // A column joins the one before unless a gap lies between their
    // middles: zoomed out, a lost block is narrower than a column.
    breaks_.assign(size_t(width), 0);
    for (const Gap& gap : view_->Gaps()) {
        // Measured in columns and shifted by half of one, so that column k's middle lies at k. A
        // gap from 3.2 to 3.4 columns gives 2.7 and 2.9, which marks column 3 alone: its middle is
        // the first one past the gap. A gap from 3.2 to 6.9 marks 3 to 7.
        const double first = (gap.fromSeconds - key.left) / perColumn - 0.5;
        const double last = (gap.toSeconds - key.left) / perColumn - 0.5;
        // The clamps keep k inside breaks_; for a gap wholly left or right of the plot they leave
        // an empty range.
        const long from = std::max(0L, long(std::floor(first)) + 1);
        const long to = std::min(long(width) - 1, long(std::ceil(last)));
        for (long k = from; k <= to; ++k)
            breaks_[size_t(k)] = 1;
    }
}

std::optional<std::pair<double, double>> RecordingChart::ShownExtremes() const
{
    // Asked before ReadColumns, which without an overview would read every sample of the span.
    if (view_ == nullptr || TooLongWithoutOverview())
        return std::nullopt;
    ReadColumns();
    double low = INFINITY;
    double high = -INFINITY;
    for (int c = 0; c < chart::ChannelCount; ++c) {
        if (!ChannelShown(c))
            continue;
        for (const Column& column : columns_[size_t(c)]) {
            if (column.empty)
                continue;
            low = std::min(low, column.low);
            high = std::max(high, column.high);
        }
    }
    // Still the wrong way round when no shown column held a value.
    if (!(low <= high))
        return std::nullopt;
    return std::pair{low, high};
}

// Goes by the segments that overlap the view; one that just touches its edge does not count. 0
// when the view lies outside them all.
double RecordingChart::HighestRateShown() const
{
    double rate = 0;
    for (const Segment& segment : view_->Segments())
        if (segment.endSeconds > LeftSeconds() && segment.startSeconds < RightSeconds())
            rate = std::max(rate, segment.layout.ChannelRateHz());
    return rate;
}

void RecordingChart::PaintTraces(QPainter& painter, const QRect& plot)
{
    painter.save();
    painter.setClipRect(plot);
    // Gaps and text go straight to the widget here. picture_ and its keys stay as they are and
    // still describe each other for a later paint.
    if (TooLongWithoutOverview()) {
        painter.fillRect(plot, chart::DarkBackground);
        PaintGaps(painter, plot);
        painter.setPen(GapText);
        painter.drawText(plot, Qt::AlignCenter,
                         "Building the overview: the traces of so long a span follow when it is done.\n"
                         "Zoom in to see the samples meanwhile.");
        painter.restore();
        return;
    }
    ReadColumns();
    const auto [low, high] = ShownValues();
    // Fewer than one sample a pixel: on 800 pixels, 0.5 s at 1000 Hz is 500 samples and drawn as
    // samples, 1 s is 1000 and drawn as columns.
    const bool samples = HighestRateShown() * DrawnSpanSeconds() < plot.width();
    const chart::ChartArea area{QRectF(QPointF(0, 0), QSizeF(plot.size())), low, high, 0};
    // The left edge is left out on purpose: a pan changes nothing else, and pictureLeft_ holds it
    // for ScrollPicture.
    const PictureKey key{plot.size(), low, high, DrawnSpanSeconds(), generation_, ShownChannels()};
    // Gap bands and labels are part of the picture, and a label's place depends on the plot's edge
    // and its neighbours, so moved pixels would put it wrong.
    const bool columns = !samples && !GapShown();
    // A pan moves the picture and draws what changed; anything else draws
    // it whole: the traces written over the gaps drawn there first.
    if (!(columns && pictureScrolls_ && key == pictureKey_ && ScrollPicture(area))) {
        if (picture_.size() != plot.size())
            picture_ = QImage(plot.size(), QImage::Format_RGB32);
        picture_.fill(chart::DarkBackground);
        {
            QPainter gaps(&picture_);
            gaps.setFont(painter.font());
            // PaintGaps works in widget coordinates; this brings the plot's top left to the
            // picture's 0, 0.
            gaps.translate(-plot.topLeft());
            PaintGaps(gaps, plot);
        }
        for (int c = 0; c < chart::ChannelCount; ++c) {
            if (!ChannelShown(c))
                continue;
            if (samples)
                PaintSamples(plot, c);
            else
                columnPainter_.PaintValueColumns<Column>(picture_, chart::ChannelColor(c), columns_[size_t(c)], area,
                                                         breaks_);
        }
    }
    // Set after the drawing, since ScrollPicture above still needs the old left edge, columns and
    // breaks.
    pictureKey_ = key;
    pictureScrolls_ = columns;
    pictureLeft_ = LeftSeconds();
    if (columns) {
        // Copied rather than swapped: columns_ remains the cache for the next paint with the same
        // key.
        for (int c = 0; c < chart::ChannelCount; ++c)
            drawn_[size_t(c)].assign(columns_[size_t(c)].begin(), columns_[size_t(c)].end());
        drawnBreaks_.assign(breaks_.begin(), breaks_.end());
    }
    painter.drawImage(plot.topLeft(), picture_);
    // Drawn on the widget and not into picture_, so a scrolled picture carries no old lines or
    // labels along.
    PaintSegmentChanges(painter, plot);
    painter.restore();
    if (!readError_.empty())
        emit ReadFailed(QString::fromStdString(readError_));
}

// Looks one span further on both sides: for a view from 10 to 12 s, a gap that reaches into 8 to
// 14 s counts.
bool RecordingChart::GapShown() const
{
    // Wider than the gaps themselves: a narrow gap's band is widened to
    // NarrowestGapPixels, and its label may stand beside it.
    const double margin = DrawnSpanSeconds();
    for (const Gap& gap : view_->Gaps())
        if (gap.toSeconds >= LeftSeconds() - margin && gap.fromSeconds <= RightSeconds() + margin)
            return true;
    return false;
}

// Works out the shift in columns, finds the columns that differ, then moves the pixel rows and
// paints the differing runs again. With 2 s on 1000 columns, a pan of 10 ms to the right is a
// shift of 5: the rows move left by 5 and columns 995 to 999 are new. Needs the same PictureKey as
// the old picture, which the caller checks.
bool RecordingChart::ScrollPicture(const chart::ChartArea& area)
{
    const int width = picture_.width();
    const int height = picture_.height();
    const double moved = (LeftSeconds() - pictureLeft_) / (DrawnSpanSeconds() / width);
    const double whole = std::round(moved);
    // The tolerance takes up rounding in the times. A shift of a full width leaves no old pixel to
    // keep, and the bound also keeps the cast to int in range.
    if (std::abs(moved - whole) > 1e-3 || std::abs(whole) >= width || breaks_.size() != size_t(width))
        return false;
    const int shift = int(whole);  // the old picture's column x + shift is the new column x
    // A column is drawn again when it or the one before it (it is joined to
    // that one) differs from what the old picture showed there.
    int count = 0;
    std::vector<std::pair<int, int>> runs;  // [first, end) of the columns drawn again
    bool previousDiffers = false;
    for (int x = 0; x < width; ++x) {
        const int old = x + shift;
        // The tests on old come first, as they guard the reads of drawnBreaks_ and drawn_ below.
        bool differs = old < 0 || old >= width || breaks_[size_t(x)] != drawnBreaks_[size_t(old)];
        for (int c = 0; c < chart::ChannelCount && !differs; ++c) {
            if (!ChannelShown(c))
                continue;
            const Column& now = columns_[size_t(c)][size_t(x)];
            const Column& then = drawn_[size_t(c)][size_t(old)];
            differs = now.empty != then.empty || (!now.empty && (now.low != then.low || now.high != then.high));
        }
        if (differs || previousDiffers) {
            ++count;
            // Neighbouring columns grow one run, so they share one clip and one paint call a
            // channel.
            if (!runs.empty() && runs.back().second == x)
                runs.back().second = x + 1;
            else
                runs.push_back({x, x + 1});
        }
        previousDiffers = differs;
    }
    // Much changed: drawing it whole costs no more.
    if (count > width / 2 || runs.size() > 16)
        return false;
    const QRgb background = chart::DarkBackground.rgb();
    uchar* bits = picture_.bits();
    const qsizetype stride = picture_.bytesPerLine();
    const int kept = width - std::abs(shift);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(bits + y * stride);
        // The two ranges overlap, hence memmove. A shift of 5 copies from column 5 to 0, a shift
        // of -5 from column 0 to 5.
        if (shift != 0)
            std::memmove(row + std::max(0, -shift), row + std::max(0, shift), size_t(kept) * sizeof(QRgb));
        // After the move, or old pixels would be shifted into the cleared columns.
        for (const auto& [first, end] : runs)
            std::fill(row + first, row + end, background);
    }
    for (const auto& [first, end] : runs) {
        const QRect clip(first, 0, end - first, height);
        // Same channel order as in a whole paint, so where traces cross the same one ends on top.
        for (int c = 0; c < chart::ChannelCount; ++c)
            if (ChannelShown(c))
                columnPainter_.PaintValueColumns<Column>(picture_, chart::ChannelColor(c), columns_[size_t(c)], area,
                                                         breaks_, clip);
    }
    ++scrolledPaints_;
    return true;
}

// Takes widget coordinates; PaintTraces translates the painter when the target is the picture.
void RecordingChart::PaintGaps(QPainter& painter, const QRect& plot)
{
    const QFontMetrics metrics = painter.fontMetrics();
    int row = 0;  // labels of neighbouring gaps on rows of their own
    double lastLabelRight = -1e9;
    for (const Gap& gap : view_->Gaps()) {
        if (gap.toSeconds < LeftSeconds() || gap.fromSeconds > RightSeconds())
            continue;
        double left = XOfTime(gap.fromSeconds);
        double right = XOfTime(gap.toSeconds);
        if (right - left < NarrowestGapPixels) {
            // Widened about its middle: a band from 100 to 101 becomes 99 to 102.
            const double middle = (left + right) / 2;
            left = middle - NarrowestGapPixels / 2.0;
            right = middle + NarrowestGapPixels / 2.0;
        }
        painter.fillRect(QRectF(left, plot.top(), right - left, plot.height()), GapShade);
        const QString label = GapLabel(gap);
        // A band that starts before the last label ends puts its label one row lower, with the
        // fourth back on the first row; one that starts clear of it returns to the top row.
        row = left < lastLabelRight ? (row + 1) % 3 : 0;
        // The label of a gap that began left of the view stays readable at the plot's left edge.
        const double x = std::clamp(left + 3, double(plot.left() + 3), double(plot.right()));
        const double y = plot.top() + metrics.ascent() + 18 + row * metrics.height();
        painter.setPen(GapText);
        painter.drawText(QPointF(x, y), label);
        lastLabelRight = x + metrics.horizontalAdvance(label);
    }
}

void RecordingChart::PaintSegmentChanges(QPainter& painter, const QRect& plot)
{
    const auto& segments = view_->Segments();
    const QFontMetrics metrics = painter.fontMetrics();
    painter.setPen(QPen(ChangeColor, 0, Qt::DashDotLine));
    // Starts at 1 because each segment is compared with the one before it; a segment that follows
    // with the same layout, as after a mere pause, gets no line.
    for (size_t k = 1; k < segments.size(); ++k) {
        const Segment& segment = segments[k];
        const device::StreamLayout& before = segments[k - 1].layout;
        if (SameLayout(before, segment.layout))
            continue;
        if (segment.startSeconds < LeftSeconds() || segment.startSeconds > RightSeconds())
            continue;
        const double x = XOfTime(segment.startSeconds);
        painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        QStringList changes;
        if (before.rateHz != segment.layout.rateHz || before.firstChannel != segment.layout.firstChannel ||
            before.channelsPerTick != segment.layout.channelsPerTick)
            changes << QString("rate %1 Hz").arg(segment.layout.ChannelRateHz(), 0, 'g', 6);
        if (before.rangesKnown != segment.layout.rangesKnown || before.ranges != segment.layout.ranges)
            changes << "ranges changed";
        const QString label = changes.join(", ");
        // Right of the line, or left of it where the plot ends first.
        const int width = metrics.horizontalAdvance(label);
        // With the line at 790, a label 60 wide and the plot's right edge at 799, the label would
        // end at 853, so it starts at 727 instead.
        const double left = x + 3 + width <= plot.right() ? x + 3 : x - 3 - width;
        painter.drawText(QPointF(left, plot.bottom() - metrics.descent() - 3), label);
    }
}

void RecordingChart::PaintSamples(const QRect& plot, int channel)
{
    // Two samples a pixel at most reach here; a little over that is read so
    // that the line leaves the plot where it should.
    const size_t limit = size_t(plot.width()) * 2 + 4;
    const double margin = DrawnSpanSeconds() / plot.width();
    view_->Samples(channel, LeftSeconds() - margin, RightSeconds() + margin, limit, seconds_, values_);
    if (readError_.empty())
        readError_ = view_->LastError();
    const auto [low, high] = ShownValues();
    // Relies on ShownValues giving a high above its low.
    const double pixelsPerValue = plot.height() / (high - low);
    const auto& gaps = view_->Gaps();
    // The spacing handed to the painter with each run: 800 pixels for 0.1 s at 1000 Hz make 8
    // pixels a sample. Without a segment in view it is 1, which also avoids a division by zero.
    const double pixelsPerSample = HighestRateShown() > 0 ? plot.width() / (DrawnSpanSeconds() * HighestRateShown()) : 1;
    // A run of samples with no gap between them is one line.
    size_t gap = 0;
    points_.clear();
    const auto flush = [&] {
        samplePainter_.PaintRun(picture_, chart::ChannelColor(channel), picture_.rect(),
                                std::span<const QPointF>(points_.constData(), size_t(points_.size())),
                                pixelsPerSample);
        points_.clear();
    };
    for (size_t k = 0; k < seconds_.size(); ++k) {
        bool broken = false;
        // Walks gaps and samples together, so both must be in time order. With samples at 1.01 and
        // 1.05 s and a gap between those times, the gap is passed at the second sample and breaks
        // the line there. Gaps before the first sample are passed without a break.
        while (gap < gaps.size() && gaps[gap].toSeconds <= seconds_[k]) {
            broken = broken || (k > 0 && seconds_[k - 1] <= gaps[gap].fromSeconds);
            ++gap;
        }
        if (broken)
            flush();
        // In the picture's coordinates: the plot's top left at 0, 0.
        points_.append(QPointF(XOfTime(seconds_[k]) - plot.left(),
                               plot.bottom() - (values_[k] - low) * pixelsPerValue - plot.top()));
    }
    // The last run has no gap after it to flush it.
    flush();
}

}  // namespace review
