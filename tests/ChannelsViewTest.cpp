// The Channels window as the panel opens it: from the plot's menu, fed every
// block of the stream the board starts, told the stream's rate and ranges;
// closing it leaves the stream alone.
#include "support/FormFixture.h"

#include <QAction>
#include <QLabel>

namespace {

class ChannelsViewTest : public FormFixture {
protected:
    void SetUp() override
    {
        FormFixture::SetUp();
        veldox_sim::UseVirtualClock(true);
    }
};

TEST_F(ChannelsViewTest, TheWindowTakesEveryBlockOfTheStream)
{
    Form->ChannelsAction->trigger();
    channels::ChannelsWindow* window = Form->Channels->Window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->objectName(), "ChannelsWindow");
    EXPECT_EQ(window->windowTitle(), "Korvane: channels");

    Form->SetConfigButton->click();
    Form->ClockGoButton->click();
    // More blocks than the plot draws: the window takes each of them.
    ASSERT_EQ(veldox_sim::StepBlocks(0, 40), 40u);
    window->Drain();
    const channels::Traces* traces = window->CurrentTraces();
    ASSERT_NE(traces, nullptr);
    EXPECT_DOUBLE_EQ(traces->Layout().rateHz, 10000.0);
    EXPECT_TRUE(traces->Layout().rangesKnown);
    for (int channel = 0; channel < 16; ++channel)
        EXPECT_EQ(traces->End(channel), 40u * 5120 / 16) << "channel " << channel;
    EXPECT_EQ(window->findChild<QLabel*>("SkippedLabel")->text(), "Skipped samples: 0");

    // Closing the window never touches the stream.
    const size_t lines = Log().size();
    window->close();
    ASSERT_EQ(veldox_sim::StepBlocks(0, 2), 2u);
    EXPECT_EQ(Log().size(), lines);
    Form->EndButton->click();
}

// After a re-enumeration the ranges are not known until SetConfig: the
// window is told so.
TEST_F(ChannelsViewTest, RangesNotKnownAfterAReEnumeration)
{
    Form->ChannelsAction->trigger();
    Form->HotPlugButton->click();
    Form->ClockGoButton->click();
    ASSERT_EQ(veldox_sim::StepBlocks(0, 1), 1u);
    Form->Channels->Window()->Drain();
    ASSERT_NE(Form->Channels->Window()->CurrentTraces(), nullptr);
    EXPECT_FALSE(Form->Channels->Window()->CurrentTraces()->Layout().rangesKnown);
    Form->EndButton->click();
}

}  // namespace
