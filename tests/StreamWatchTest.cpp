// The watch over a started stream, on a clock the test moves: one line when
// blocks stop coming, none while they flow, and the window title's states.
#include "support/FormFixture.h"

#include <chrono>

namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

const std::string Stalled2s = "No block for 2 s: the stream has stopped. End Sequence shows why.";

// Blocks come through Step and time moves through Pass, and neither moves the other. A test can
// therefore make a silence of an exact length, or deliver blocks while no time passes.
class StreamWatchTest : public FormFixture {
protected:
    void SetUp() override
    {
        FormFixture::SetUp();
        veldox_sim::UseVirtualClock(true);
        // The watch reads Now through the captured fixture at each look, so adding to Now is
        // enough to age the stream.
        Form->Watch->SetClock([this] { return Now; });
        // Scanning all 16 channels: a block's period is 320 s over the rate.
        Form->SetConfigButton->click();
    }

    // Moves the test's clock on and lets the watch look, as its timer would.
    void Pass(std::chrono::steady_clock::duration time)
    {
        Now += time;
        Form->Watch->Check();
    }

    // Has the simulated board make up to this many blocks, then delivers the messages they posted
    // so that the form has handled them on return. The result can be lower than asked for when the
    // stream fails on the way.
    uint32_t Step(uint32_t blocks)
    {
        const uint32_t delivered = veldox_sim::StepBlocks(0, blocks);
        DeliverMessages();
        return delivered;
    }

    // Counts whole lines that match exactly, so a line with another number of seconds is not
    // included.
    size_t Count(const std::string& line) const
    {
        const Lines log = Log();
        return size_t(std::count(log.begin(), log.end(), line));
    }

    std::string Title() const { return Form->windowTitle().toStdString(); }

    std::chrono::steady_clock::time_point Now{std::chrono::hours(1)};
};

struct Stop {
    const char* name;
    // A plain function pointer: the lambdas in the table capture nothing and convert to it. It
    // runs before the stream starts, so the failure is already waiting when blocks flow.
    void (*arm)();
};

// GoogleTest finds this by its name and prints the row's name in failure messages instead of the
// raw bytes of the struct.
void PrintTo(const Stop& row, std::ostream* out) { *out << row.name; }

class StoppedStreamTest : public StreamWatchTest, public ::testing::WithParamInterface<Stop> {};

TEST_P(StoppedStreamTest, ASilentStreamIsReportedOnceAndShownInTheTitle)
{
    GetParam().arm();
    EXPECT_EQ(Title(), "Korvane");
    Form->ClockGoButton->click();
    // Ten blocks are asked for and four arrive, since both ways of stopping are armed to strike
    // after the fourth. No time passes here, so the silence is measured from this moment.
    EXPECT_EQ(Step(10), 4u);
    EXPECT_EQ(Title(), "Korvane: streaming");

    // The limit itself counts as silence: at 1999 ms nothing is reported, and one millisecond
    // later, at 2000 ms, the line and the title appear.
    Pass(1999ms);
    EXPECT_EQ(Count(Stalled2s), 0u);
    EXPECT_EQ(Title(), "Korvane: streaming");
    Pass(1ms);
    EXPECT_EQ(Log().back(), Stalled2s);
    EXPECT_EQ(Title(), "Korvane: stopped, no block for 2 s");
    // The title goes on counting, 2 s + 3 s = 5 s, while the log keeps its single line.
    Pass(3s);
    EXPECT_EQ(Title(), "Korvane: stopped, no block for 5 s");
    EXPECT_EQ(Count(Stalled2s), 1u) << "said once";

    Form->EndButton->click();
    EXPECT_EQ(Title(), "Korvane");
    Pass(10s);
    EXPECT_EQ(Count(Stalled2s), 1u) << "End Sequence ends the watch";
}

INSTANTIATE_TEST_SUITE_P(
    Stops, StoppedStreamTest,
    ::testing::Values(Stop{"Overflow", [] { veldox_sim::SetOverflowAfter(4); }},
                      Stop{"Unplug", [] { veldox_sim::SetUnplugAfter(4); }}),
    [](const ::testing::TestParamInfo<Stop>& info) { return std::string(info.param.name); });

struct Pace {
    const char* rate;
    // 320 ticks a block: 320 / 10 Hz = 32 s and 320 / 62500 Hz = 5120 us.
    std::chrono::microseconds blockPeriod;  // 5120 words over 16 channels
};

void PrintTo(const Pace& row, std::ostream* out) { *out << row.rate; }

class FlowingStreamTest : public StreamWatchTest, public ::testing::WithParamInterface<Pace> {};

TEST_P(FlowingStreamTest, NoLineWhileBlocksFlow)
{
    Form->editRate->setText(GetParam().rate);
    Form->ClockGoButton->click();
    for (int block = 0; block < 200; ++block) {
        // The watch looks when a full block period has gone by and the next block is not there
        // yet. At 10 Hz that is 32 s, far over the 2 s of the stopped streams, so the limit has to
        // grow with the block period.
        Pass(GetParam().blockPeriod);
        ASSERT_EQ(Step(1), 1u);
    }
    EXPECT_EQ(Title(), "Korvane: streaming");
    EXPECT_EQ(Log().back(), "Clock " + std::string(GetParam().rate) + "Hz.");

    // Blocks that come back after a silence: quiet again, and no second line.
    Pass(Form->Watch->SilenceLimit());
    // Compares only the start of the title, as the seconds that follow depend on the rate.
    EXPECT_EQ(Title().rfind("Korvane: stopped", 0), 0u);
    ASSERT_EQ(Step(1), 1u);
    Pass(Form->Watch->SilenceLimit() / 2);
    EXPECT_EQ(Title(), "Korvane: streaming");
    EXPECT_EQ(Count(Log().back()), 1u);
}

INSTANTIATE_TEST_SUITE_P(Rates, FlowingStreamTest,
                         ::testing::Values(Pace{"10", 32s}, Pace{"62500", 5120us}),
                         [](const ::testing::TestParamInfo<Pace>& info) {
                             return "Rate" + std::string(info.param.rate);
                         });

struct Ending {
    const char* name;
    // A pointer to member, because the table is built before any form exists; the test applies it
    // to its own form.
    QPushButton* TMainForm::*button;
};

void PrintTo(const Ending& row, std::ostream* out) { *out << row.name; }

class EndedStreamTest : public StreamWatchTest, public ::testing::WithParamInterface<Ending> {};

TEST_P(EndedStreamTest, EveryWayOfStoppingEndsTheWatch)
{
    Form->ClockGoButton->click();
    Step(1);
    (Form.get()->*GetParam().button)->click();
    EXPECT_EQ(Title(), "Korvane");
    Pass(1h);
    EXPECT_EQ(Count(Stalled2s), 0u);
}

INSTANTIATE_TEST_SUITE_P(Endings, EndedStreamTest,
                         ::testing::Values(Ending{"EndSequence", &TMainForm::EndButton},
                                           Ending{"AbortAndClear", &TMainForm::AbortClearButton},
                                           Ending{"HotPlug", &TMainForm::HotPlugButton}),
                         [](const ::testing::TestParamInfo<Ending>& info) { return std::string(info.param.name); });

}  // namespace
