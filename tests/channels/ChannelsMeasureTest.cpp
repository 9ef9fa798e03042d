// The Channels window's measuring: zoom and pan with the mouse, the cursors
// and what they read, the statistics' pace, and the choices it remembers.
#include "channels/ChannelsWindow.h"
#include "channels/Palette.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

namespace {

using namespace channels;

constexpr double Rate = 10000;  // scans a second: 320 scans a block are 32 ms

// Scan s of channel c holds code (s + 1000 c) mod 65536: a ramp whose value
// says which sample it is.
uint16_t CodeOf(uint64_t scan, int channel) { return uint16_t(scan + 1000 * uint64_t(channel)); }

std::vector<uint16_t> RampBlock(uint64_t firstScan)
{
    std::vector<uint16_t> words(5120);
    for (size_t k = 0; k < words.size(); ++k)
        words[k] = CodeOf(firstScan + k / 16, int(k % 16));
    return words;
}

double VoltsOf(uint64_t scan, int channel) { return CodeToVolts(Range::Bipolar, CodeOf(scan, channel)); }

// Runs before the window is made, so that no test sees another's choices.
struct ForgottenChoices {
    ForgottenChoices() { QSettings("Korvane", "Korvane").remove("channels"); }
};

struct MeasureTest : testing::Test {
    ForgottenChoices forgotten;
    ChannelFeed feed{64 * 5120, 64};
    std::unique_ptr<ChannelsWindow> window = std::make_unique<ChannelsWindow>(feed);
    ChannelChart* chart = window->Chart();
    QTableWidget* stats = window->findChild<QTableWidget*>("ChannelStats");
    uint64_t scans = 0;

    void SetUp() override
    {
        window->resize(1000, 700);
        window->show();
        StreamLayout layout;
        layout.rateHz = Rate;
        layout.rangesKnown = true;
        layout.ranges.fill(Range::Bipolar);
        window->SetStream(layout);
    }
    // `blocks` more ramp blocks, taken and shown.
    void Stream(int blocks)
    {
        for (int k = 0; k < blocks; ++k, scans += 320)
            feed.Offer(RampBlock(scans).data(), 5120, scans / 320);
        window->Drain();
        window->UpdateStatistics();
        chart->grab();  // painted: the mouse maps against the picture on screen
    }
    QString Cell(int row, int column) const { return stats->item(row, column)->text(); }
    QPointF PlotPoint(double fx, double fy) const
    {
        const QRectF plot(chart->PlotRect());
        return {plot.left() + fx * plot.width(), plot.top() + fy * plot.height()};
    }
    void Wheel(QPointF at, int notches, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWheelEvent event(at, chart->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(chart, &event);
    }
    void Drag(QPointF from, QPointF to, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButtons held) {
            QMouseEvent event(type, at, chart->mapToGlobal(at), Qt::LeftButton, held, modifiers);
            QApplication::sendEvent(chart, &event);
        };
        send(QEvent::MouseButtonPress, from, Qt::LeftButton);
        for (int step = 1; step <= 4; ++step)
            send(QEvent::MouseMove, from + (to - from) * step / 4, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, to, Qt::NoButton);
    }
    bool Paused() const { return window->findChild<QPushButton*>("PauseButton")->isChecked(); }
};

TEST_F(MeasureTest, ASampleIsDrawnWhereTheTimeAxisSaysItIs)
{
    // Channel 0 at code 0 but for one scan at full scale, 1.2 s in.
    constexpr uint64_t Spike = 12000;
    for (int block = 0; block < 38; ++block, scans += 320) {  // to 1.216 s
        std::vector<uint16_t> words(5120, 0);
        if (Spike >= scans && Spike < scans + 320)
            words[(Spike - scans) * 16] = 65535;
        feed.Offer(words.data(), 5120, scans / 320);
    }
    window->Drain();
    window->findChild<QDoubleSpinBox*>("RangeLowBox")->setValue(-11);
    window->findChild<QDoubleSpinBox*>("RangeHighBox")->setValue(11);
    const auto spikeColumn = [&] {
        const QImage image = chart->grab().toImage();
        const int y = int(chart->YOfValue(9.9));
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) | 0xFF000000u) == ChannelColor(0).rgb())
                return x;
        return -1;
    };
    auto* span = window->findChild<QComboBox*>("SpanBox");
    // Rolling over the ring's columns (10 s: 127 samples a column, the span
    // rounded up by 0.3 %), rolling from the history at the exact width (100
    // ms: 1.27 a column would round by 58 %), and paused and zoomed about the
    // spike.
    for (int index : {4, 2}) {
        span->setCurrentIndex(index);
        SCOPED_TRACE(span->currentText().toStdString());
        EXPECT_EQ(chart->DrawsRing(), index == 4);
        EXPECT_NEAR(spikeColumn(), chart->XOfTime(1.2), 1.0);
    }
    span->setCurrentIndex(3);
    window->findChild<QPushButton*>("PauseButton")->click();
    Wheel(QPointF(chart->XOfTime(1.2), chart->PlotRect().center().y()), 5);
    EXPECT_NEAR(spikeColumn(), chart->XOfTime(1.2), 1.0);
}

