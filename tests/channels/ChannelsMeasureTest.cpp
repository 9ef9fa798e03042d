// The Channels window's measuring: zoom and pan with the mouse, the cursors
// and what they read, the statistics' pace, and the choices it remembers.
#include "channels/ChannelsWindow.h"
#include "chart/Palette.h"
#include "chart/StatisticsTable.h"
#include "ChartPixels.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QContextMenuEvent>
#include <QTimer>
#include <QMouseEvent>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <tuple>
#include <random>
#include <vector>

namespace {

using namespace channels;
using namespace chart;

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
        // Larger than the offscreen screen (800 x 800): resized once shown,
        // as a window the user makes larger, after its first show placed it.
        window->show();
        window->resize(1000, 700);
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
    // Three rows near the top: the grid, drawn over the traces, may cross
    // one of them.
    const auto spikeColumn = [&] {
        const QImage image = chart->grab().toImage();
        for (int x = 0; x < image.width(); ++x)
            for (const double volts : {9.9, 9.3, 8.7})
                if ((image.pixel(x, int(chart->YOfValue(volts))) | 0xFF000000u) == ChannelColor(0).rgb())
                    return x;
        return -1;
    };
    auto* span = window->findChild<QComboBox*>("SpanBox");
    // Rolling over the ring's columns at any span, whole samples a column
    // or not (10 s: about 127 samples a column; 100 ms: about 1.27), and
    // paused and zoomed about the spike.
    for (int index : {4, 2}) {
        span->setCurrentIndex(index);
        SCOPED_TRACE(span->currentText().toStdString());
        EXPECT_TRUE(chart->DrawsRing());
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
    auto* range = window->findChild<QComboBox*>("RangeBox");
    range->setCurrentIndex(1);  // ±10 V
    // 10 s (about 127 samples a column: the picture fills part of its width)
    // and 100 ms (about 1.3, not whole samples; the circular picture wraps
    // many times).
    for (const int index : {4, 2}) {
    SCOPED_TRACE(span->itemText(index).toStdString());
    span->setCurrentIndex(index);
    ASSERT_TRUE(chart->DrawsRing());
    const uint64_t scrolledBefore = chart->ScrolledPaints();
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
    // At 100 ms a step of over a picture's width of columns is drawn whole.
    EXPECT_GE(chart->ScrolledPaints() - scrolledBefore, 5u);

    // The same traces drawn whole by a chart of their own.
    ChannelChart whole;
    whole.resize(chart->size());
    whole.SetTraces(window->CurrentTraces());
    whole.SetSpanSeconds(chart->SpanSeconds());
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
    EXPECT_TRUE(Paused()) << "placing cursor A paused the running chart";

    chart->ClearCursors();
    window->UpdateStatistics();
    EXPECT_EQ(Cell(0, AtAColumn), "");
    EXPECT_TRUE(window->findChild<QLabel*>("StatisticsScope")->text().startsWith("Statistics over the span shown"));
}

// A pause or blocks skipped because the window fell behind: a gap on the
// time line, with the 3 s held before it still measured, drawn and read
// at the cursors, and counted without the gap's samples.
struct GapCase {
    const char* name;
    bool pause;       // else more blocks than the feed holds arrive at once
    int gapBlocks;    // blocks of 320 scans passed over
    int heldBlocks;   // blocks taken with the gap
};

void PrintTo(const GapCase& gap, std::ostream* out) { *out << gap.name; }

struct GapTest : MeasureTest, testing::WithParamInterface<GapCase> {};

TEST_P(GapTest, WhatCameBeforeTheGapIsKept)
{
    const GapCase& gap = GetParam();
    window->findChild<QComboBox*>("SpanBox")->setCurrentIndex(4);  // 10 s
    for (int k = 0; k < 3; ++k)
        Stream(32);  // 96 blocks: 30,720 scans, 3.072 s
    const auto scope = [&] { return window->findChild<QLabel*>("StatisticsScope")->text(); };
    EXPECT_EQ(scope(), "Statistics over the span shown (the last 10 s): 30720 samples a channel");

    auto* pause = window->findChild<QPushButton*>("PauseButton");
    if (gap.pause)
        pause->click();
    // Paused, the window takes every block and passes over them; running,
    // the feed holds 64 and skips the rest.
    const int offered = gap.gapBlocks + gap.heldBlocks;
    for (int k = 0; k < offered; ++k, scans += 320)
        feed.Offer(RampBlock(scans).data(), 5120, scans / 320);
    window->Drain();
    if (gap.pause)
        pause->click();
    const uint64_t gapFirst = 30720 + uint64_t(gap.heldBlocks) * 320;
    const uint64_t gapEnd = 30720 + uint64_t(offered) * 320;
    Stream(20);
    const uint64_t held = scans - (gapEnd - gapFirst);
    window->UpdateStatistics();
    EXPECT_EQ(scope(), QString("Statistics over the span shown (the last 10 s): %1 samples a channel").arg(held));
    EXPECT_EQ(Cell(0, 3), QString::number(VoltsOf(0, 0), 'f', 5));  // the minimum is the first sample's

    // A drag into the past shows the samples held there and counts them.
    Drag(PlotPoint(0.5, 0.5), PlotPoint(0.8, 0.5));
    ASSERT_TRUE(Paused());
    window->UpdateStatistics();
    const auto [first, end] = chart->ShownSamples(0);
    const auto heldIn = [&](uint64_t from, uint64_t to) {
        const auto overlap = [](uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
            return std::max(a, c) < std::min(b, d) ? std::min(b, d) - std::max(a, c) : 0;
        };
        return overlap(from, to, 0, gapFirst) + overlap(from, to, gapEnd, scans);
    };
    ASSERT_GT(heldIn(first, end), 0u);
    EXPECT_TRUE(scope().endsWith(QString(": %1 samples a channel").arg(heldIn(first, end)))) << scope().toStdString();
    EXPECT_GT(PixelsOf(chart, 0), 0);

    // Cursors on either side of the gap read the samples held between them
    // and the values at them; one in the gap reads none.
    const double b = double(gapEnd + 500) / Rate;
    chart->SetCursor(Cursor::A, 0.1);
    chart->SetCursor(Cursor::B, b);
    window->UpdateStatistics();
    // The statistics start at the first sample at or after each cursor.
    const uint64_t bSample = uint64_t(std::ceil(b * Rate - 1e-9));
    EXPECT_TRUE(scope().endsWith(QString(": %1 samples a channel").arg(heldIn(1000, bSample))))
        << scope().toStdString();
    EXPECT_EQ(Cell(3, AtAColumn), QString::number(VoltsOf(1000, 3), 'f', 5));
    EXPECT_EQ(Cell(3, AtBColumn), QString::number(VoltsOf(gapEnd + 500, 3), 'f', 5));
    chart->SetCursor(Cursor::A, double(gapFirst + gapEnd) / 2 / Rate);
    window->UpdateStatistics();
    EXPECT_EQ(Cell(3, AtAColumn), "");
}

INSTANTIATE_TEST_SUITE_P(PauseAndSkip, GapTest,
                         testing::Values(GapCase{"Pause", true, 32, 0}, GapCase{"Skip", false, 6, 64}),
                         [](const testing::TestParamInfo<GapCase>& info) { return std::string(info.param.name); });

// A time cursor placed or dragged on a running chart pauses it, so that it
// stays on the time it marks; the context menu places it where it was
// opened, however long it stayed open. A level cursor lets the chart run.
TEST_F(MeasureTest, ATimeCursorPlacedOnARunningChartPausesItWhereItWasPlaced)
{
    struct Row {
        const char* name;
        const char* menuAction;  // none: drag cursor B
        Cursor cursor;
        bool pauses;
    };
    const Row rows[] = {
        {"context menu, A", "Cursor A here", Cursor::A, true},
        {"context menu, B", "Cursor B here", Cursor::B, true},
        {"drag of B", nullptr, Cursor::B, true},
        {"context menu, level", "Level cursor here", Cursor::Level, false},
    };
    auto* pause = window->findChild<QPushButton*>("PauseButton");
    Stream(40);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        chart->ClearCursors();
        if (Paused())
            pause->click();
        Stream(5);
        QPointF at = PlotPoint(0.6, 0.4);
        if (row.menuAction != nullptr) {
            // Blocks arrive while the menu is open, then the action is chosen.
            QTimer::singleShot(0, chart, [&] {
                Stream(5);
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                ASSERT_NE(menu, nullptr);
                for (QAction* action : menu->actions())
                    if (action->text() == row.menuAction)
                        action->trigger();
                menu->close();
            });
            QContextMenuEvent event(QContextMenuEvent::Mouse, at.toPoint(), chart->mapToGlobal(at.toPoint()));
            QApplication::sendEvent(chart, &event);
        } else {
            // Placed while paused, then running again: it scrolls until dragged.
            pause->click();
            chart->SetCursor(row.cursor, chart->TimeOfX(PlotPoint(0.5, 0).x()));
            pause->click();
            Stream(3);
            const QPointF from(chart->XOfTime(*chart->CursorValue(row.cursor)), at.y());
            at = from + QPointF(40, 0);
            Drag(from, at);
        }
        ASSERT_TRUE(chart->CursorValue(row.cursor).has_value());
        EXPECT_EQ(Paused(), row.pauses);
        Stream(10);
        if (row.cursor != Cursor::Level) {
            // Still where it was placed, on the times shown.
            EXPECT_NEAR(chart->XOfTime(*chart->CursorValue(row.cursor)), at.x(), 1.0);
        } else {
            EXPECT_TRUE(chart->FollowsNewest());
        }
    }
}

// The chart's keys, from a paused view of 1 to 2 s and values -5 to 5 V:
// what each does to the view and the cursors.
TEST_F(MeasureTest, KeysPanZoomAndPlaceAndMoveTheCursors)
{
    struct Press {
        int key;
        Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    };
    // A cursor expected at `at` moved by `pixels` (time cursors across, the
    // level up).
    struct Expected {
        bool placed = false;
        double at = 0;
        double pixels = 0;
    };
    struct Row {
        const char* name;
        std::vector<Press> keys;
        double left = 1, right = 2, low = -5, high = 5;
        Expected a = {}, b = {}, level = {};
    };
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Row rows[] = {
        {"Left: earlier", {{Qt::Key_Left}}, 0.9, 1.9},
        {"Right: later", {{Qt::Key_Right}}, 1.1, 2.1},
        {"Up: higher values", {{Qt::Key_Up}}, 1, 2, -4, 6},
        {"Down: lower values", {{Qt::Key_Down}}, 1, 2, -6, 4},
        {"+ zooms time in about the centre", {{Qt::Key_Plus}}, 1.1, 1.9},
        {"= as +", {{Qt::Key_Equal}}, 1.1, 1.9},
        {"- zooms time out", {{Qt::Key_Minus}}, 0.875, 2.125},
        {"Ctrl and + zoom the values in", {{Qt::Key_Plus, ctrl}}, 1, 2, -4, 4},
        {"Ctrl and - zoom the values out", {{Qt::Key_Minus, ctrl}}, 1, 2, -6.25, 6.25},
        {"A at the centre", {{Qt::Key_A}}, 1, 2, -5, 5, {true, 1.5}},
        {"Shift+Right moves the last placed", {{Qt::Key_B}, {Qt::Key_A}, {Qt::Key_Right, shift}}, 1, 2, -5, 5,
         {true, 1.5, 1}, {true, 1.5}},
        {"Ctrl+Shift+Left by ten pixels", {{Qt::Key_A}, {Qt::Key_B}, {Qt::Key_Left, ctrl | shift}}, 1, 2, -5, 5,
         {true, 1.5}, {true, 1.5, -10}},
        {"L, Shift+Up", {{Qt::Key_L}, {Qt::Key_Up, shift}}, 1, 2, -5, 5, {}, {}, {true, 0, 1}},
        {"Delete clears", {{Qt::Key_A}, {Qt::Key_L}, {Qt::Key_Delete}}},
    };
    Stream(80);
    auto* pause = window->findChild<QPushButton*>("PauseButton");
    pause->click();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        chart->ClearCursors();
        chart->ShowTimes(1, 2);
        chart->SetTypedValues(-5, 5);
        chart->grab();
        for (const Press& press : row.keys)
            QTest::keyClick(chart, Qt::Key(press.key), press.modifiers);
        // The arrows pan by a tenth of the plot in whole pixels.
        const bool pans = row.keys.size() == 1 && row.keys[0].modifiers == Qt::NoModifier &&
                          (row.keys[0].key == Qt::Key_Left || row.keys[0].key == Qt::Key_Right);
        const double timeTolerance = pans ? 0.5 / chart->PlotRect().width() + 1e-9 : 1e-9;
        EXPECT_NEAR(chart->LeftSeconds(), row.left, timeTolerance);
        EXPECT_NEAR(chart->RightSeconds(), row.right, timeTolerance);
        const auto [low, high] = chart->Values();
        EXPECT_NEAR(low, row.low, 1e-9);
        EXPECT_NEAR(high, row.high, 1e-9);
        const double secondsPerPixel = 1.0 / chart->PlotRect().width();
        const double voltsPerPixel = 10.0 / chart->PlotRect().height();
        for (const auto& [cursor, expected, unit] : {std::tuple{Cursor::A, row.a, secondsPerPixel},
                                                     std::tuple{Cursor::B, row.b, secondsPerPixel},
                                                     std::tuple{Cursor::Level, row.level, voltsPerPixel}}) {
            const auto value = chart->CursorValue(cursor);
            ASSERT_EQ(value.has_value(), expected.placed) << "cursor " << int(cursor);
            if (value) {
                EXPECT_NEAR(*value, expected.at + expected.pixels * unit, 1e-9) << "cursor " << int(cursor);
            }
        }
    }

