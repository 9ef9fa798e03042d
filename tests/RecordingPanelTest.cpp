// Recording from the panel: every block of every stream into one file, the
// log's lines, the window title, closing the window finishes the file.
#include "support/FormFixture.h"

#include "tests/record/RecordingCheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QThread>
#include <QElapsedTimer>
#include <QTest>

#include <sys/mount.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <cstring>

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
    EXPECT_EQ(file.streams[0].config, Form->TheBoard->LastConfig());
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

// A start call that fails (Go && Clock on a running stream without the FIFO
// clear) starts no stream: the running stream's blocks stay in its one row.
TEST_F(RecordingPanelTest, AFailedStartWritesNoStreamRow)
{
    Form->cbClearFIFO->setChecked(false);
    Form->SetConfigButton->click();
    Form->ClockGoButton->click();
    ASSERT_TRUE(Form->Recording->StartRecording(Path));
    for (int attempt = 0; attempt < 2; ++attempt) {
        ASSERT_EQ(veldox_sim::StepBlocks(0, 5), 5u);
        Form->ClockGoButton->click();
        EXPECT_EQ(Log().back().rfind("Error ", 0), 0u) << Log().back();
    }
    ASSERT_EQ(veldox_sim::StepBlocks(0, 5), 5u);
    DeliverMessages();
    Form->EndButton->click();
    Form->Recording->StopRecordingClick();
    const recording_check::Recording file = recording_check::Read(Path.toStdString());
    ASSERT_EQ(file.blocks.size(), 15u);
    ASSERT_EQ(file.streams.size(), 1u);
    EXPECT_EQ(file.streams[0].rateHz, 10000.0);
    EXPECT_EQ(file.streams[0].configKnown, 1);
}

// A re-enumeration puts the board back to its power-on configuration and
// calibration: a stream started after it records its ranges as not known
// and its calibration as unknown, until SetConfig and a calibration; the
// file's calibration is the one loaded when it was made.
TEST_F(RecordingPanelTest, ARecordingSaysWhatTheBoardRunsWith)
{
    Form->Cal1TO1Button->click();
    Form->RangeButtons->button(0)->setChecked(true);
    Form->SetConfigButton->click();
    ASSERT_TRUE(Form->Recording->StartRecording(Path));
    Stream(2);
    Form->HotPlugButton->click();
    Stream(2);
    Form->SetConfigButton->click();
    Form->CalAUTOButton->click();
    Stream(2);
    Form->Recording->StopRecordingClick();
    const recording_check::Recording file = recording_check::Read(Path.toStdString());
    ASSERT_EQ(file.error, "");
    EXPECT_EQ(file.textAttributes.at("calibration"), ":1TO1:");
    ASSERT_EQ(file.streams.size(), 3u);
    const std::array<uint8_t, 16> unipolar{};
    EXPECT_EQ(file.streams[0].configKnown, 1);
    EXPECT_EQ(file.streams[0].ranges, unipolar);
    EXPECT_EQ(file.streams[0].Calibration(), ":1TO1:");
    EXPECT_EQ(file.streams[1].configKnown, 0);
    EXPECT_EQ(file.streams[1].Calibration(), "unknown");
    EXPECT_EQ(file.streams[2].configKnown, 1);
    EXPECT_EQ(file.streams[2].ranges, unipolar);
    EXPECT_EQ(file.streams[2].Calibration(), ":AUTO:");
}