TEST_F(MeasureTest, RollingScrollsThePictureAndDrawsOnlyTheNewColumns)
{
    auto* span = window->findChild<QComboBox*>("SpanBox");
    span->setCurrentIndex(4);  // 10 s: 127 samples a column
    auto* range = window->findChild<QComboBox*>("RangeBox");
    range->setCurrentIndex(1);  // ±10 V
    ASSERT_TRUE(chart->DrawsRing());
    std::mt19937 random(3);
    std::uniform_int_distribution<int> code(0, 65535);
    for (int step = 0; step < 12; ++step) {
        // Blocks of every length: whole and partial scans, several columns.
        for (int k = 0; k < 1 + step % 3; ++k) {
            std::vector<uint16_t> words(size_t(1000 + 777 * step));
            for (uint16_t& word : words)
                word = uint16_t(code(random) / 4 + 8192 * (step % 4));
            feed.Offer(words.data(), uint32_t(words.size()), scans++);
        }
        window->Drain();
        chart->grab();
    }
    EXPECT_GE(chart->ScrolledPaints(), 10u);

    // The same traces drawn whole by a chart of their own.
    ChannelChart whole;
    whole.resize(chart->size());
    whole.SetTraces(window->CurrentTraces());
    whole.SetSpanSeconds(10);
    whole.SetValueRange(ValueRange::Bipolar10);
    const QImage scrolled = chart->grab().toImage();
    const QImage drawn = whole.grab().toImage();
    int differ = 0, firstX = -1, firstY = -1;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            if (scrolled.pixel(x, y) != drawn.pixel(x, y) && differ++ == 0)
                firstX = x, firstY = y;
    EXPECT_EQ(differ, 0) << "pixels differ, the first at " << firstX << ", " << firstY;
    EXPECT_EQ(whole.ScrolledPaints(), 0u);
}

TEST_F(MeasureTest, TheWheelZoomsTimeAboutThePointerAndWithCtrlTheValues)
{
    Stream(40);  // 1.28 s
    // Running: the span narrows and the newest sample stays at the right.
    Wheel(PlotPoint(0.3, 0.5), 1);
    EXPECT_DOUBLE_EQ(chart->SpanSeconds(), 0.8);
    EXPECT_TRUE(chart->FollowsNewest());
    EXPECT_FALSE(Paused());
    EXPECT_EQ(window->findChild<QComboBox*>("SpanBox")->currentText(), "800 ms");

    // Paused: the time under the pointer stays under it.
    window->findChild<QPushButton*>("PauseButton")->click();
    const QPointF at = PlotPoint(0.25, 0.5);
    const double before = chart->TimeOfX(at.x());
    const double span = chart->DrawnSpanSeconds();
    EXPECT_NEAR(span, 0.8, 0.008);  // whole samples a column, within 1 %
    Wheel(at, 2);
    EXPECT_NEAR(chart->TimeOfX(at.x()), before, 1e-9);
    EXPECT_NEAR(chart->SpanSeconds(), span * 0.64, 1e-12);
    EXPECT_DOUBLE_EQ(chart->DrawnSpanSeconds(), chart->SpanSeconds());
    Wheel(at, -2);
    EXPECT_NEAR(chart->SpanSeconds(), span, 1e-12);

    chart->grab();
    const auto [low, high] = chart->Values();
    Wheel(PlotPoint(0.5, 0.5), 1, Qt::ControlModifier);
    const auto [zoomedLow, zoomedHigh] = chart->Values();
    EXPECT_NEAR(zoomedHigh - zoomedLow, 0.8 * (high - low), 1e-9);
    EXPECT_EQ(chart->CurrentValueRange(), ValueRange::Typed);
    EXPECT_EQ(window->findChild<QComboBox*>("RangeBox")->currentText(), "Typed");
    EXPECT_NEAR(window->findChild<QDoubleSpinBox*>("RangeHighBox")->value(), zoomedHigh, 1e-4);
}

