#include "channels/EnvelopePainter.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <vector>

namespace {

using chart::ChartArea;
using channels::EnvelopePainter;
using channels::Traces;

channels::StreamLayout CodesLayout()
{
    channels::StreamLayout layout;
    layout.rateHz = 1000;
    layout.channelsPerTick = 1;  // channel 0 alone
    layout.rangesKnown = false;
    return layout;
}

// Rows of column x that the trace painted.
std::vector<int> PaintedRows(const QImage& image, int x)
{
    std::vector<int> rows;
    for (int y = 0; y < image.height(); ++y)
        if (image.pixel(x, y) != qRgb(0, 0, 0))
            rows.push_back(y);
    return rows;
}

QImage Paint(const Traces& traces, double spanSamples)
{
    QImage image(200, 100, QImage::Format_RGB32);
    image.fill(Qt::black);
    EnvelopePainter envelope;
    envelope.Paint(image, Qt::white, traces, 0, ChartArea{QRectF(0, 0, 200, 100), 0, 65536, spanSamples});
    return image;
}

TEST(EnvelopePainter, AOneSampleSpikeReachesTheTopAtEveryZoom)
{
    // A flat signal at mid scale with one full-scale sample, 1,000 samples
    // before the newest.
    constexpr uint64_t Samples = 100000;
    std::vector<uint16_t> words(Samples, 32768);
    words[Samples - 1001] = 65535;
    for (uint64_t perColumn : {uint64_t(7), uint64_t(50), uint64_t(500)}) {
        SCOPED_TRACE(testing::Message() << perColumn << " samples a column");
        Traces traces(CodesLayout(), 0, perColumn, 200);
        traces.AppendBlock(words);
        const QImage image = Paint(traces, double(perColumn * 200));
        // The spike's column: counted back from the newest at the right edge.
        const int x = 199 - int(traces.NewestColumn(0) - (Samples - 1001) / perColumn);
        const std::vector<int> rows = PaintedRows(image, x);
        ASSERT_FALSE(rows.empty());
        EXPECT_LE(rows.front(), 1);   // up to full scale
        EXPECT_GE(rows.back(), 49);   // down to the flat level
        EXPECT_EQ(PaintedRows(image, x - 3).front(), 49);  // a flat column elsewhere
    }
}

TEST(EnvelopePainter, ZoomedInDrawsTheSamplesWithMarkers)
{
    // 20 samples over 200 pixels: 10 pixels a sample.
    Traces traces(CodesLayout(), 1024, 1, 200);
    std::vector<uint16_t> words(40, 16384);
    words[30] = 49152;
    traces.AppendBlock(words);
    const QImage image = Paint(traces, 20);
    // Sample 30 is the newest but 9: at x = 199.5 - 90.
    const std::vector<int> atSpike = PaintedRows(image, 109);
    ASSERT_FALSE(atSpike.empty());
    EXPECT_NEAR(atSpike.front(), 25, 3);
    // A marker is wider than the line: three columns around a sample.
    for (int x : {108, 109, 110})
        EXPECT_FALSE(PaintedRows(image, x).empty());
}

}  // namespace