// A disk that fills up: the log names the reason, and the file holds exactly
// the blocks the log reports, each as the board delivered it.
TEST_F(RecordingPanelTest, AFullDiskLeavesExactlyTheBlocksReported)
{
    const QString disk = folder_.filePath("disk");
    ASSERT_TRUE(QDir().mkpath(disk));
    if (mount("tmpfs", disk.toLocal8Bit().constData(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << ")";
    const auto unmount = qScopeGuard([&] { umount2(disk.toLocal8Bit().constData(), MNT_DETACH); });
    const std::string path = (disk + "/full.h5").toStdString();
    ASSERT_TRUE(Form->Recording->StartRecording(QString::fromStdString(path)));
    Form->SetConfigButton->click();
    Form->ClockGoButton->click();
    const std::string failure = "Cannot write " + path + ": No space left on device";
    // The first block puts the file in place; a disk full before that
    // leaves no file at all.
    ASSERT_EQ(veldox_sim::StepBlocks(0, 1), 1u);
    for (int k = 0; k < 5000 && !QFileInfo::exists(QString::fromStdString(path)); ++k)
        QThread::msleep(1);
    // Until the write error's report has stopped the recording.
    for (int k = 0; k < 2000 && Form->Recording->Recording(); ++k) {
        ASSERT_EQ(veldox_sim::StepBlocks(0, 1), 1u);
        QThread::msleep(2);
        QCoreApplication::processEvents();
    }
    Form->EndButton->click();
    const Lines log = Log();
    ASSERT_NE(std::find(log.begin(), log.end(), failure), log.end()) << log.back();
    const recording_check::Recording file = recording_check::Read(path);
    ASSERT_EQ(file.error, "");
    const std::string reported = "Recorded " + std::to_string(file.blocks.size()) + " blocks (" +
                                 std::to_string(file.sampleCount) + " samples) to " + path;
    EXPECT_NE(std::find_if(log.begin(), log.end(), [&](const std::string& line) { return line.rfind(reported, 0) == 0; }),
              log.end())
        << "the log reports what the file holds";
    const recording_check::Verdict verdict = recording_check::CompareWithBoard(path);
    EXPECT_EQ(verdict.mismatch, "");
    EXPECT_EQ(verdict.blocks, file.blocks.size());
}

// A disk with room for less than ten minutes of the stream last started
// (25 s of 10,000 Hz on 8 MiB) is told in the log before the recording
// starts, in korvane-record's words, and once only: a stream started while
// it records finds the warning given.
TEST_F(RecordingPanelTest, ALowDiskIsToldOnce)
{
    const QString disk = folder_.filePath("disk");
    ASSERT_TRUE(QDir().mkpath(disk));
    if (mount("tmpfs", disk.toLocal8Bit().constData(), "tmpfs", 0, "size=8m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << ")";
    const auto unmount = qScopeGuard([&] { umount2(disk.toLocal8Bit().constData(), MNT_DETACH); });
    const std::string path = (disk + "/low.h5").toStdString();
    Form->SetConfigButton->click();
    Stream(1);
    ASSERT_TRUE(Form->Recording->StartRecording(QString::fromStdString(path)));
    Stream(1);
    Form->Recording->StopRecordingClick();
    const Lines log = Log();
    const auto warning = [&](const std::string& line) { return line.rfind("Warning: ", 0) == 0; };
    ASSERT_EQ(std::count_if(log.begin(), log.end(), warning), 1) << log.back();
    const auto line = std::find_if(log.begin(), log.end(), warning);
    EXPECT_EQ(*line, "Warning: the disk of " + path + " has room for 25 s more of recording (8.4 MB free, "
                     "0.33 MB a second uncompressed)");
    EXPECT_EQ(*(line + 1), "Recording to " + path + "...");
}

// The check of the free space made once a minute (and when a stream starts)
// runs off the window thread: a file system that does not answer (a hung
// network mount) holds up neither the window nor a second check, and its
// warning comes when it answers, in the words of the check made before the
// recording starts.
TEST_F(RecordingPanelTest, TheMinutesFreeSpaceCheckNeverHoldsUpTheWindow)
{
    Form->SetConfigButton->click();
    Stream(1);  // 10,000 Hz: the rate the warning is for
    ASSERT_TRUE(Form->Recording->StartRecording(Path));
    const std::thread::id windowThread = std::this_thread::get_id();
    std::promise<void> answer;
    const std::shared_future<void> answered = answer.get_future().share();
    std::atomic<int> asked = 0;
    std::atomic<bool> onWindowThread = false;
    // 8 MiB free, as the low disk above; it answers when let, or after 2 s
    // when asked on the window thread, which would otherwise wait for ever.
    Form->Recording->SetRoomQuery([&, answered](const std::string&, double bytesPerSecond, std::string&) {
        onWindowThread = onWindowThread || std::this_thread::get_id() == windowThread;
        ++asked;
        answered.wait_for(std::chrono::seconds(2));
        return std::optional<record::Room>(record::Room{8388608, 8388608 / bytesPerSecond});
    });
    QElapsedTimer clock;
    clock.start();
    Form->Recording->CheckRoomSoon();
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked > 0; }, 5000));
    Form->Recording->CheckRoomSoon();  // the first has not answered: none more
    EXPECT_LT(clock.elapsed(), 1000) << "the window waited for the file system";
    EXPECT_FALSE(onWindowThread);
    const size_t lines = Log().size();
    answer.set_value();
    const std::string warning = "Warning: the disk of " + Path.toStdString() +
                                " has room for 25 s more of recording (8.4 MB free, 0.33 MB a second uncompressed)";
    ASSERT_TRUE(QTest::qWaitFor([&] { return Log().size() > lines; }, 5000));
    EXPECT_EQ(Log().back(), warning);
    EXPECT_EQ(asked, 1);
    Form->Recording->StopRecordingClick();
}

// Armed before any stream, a recording leaves the path untouched until its
// first block; stopped before one, it never makes the file.
TEST_F(RecordingPanelTest, NothingAtThePathUntilTheFirstBlock)
{
    ASSERT_TRUE(Form->Recording->StartRecording(Path));
    EXPECT_FALSE(QFileInfo::exists(Path));
    Form->Recording->StopRecordingClick();
    EXPECT_EQ(Log().back(), "Recorded no block; " + Path.toStdString() + " was not written.");
    EXPECT_FALSE(QFileInfo::exists(Path));
    EXPECT_EQ(QDir(folder_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{});
    // An existing file is the user's: refused unless replacing was agreed to.
    QFile existing(Path);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("old");
    existing.close();
    EXPECT_FALSE(Form->Recording->StartRecording(Path));
    EXPECT_EQ(Log().back(), "Cannot create " + Path.toStdString() + ": the file exists");
    ASSERT_TRUE(Form->Recording->StartRecording(Path, record::Existing::Replace));
    EXPECT_EQ(QFileInfo(Path).size(), 3) << "replaced only with the first block";
    Stream(1);
    Form->Recording->StopRecordingClick();
    EXPECT_EQ(recording_check::Read(Path.toStdString()).blocks.size(), 1u);
}

}  // namespace