TEST_F(MeasureTest, ADragPansIntoThePastAndARectangleZoomsIntoItThenResetRolls)
{
    Stream(40);
    window->findChild<QComboBox*>("SpanBox")->setCurrentIndex(2);  // 100 ms
    const double right = chart->RightSeconds();

    // A drag to the right on a running chart pauses it and shows the past.
    Drag(PlotPoint(0.2, 0.5), PlotPoint(0.7, 0.5));
    EXPECT_TRUE(Paused());
    EXPECT_NEAR(chart->RightSeconds(), right - 0.05, 1e-3);
    Stream(4);  // paused: the picture stays
    EXPECT_NEAR(chart->RightSeconds(), right - 0.05, 1e-3);

    // Shift and a drag: the rectangle's times and values.
    const QPointF from = PlotPoint(0.25, 0.2);
    const QPointF to = PlotPoint(0.75, 0.6);
    const double t0 = chart->TimeOfX(from.x());
    const double t1 = chart->TimeOfX(to.x());
    const double v0 = chart->ValueOfY(to.y());
    const double v1 = chart->ValueOfY(from.y());
    Drag(from, to, Qt::ShiftModifier);
    EXPECT_NEAR(chart->LeftSeconds(), t0, 2 * 0.1 / chart->PlotRect().width());
    EXPECT_NEAR(chart->RightSeconds(), t1, 2 * 0.1 / chart->PlotRect().width());
    const auto [low, high] = chart->Values();
    EXPECT_NEAR(low, v0, (v1 - v0) * 0.02);
    EXPECT_NEAR(high, v1, (v1 - v0) * 0.02);
    // The ramp of channel 0 in the window drawn from the history: its
    // statistics are over the samples shown.
    window->UpdateStatistics();
    const auto [first, end] = chart->ShownSamples(0);
    EXPECT_EQ(Cell(0, 3), QString::number(VoltsOf(first, 0), 'f', 5));
    EXPECT_EQ(Cell(0, 4), QString::number(VoltsOf(end - 1, 0), 'f', 5));

    window->findChild<QPushButton*>("ResetZoomButton")->click();
    EXPECT_TRUE(chart->FollowsNewest());
    EXPECT_DOUBLE_EQ(chart->SpanSeconds(), 0.1);
    EXPECT_EQ(chart->CurrentValueRange(), ValueRange::Auto);
    window->findChild<QPushButton*>("PauseButton")->click();
    EXPECT_FALSE(Paused());
    EXPECT_TRUE(chart->FollowsNewest());
}

