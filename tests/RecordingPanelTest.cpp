// Recording from the panel: every block of every stream into one file, the
// log's lines, the window title, closing the window finishes the file.
#include "support/FormFixture.h"

#include "tests/record/RecordingCheck.h"

#include <QTemporaryDir>

namespace {

using Lines = std::vector<std::string>;

class RecordingPanelTest : public FormFixture {
protected:
    void SetUp() override
    {
        FormFixture::SetUp();
        ASSERT_TRUE(folder_.isValid());
        veldox_sim::UseVirtualClock(true);
        Path = folder_.filePath("run.h5");
    }

    // Go && Clock, `blocks` blocks drawn, End Sequence.
    void Stream(uint32_t blocks)
    {
        Form->ClockGoButton->click();
        ASSERT_EQ(veldox_sim::StepBlocks(0, blocks), blocks);
        DeliverMessages();
        Form->EndButton->click();
    }

    QTemporaryDir folder_;
    QString Path;
};

TEST_F(RecordingPanelTest, EveryBlockOfEveryStreamGoesIntoOneFile)
{
    ASSERT_TRUE(Form->Recording->StartRecording(Path));
    EXPECT_EQ(Log().back(), "Recording to " + Path.toStdString() + "...");
    EXPECT_EQ(Form->windowTitle(), "Korvane: recording run.h5, 0.0 MB");
    Form->SetConfigButton->click();
    Stream(20);
    Stream(12);
    Form->Recording->StopRecordingClick();
    EXPECT_EQ(Log().back(), "Recorded 32 blocks (163840 samples) to " + Path.toStdString() + ".");
    EXPECT_EQ(Form->windowTitle(), "Korvane");

    const recording_check::Recording file = recording_check::Read(Path.toStdString());
    ASSERT_EQ(file.error, "");
    ASSERT_EQ(file.blocks.size(), 32u);
    ASSERT_EQ(file.streams.size(), 2u);
    EXPECT_EQ(file.streams[1].firstBlock, 20u);
    EXPECT_EQ(file.streams[0].rateHz, 10000.0);
    EXPECT_EQ(file.streams[0].config, Form->Config->ConfigBlock);
    const BlockHandOff::State handOff = BlockHandOff::Instance().Snapshot();
    EXPECT_EQ(file.blocks.back().number, handOff.blockCount) << "the panel's block numbers";
    // Word for word what the board delivered: its last block is the one on the screen.
    EXPECT_EQ(recording_check::ReadSamples(Path.toStdString(), file.sampleCount - 5120, 5120), handOff.latest);
}

TEST_F(RecordingPanelTest, APathThatCannotBeCreatedIsLoggedAndNothingRecords)
{
    const QString path = folder_.filePath("no/such/folder/run.h5");
    EXPECT_FALSE(Form->Recording->StartRecording(path));
    EXPECT_EQ(Log().back().rfind("Cannot create " + path.toStdString(), 0), 0u) << Log().back();
    EXPECT_FALSE(Form->Recording->Recording());
    EXPECT_EQ(Form->windowTitle(), "Korvane");
    Stream(3);
    EXPECT_EQ(Log().back(), "Clock set.");
}

TEST_F(RecordingPanelTest, ClosingTheWindowFinishesTheFile)
{
    ASSERT_TRUE(Form->Recording->StartRecording(Path));
    Form->ClockGoButton->click();
    ASSERT_EQ(veldox_sim::StepBlocks(0, 7), 7u);
    Form.reset();
    const recording_check::Recording file = recording_check::Read(Path.toStdString());
    ASSERT_EQ(file.error, "");
    EXPECT_EQ(file.blocks.size(), 7u);
}

}  // namespace
