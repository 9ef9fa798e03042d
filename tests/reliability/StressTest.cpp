// A long stream at the board's top rate, blocks of every size from empty to
// 64 KiB, while the window thread draws: no block is lost from the count, the
// sample count never passes the buffer, and the screen ends on the last block.
#include "support/FormFixture.h"

#include <cmath>

#ifndef KORVANE_STRESS_BLOCKS
#define KORVANE_STRESS_BLOCKS 100000
#endif

namespace {

constexpr uint64_t StreamBlocks = KORVANE_STRESS_BLOCKS;
// 16 channels a tick at 62.5 kHz: the board's aggregate limit of 1 MS/s.
const char* const TopRate = "62500";
constexpr uint32_t LastBlockBytes = 10240;

uint64_t Mix(uint64_t z)
{
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Byte count of block k: a quarter empty or one byte, most small and odd, a
// few up to 64 KiB (every 4096th exactly 64 KiB), the last one a full block.
// Small on average, so the stream's 1 MS/s delivers many blocks a second.
uint32_t BlockBytes(uint64_t k)
{
    if (k == StreamBlocks - 1)
        return LastBlockBytes;
    if (k % 4096 == 4095)
        return 65536;
    const uint64_t h = Mix(k + 1);
    switch (h % 8) {
    case 0: return 0;
    case 1: return 1;
    case 2:
    case 3:
    case 4: return 3 + 2 * uint32_t((h >> 8) % 127);  // odd, 3 .. 255
    case 5: return 257 + 2 * uint32_t((h >> 8) % 384);  // odd, 257 .. 1023
    case 6: return 2 * uint32_t((h >> 8) % 256);  // even, 0 .. 510
    default: return (h >> 8) % 64 == 0 ? 2048 + uint32_t((h >> 16) % (65536 - 2048 + 1)) : 7;
    }
}

class StressTest : public FormFixture {};

TEST_F(StressTest, TopRateStreamOfEveryBlockSizeWhileDrawing)
{
    veldox_sim::SetBlockSizeSource(BlockBytes);
    // The stream ends itself after the last block (as an overflow would).
    veldox_sim::SetOverflowAfter(int64_t(StreamBlocks));
    // Blocks come as fast as the other thread can hand them over, paced
    // only by the board's virtual clock.
    veldox_sim::UseVirtualClock(true);
    BlockHandOff& handOff = BlockHandOff::Instance();
    const uint32_t countBefore = handOff.Snapshot().blockCount;
    Form->editRate->setText(TopRate);
    Form->ClockGoButton->click();
    ASSERT_EQ(Log().back(), "Clock 62500Hz.");

    // The window thread draws whatever arrives until the stream ends: asked
    // for one block more than it has, it delivers all of its own.
    bool sampleCountFits = true;
    const uint64_t delivered = StepBlocksWhileDrawing(uint32_t(StreamBlocks + 1), [&] {
        const BlockHandOff::State state = handOff.Snapshot();
        sampleCountFits = sampleCountFits && state.latest.size() <= state.capacity;
    });
    EXPECT_FALSE(veldox_sim::StreamRunning(0)) << "the stream ends itself after the last block";
    // Handle the messages still queued.
    for (bool pending = true; pending;) {
        DeliverMessages();
        const BlockHandOff::State state = handOff.Snapshot();
        pending = state.shownBlockCount != state.blockCount;
    }
    EXPECT_TRUE(sampleCountFits);
    ASSERT_EQ(delivered, StreamBlocks);

    const BlockHandOff::State state = handOff.Snapshot();
    const uint32_t counted = state.blockCount - countBefore;
    const std::vector<uint16_t>& held = state.latest;
    EXPECT_EQ(counted, StreamBlocks);
    EXPECT_EQ(Form->BlockLabel->text().toStdString(), std::to_string(uint32_t(countBefore + StreamBlocks)));

    // The last block, word for word: the board's samples from its position
    // in the stream.
    uint64_t position = 0;
    for (uint64_t k = 0; k + 1 < StreamBlocks; ++k)
        position += BlockBytes(k) / 2;
    const std::vector<uint16_t> last = veldox_sim::SynthesizeBlock(0, position, LastBlockBytes / 2);
    ASSERT_EQ(held.size(), last.size());
    EXPECT_TRUE(held == last);

    // And on the screen: one dot per column, at the row and in the colour of
    // that sample; nothing else.
    const QImage screen = Form->MainPaint->grab().toImage();
    const LivePlot& plot = *Form->MainPaint;
    const int width = plot.PlotBitmap.Width();
    ASSERT_GT(width, 0);
    ASSERT_LE(size_t(width), last.size());
    ASSERT_EQ(screen.height(), plot.PlotBitmap.Height());
    int wrongColumns = 0;
    for (int x = 0; x < width; ++x) {
        const uint16_t v = uint16_t(~last[size_t(x)]);
        const int y = int(std::nearbyint(v * double(plot.PlotScale)));
        int dots = 0;
        for (int row = 0; row < screen.height(); ++row)
            dots += (screen.pixel(x, row) & 0xFFFFFF) != 0;
        if (dots != 1 || (screen.pixel(x, y) & 0xFFFFFF) != LivePlot::ChannelColors[size_t(15 - (x & 15))])
            ++wrongColumns;
    }
    EXPECT_EQ(wrongColumns, 0);

    Form->EndButton->click();
    EXPECT_EQ(Log()[Log().size() - 3], "Ended with I/O error 1117.");
    EXPECT_TRUE(Shown().empty());
    RecordProperty("blocks", std::to_string(delivered));
}

}  // namespace