TEST_F(MeasureTest, CursorsReadTimesValuesAndTheStatisticsBetweenThem)
{
    Stream(20);  // scans 0 .. 6,399
    chart->SetCursor(Cursor::A, 0.1);   // scan 1,000
    chart->SetCursor(Cursor::B, 0.35);  // scan 3,500
    chart->SetCursor(Cursor::Level, 2.5);
    window->UpdateStatistics();
    const QString readout = window->findChild<QLabel*>("CursorReadout")->text();
    EXPECT_TRUE(readout.contains("A 0.100000 s")) << readout.toStdString();
    EXPECT_TRUE(readout.contains(QString::fromUtf8("\u0394t 0.250000 s"))) << readout.toStdString();
    EXPECT_TRUE(readout.contains(QString::fromUtf8("1/\u0394t 4.000 Hz"))) << readout.toStdString();
    EXPECT_TRUE(readout.contains("Level 2.50000 V")) << readout.toStdString();
    for (int c : {0, 9}) {
        EXPECT_EQ(Cell(c, AtAColumn), QString::number(VoltsOf(1000, c), 'f', 5));
        EXPECT_EQ(Cell(c, AtBColumn), QString::number(VoltsOf(3500, c), 'f', 5));
        // Min, max and last of the samples [1,000, 3,500); the ramp's mean.
        EXPECT_EQ(Cell(c, 3), QString::number(VoltsOf(1000, c), 'f', 5));
        EXPECT_EQ(Cell(c, 4), QString::number(VoltsOf(3499, c), 'f', 5));
        EXPECT_EQ(Cell(c, 1), QString::number(VoltsOf(3499, c), 'f', 5));
        const double meanCode = (CodeOf(1000, c) + CodeOf(3499, c)) / 2.0;
        EXPECT_EQ(Cell(c, 2), QString::number(meanCode / 3276.8 - 10, 'f', 5));
    }
    EXPECT_TRUE(window->findChild<QLabel*>("StatisticsScope")->text().startsWith("Statistics between cursors A and B"));

    // Cursor A dragged to 0.2 s.
    const QPointF a(chart->XOfTime(0.1), chart->PlotRect().center().y());
    Drag(a, QPointF(chart->XOfTime(0.2), a.y()));
    EXPECT_NEAR(*chart->CursorValue(Cursor::A), 0.2, 1e-9);
    EXPECT_FALSE(Paused());

    chart->ClearCursors();
    window->UpdateStatistics();
    EXPECT_EQ(Cell(0, AtAColumn), "");
    EXPECT_TRUE(window->findChild<QLabel*>("StatisticsScope")->text().startsWith("Statistics over the span shown"));
}

TEST_F(MeasureTest, TheTableIsUpdatedAtMostTenTimesASecond)
{
    Stream(2);
    const QString mean = Cell(0, 2);
    for (int k = 0; k < 3; ++k, scans += 320)
        feed.Offer(RampBlock(scans).data(), 5120, scans / 320);
    window->Drain();  // within 100 ms of the last update: not yet
    EXPECT_EQ(Cell(0, 2), mean);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Cell(0, 2) != mean; }, 1000));
}

TEST_F(MeasureTest, TheWindowRemembersItsSpanRangeAndHiddenChannels)
{
    auto* span = window->findChild<QComboBox*>("SpanBox");
    span->setCurrentIndex(4);
    window->findChild<QDoubleSpinBox*>("RangeLowBox")->setValue(-2.5);
    window->findChild<QDoubleSpinBox*>("RangeHighBox")->setValue(7.5);
    window->findChild<QListWidget*>("ChannelLegend")->item(5)->setCheckState(Qt::Unchecked);
    window->resize(900, 640);
    window->close();
    window.reset();

    ChannelsWindow again(feed);
    EXPECT_EQ(again.findChild<QComboBox*>("SpanBox")->currentText(), "10 s");
    EXPECT_DOUBLE_EQ(again.Chart()->SpanSeconds(), 10);
    EXPECT_EQ(again.Chart()->CurrentValueRange(), ValueRange::Typed);
    EXPECT_EQ(again.Chart()->Values(), std::pair(-2.5, 7.5));
    EXPECT_FALSE(again.Chart()->ChannelShown(5));
    EXPECT_EQ(again.findChild<QListWidget*>("ChannelLegend")->item(5)->checkState(), Qt::Unchecked);
    EXPECT_TRUE(again.Chart()->ChannelShown(6));
    EXPECT_EQ(again.size(), QSize(900, 640));
}

}  // namespace
