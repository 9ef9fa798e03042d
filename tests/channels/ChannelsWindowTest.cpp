/*
 * Drives a live channel window end to end: synthetic sample blocks go into a feed, the window
 * drains them, and the tests read back the table cells, labels, clipboard, trace lengths and chart
 * pixels. A fixture gives each window test a fresh feed and window, already shown and set to a
 * stream with known ranges. Nothing offered reaches the table or chart until a drain, so tests
 * offer, drain, then check. Levels are constant per channel, which makes the expected figures
 * exact. One test needs no window and checks the channel colours alone.
 */
#include "channels/ChannelsWindow.h"
#include "chart/Palette.h"
#include "chart/StatisticsTable.h"
#include "ChartPixels.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace channels;
using namespace chart;

// The ranges are filled in even when rangesKnown is false, so a test that passes false shows that
// the flag alone switches the window to codes.
StreamLayout Bipolar(bool rangesKnown = true)
{
    StreamLayout layout;
    layout.rateHz = 10000;
    layout.rangesKnown = rangesKnown;
    layout.ranges.fill(Range::Bipolar);
    return layout;
}

// A block of 5,120 words: channel c at code base + 1,000 c.
std::vector<uint16_t> LevelBlock(uint16_t base)
{
    // 5,120 words over 16 interleaved channels give 320 samples per channel, the factor in the
    // End() checks.
    std::vector<uint16_t> words(5120);
    // The sum is cut to 16 bits, so base must stay at or below 50,535 for channel 15 not to wrap.
    // The highest base used, 40,000, reaches 55,000.
    for (size_t k = 0; k < words.size(); ++k)
        words[k] = uint16_t(base + 1000 * (k % 16));
    return words;
}

// Member order matters: the window is built on the feed, and the two lookups search the finished
// window. Destruction runs in reverse, so the feed outlives the window that uses it.
struct ChannelsWindowTest : testing::Test {
    ChannelFeed feed{64 * 5120, 64};  // 64 blocks of 5,120 words
    ChannelsWindow window{feed};
    QTableWidget* stats = window.findChild<QTableWidget*>("ChannelStats");
    QListWidget* legend = window.findChild<QListWidget*>("ChannelLegend");

    void SetUp() override
    {
        window.show();
        window.SetStream(Bipolar());
    }
    // Block numbers run on across calls and also count blocks the feed had to skip, so the
    // sequence shows the gap.
    void Offer(const std::vector<uint16_t>& words, int times = 1)
    {
        for (int k = 0; k < times; ++k)
            feed.Offer(words.data(), uint32_t(words.size()), blockNumber++);
    }
    // Drains and brings the table up to date at once (it is otherwise at
    // most 5 times a second).
    size_t Drain()
    {
        const size_t blocks = window.Drain();
        window.UpdateStatistics();
        return blocks;
    }
    // Needs a cell that has been filled: item() returns null for an empty one.
    QString Cell(int row, int column) const { return stats->item(row, column)->text(); }
    uint64_t blockNumber = 0;
};

TEST_F(ChannelsWindowTest, ShowsEveryChannelInVoltsWithItsStatistics)
{
    EXPECT_EQ(window.objectName(), "ChannelsWindow");
    EXPECT_EQ(window.windowTitle(), "Korvane: channels");
    // Fatal checks, because findChild returns null for an unknown name and the lines below
    // dereference both pointers.
    ASSERT_NE(stats, nullptr);
    ASSERT_NE(legend, nullptr);
    ASSERT_EQ(stats->rowCount(), 16);
    for (int c = 0; c < 16; ++c)
        EXPECT_EQ(legend->item(c)->checkState(), Qt::Checked);

    Offer(LevelBlock(20000), 4);
    EXPECT_EQ(Drain(), 4u);
    EXPECT_EQ(window.CurrentTraces()->End(15), 4u * 320u);
    // Columns: channel, last, mean, min, max, peak-to-peak, RMS, noise, noise in LSB.
    EXPECT_EQ(stats->horizontalHeaderItem(2)->text(), "Mean (V)");
    // First, middle and last channel, at codes 20,000, 27,000 and 35,000. With a constant level,
    // last and mean agree and the spread and noise are zero.
    for (int c : {0, 7, 15}) {
        const double volts = CodeToVolts(Range::Bipolar, uint16_t(20000 + 1000 * c));
        EXPECT_EQ(Cell(c, 1), QString::number(volts, 'f', 5));
        EXPECT_EQ(Cell(c, 2), QString::number(volts, 'f', 5));
        EXPECT_EQ(Cell(c, 5), "0.00000");
        EXPECT_EQ(Cell(c, 8), "0.00");
    }
    EXPECT_EQ(window.findChild<QLabel*>("SkippedLabel")->text(), "Skipped samples: 0");
    EXPECT_GT(PixelsOf(window.Chart(), 3), 0);
}

