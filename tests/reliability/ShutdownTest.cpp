// Closing the window while a stream runs at the top rate, over and over:
// the close ends the stream before the block state goes, so no callback
// reaches a form that is gone, and nothing the close drops stays allocated.
#include "support/FormFixture.h"

#include "platform/PooledEvent.h"

#include <chrono>
#include <memory>
#include <thread>

namespace {

constexpr int Cycles = 200;

// Tiny blocks: tens of thousands of callbacks a second race with the close.
uint32_t TinyBlockBytes(uint64_t k) { return uint32_t(k % 33); }

uint32_t CurrentBlockCount()
{
    return BlockHandOff::Instance().Snapshot().blockCount;
}

// Waits until the stream has delivered a block past `count`.
bool WaitForBlockAfter(uint32_t count)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (CurrentBlockCount() == count) {
        // A machine stalled past the board's buffer overflows the stream;
        // closing a window whose stream has stopped is tested all the same.
        if (!veldox_sim::StreamRunning(0))
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// Each test makes and closes its own forms, on the library's real-time
// stream thread: the close races a thread the test does not drive.
class ShutdownTest : public BoardFixture {};

TEST_F(ShutdownTest, ClosingWhileStreamingAtTheTopRateEndsTheStreamFirst)
{
    veldox_sim::SetBlockSizeSource(TinyBlockBytes);
    for (int cycle = 0; cycle < Cycles; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        auto form = std::make_unique<TMainForm>();
        form->show();
        form->editRate->setText("62500");
        form->ClockGoButton->click();
        ASSERT_EQ(form->LogList->item(form->LogList->count() - 1)->text(), "Clock 62500Hz.");
        ASSERT_TRUE(veldox_sim::StreamRunning(0));

        // Close at different moments: at once; with block messages queued
        // and not yet handled; after the window has drawn a few.
        switch (cycle % 3) {
        case 0:
            break;
        case 1:
            ASSERT_TRUE(WaitForBlockAfter(CurrentBlockCount()));
            break;
        case 2:
            for (int drawn = 0; drawn < 3; ++drawn) {
                ASSERT_TRUE(WaitForBlockAfter(CurrentBlockCount()));
                QCoreApplication::processEvents();
            }
            break;
        }
        form.reset();
        ASSERT_EQ(MainForm, nullptr);
        ASSERT_FALSE(veldox_sim::StreamRunning(0)) << "the stream outlived the window";
        ASSERT_FALSE(BlockHandOff::Instance().IsOpen());
    }
    EXPECT_TRUE(Shown().empty());
    RecordProperty("cycles", Cycles);

    // Messages dropped with the windows gave their slots back: a whole queue's
    // worth can be posted again.
    QObject receiver;
    size_t posted = 0;
    while (posted < platform::PooledEvent::QueueLimit && platform::PooledEvent::Post(&receiver))
        ++posted;
    EXPECT_EQ(posted, platform::PooledEvent::QueueLimit);
    QCoreApplication::removePostedEvents(&receiver);
}

// A library whose end call fails still has its stream stopped by the close:
// a late block would find the lock and the window gone.
TEST_F(ShutdownTest, ClosingWhileTheEndCallFailsStillStopsTheStream)
{
    veldox_sim::SetBlockSizeSource(TinyBlockBytes);
    auto form = std::make_unique<TMainForm>();
    form->editRate->setText("62500");
    form->ClockGoButton->click();
    ASSERT_TRUE(WaitForBlockAfter(CurrentBlockCount()));
    veldox_sim::ForceResult("ADC_BulkContinuousEnd", 4294967295u);
    form.reset();
    EXPECT_FALSE(veldox_sim::StreamRunning(0));
}

// When every way to stop the stream fails, the library goes on calling back
// after the window is gone: each late block finds the gate shut and touches
// nothing (AddressSanitizer would catch a touch of released state).
TEST_F(ShutdownTest, LateBlocksAfterAFailedCloseTouchNothing)
{
    veldox_sim::UseVirtualClock(true);
    auto form = std::make_unique<TMainForm>();
    form->editRate->setText("62500");
    form->StartButton->click();
    ASSERT_EQ(veldox_sim::StepBlocks(0, 3), 3u);
    for (const char* function : {"ADC_BulkContinuousEnd", "VELDOX_ClearFIFO", "GenericVendorWrite"})
        veldox_sim::ForceResult(function, 31);
    veldox_sim::ClearTrace();
    form.reset();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"ADC_BulkContinuousEnd(0, &) = 31", "VELDOX_ClearFIFO(0, 5) = 31",
                                               "GenericVendorWrite(0, 0x38, 0x0, 0x0, 0, []) = 31"}));
    const uint32_t counted = CurrentBlockCount();
    EXPECT_EQ(veldox_sim::StepBlocks(0, 50), 50u);
    EXPECT_EQ(CurrentBlockCount(), counted);
    QCoreApplication::processEvents();
    EXPECT_TRUE(Shown().empty());
}

}  // namespace