    // Home and 0 reset the zoom, as a double click does.
    for (const Qt::Key key : {Qt::Key_Home, Qt::Key_0}) {
        chart->ShowTimes(1, 2);
        QTest::keyClick(chart, key);
        EXPECT_TRUE(chart->FollowsNewest()) << key;
        EXPECT_DOUBLE_EQ(chart->SpanSeconds(), 1) << key;
    }
    // On a running chart + zooms as the wheel does, rolling on; a pan or a
    // time cursor pauses it.
    for (const auto& [key, pauses] : {std::pair{Qt::Key_Plus, false}, std::pair{Qt::Key_Left, true},
                                      std::pair{Qt::Key_B, true}}) {
        if (Paused())
            pause->click();
        QTest::keyClick(chart, key);
        EXPECT_EQ(Paused(), pauses) << key;
    }

    // The chart takes the keys once clicked.
    EXPECT_EQ(chart->focusPolicy(), Qt::StrongFocus);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::mouseClick(chart, Qt::LeftButton, Qt::NoModifier, PlotPoint(0.5, 0.5).toPoint());
    EXPECT_TRUE(chart->hasFocus());
    // Shown above the plot; the plot's frame keeps the axes' colour.
    chart->ClearCursors();
    const QImage image = chart->grab().toImage();
    const QRect plot = chart->PlotRect();
    EXPECT_EQ(image.pixel(plot.center().x(), 3), qRgb(0x4A, 0x9E, 0xFF));
    EXPECT_EQ(image.pixel(plot.center().x(), plot.top()), qRgb(0xC8, 0xC8, 0xC8));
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
    window->resize(780, 500);  // within the offscreen screen (800 x 800), or it is not taken back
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
    EXPECT_EQ(again.size(), QSize(780, 500));
}

}  // namespace