TEST_F(ChannelsWindowTest, StatisticsCopyAsTabSeparatedRows)
{
    Offer(LevelBlock(100));
    Drain();
    stats->selectRow(2);
    window.CopyStatistics();
    // The text ends in a newline, so the empty part after it is dropped: one header and one
    // selected row remain.
    const QStringList lines = QApplication::clipboard()->text().split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("Channel\tLast (V)\tMean (V)"));
    const QStringList cells = lines[1].split('\t');
    ASSERT_EQ(cells.size(), 12);
    EXPECT_EQ(cells[11], QString::fromUtf8("\u00B110 V"));
    EXPECT_EQ(cells[0], "CH 2");
    EXPECT_EQ(cells[2], QString::number(CodeToVolts(Range::Bipolar, 2100), 'f', 5));

    stats->clearSelection();
    // With no row selected, the whole table is taken: 1 header and 16 channels, each ending in a
    // newline.
    EXPECT_EQ(window.StatisticsText().count('\n'), 17);  // the header and every channel
}

TEST_F(ChannelsWindowTest, SkippedSamplesAreShownAndTimeMovesOn)
{
    // The feed holds 64 blocks: 70 before a drain skip 6 (30,720 samples).
    Offer(LevelBlock(1000), 70);
    Drain();
    // Shown before any block after the gap has arrived.
    EXPECT_EQ(window.findChild<QLabel*>("SkippedLabel")->text(), "Skipped samples: 30720");
    Offer(LevelBlock(1000));
    Drain();
    EXPECT_EQ(window.findChild<QLabel*>("SkippedLabel")->text(), "Skipped samples: 30720");
    // 65 blocks arrived, but the end counts the 6 skipped ones too: 71 x 320 = 22,720 samples.
    EXPECT_EQ(window.CurrentTraces()->End(0), 71u * 320u);
}

TEST_F(ChannelsWindowTest, WithoutKnownRangesShowsCodesAndSaysWhy)
{
    // Replaces the layout that SetUp gave the window.
    window.SetStream(Bipolar(false));
    Offer(LevelBlock(1000));
    Drain();
    EXPECT_EQ(stats->horizontalHeaderItem(2)->text(), "Mean (codes)");
    // Channel 4 sits at 1,000 + 4 x 1,000.
    EXPECT_EQ(Cell(4, 2), "5000.0");
    EXPECT_EQ(Cell(4, RangeColumn), "not known");
    EXPECT_EQ(window.findChild<QLabel*>("UnitsLabel")->text(),
              "Ranges not known (no configuration sent): values in codes");
}

TEST_F(ChannelsWindowTest, PauseFreezesThePictureWhileBlocksGoOn)
{
    Offer(LevelBlock(20000), 4);
    Drain();
    const QImage before = window.Chart()->grab().toImage();
    const QString meanBefore = Cell(0, 2);

    auto* pause = window.findChild<QPushButton*>("PauseButton");
    pause->click();
    // More than the feed holds: paused, the window still takes them, so
    // none is skipped, and the picture stands still.
    for (int k = 0; k < 2; ++k) {
        // Each round of 40 fits the 64-block feed only because the drain after it empties the
        // feed; both rounds at once would overflow.
        Offer(LevelBlock(40000), 40);
        Drain();
    }
    EXPECT_EQ(window.findChild<QLabel*>("SkippedLabel")->text(), "Skipped samples: 0");
    EXPECT_EQ(window.CurrentTraces()->End(0), 4u * 320u);
    EXPECT_EQ(window.Chart()->grab().toImage(), before);
    EXPECT_EQ(Cell(0, 2), meanBefore);

    pause->click();
    // 4 blocks before the pause plus 80 during it, counted on resuming, before any further drain.
    EXPECT_EQ(window.CurrentTraces()->End(0), 84u * 320u);  // time moved on by the pause
    Offer(LevelBlock(40000), 4);
    Drain();
    EXPECT_NE(window.Chart()->grab().toImage(), before);
    // The mean is exactly that of code 40,000, so the earlier blocks at 20,000 no longer weigh in.
    EXPECT_EQ(Cell(0, 2), QString::number(CodeToVolts(Range::Bipolar, 40000), 'f', 5));
}

TEST_F(ChannelsWindowTest, TheLegendHidesAndShowsAChannel)
{
    Offer(LevelBlock(20000), 4);
    Drain();
    ASSERT_GT(PixelsOf(window.Chart(), 5), 0);
    legend->item(5)->setCheckState(Qt::Unchecked);
    // No drain comes between: the tick alone must redraw the chart, and channel 6 must stay.
    EXPECT_EQ(PixelsOf(window.Chart(), 5), 0);
    EXPECT_GT(PixelsOf(window.Chart(), 6), 0);
    legend->item(5)->setCheckState(Qt::Checked);
    EXPECT_GT(PixelsOf(window.Chart(), 5), 0);
}

TEST(ChannelPalette, EveryColourReadsOnADarkAndALightChart)
{
    for (int c = 0; c < 16; ++c) {
        SCOPED_TRACE(testing::Message() << "channel " << c);
        EXPECT_GE(ContrastRatio(ChannelColor(c), DarkBackground), 3.0);
        EXPECT_GE(ContrastRatio(ChannelColor(c), LightBackground), 3.0);
        // Comparing only with lower channels covers each pair once.
        for (int other = 0; other < c; ++other)
            EXPECT_NE(ChannelColor(c), ChannelColor(other));
    }
    // The formula against known values: white on black is 21:1, grey 0x77 on white 4.48:1.
    EXPECT_NEAR(ContrastRatio(Qt::white, Qt::black), 21.0, 1e-9);
    // The wider tolerance is there because 4.48 is itself a rounded figure.
    EXPECT_NEAR(ContrastRatio(QColor(0x77, 0x77, 0x77), Qt::white), 4.48, 0.01);
}

}  // namespace

namespace {

TEST_F(ChannelsWindowTest, DroppedRecordingsAskForReviewWindows)
{
    QStringList asked;
    QObject::connect(&window, &ChannelsWindow::OpenRecordingRequested, [&](const QString& path) { asked << path; });
    QMimeData data;
    // One mixed drop: two local recordings, one with an upper-case suffix, a text file and a
    // remote address. Only the local recordings may be asked for, in the order dropped.
    data.setUrls({QUrl::fromLocalFile("/data/a.h5"), QUrl::fromLocalFile("/data/notes.txt"),
                  QUrl("https://example.org/b.h5"), QUrl::fromLocalFile("/data/C.H5")});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers at once, so the results can be checked on the next line.
    QApplication::sendEvent(&window, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);
    EXPECT_EQ(asked, QStringList({"/data/a.h5", "/data/C.H5"}));

    QMimeData text;
    text.setUrls({QUrl::fromLocalFile("/data/notes.txt")});
    QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    // Starts as not accepted, so the check below fails only if the window itself accepts the drag.
    refused.setAccepted(false);
    QApplication::sendEvent(&window, &refused);
    EXPECT_FALSE(refused.isAccepted());
}

}  // namespace
