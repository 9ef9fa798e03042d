// Faults: a path that cannot be created, a full disk, the folder removed
// under the recording, and a writer too slow for the stream.
#include "RecorderFixture.h"

#include <sys/mount.h>

#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>

namespace {

using FaultTest = RecorderFixture;

TEST_F(FaultTest, PathThatCannotBeCreated)
{
    std::ofstream(Path("plain-file")) << "not a folder";
    const struct {
        const char* name;
        std::string path;
        std::string reason;
    } cases[] = {
        {"missing folder", Path("no/such/folder/run.h5"), "No such file or directory"},
        {"a file for a folder", Path("plain-file/run.h5"), "Not a directory"},
        {"a folder for the file", Dir, "it is a folder; name a file in it"},
        {"empty path", "", "no file name"},
    };
    MakeRecorder(FastOptions());
    for (const auto& c : cases) {
        EXPECT_EQ(Recorder->Start(c.path, Info()), "Cannot create " + c.path + ": " + c.reason) << c.name;
        EXPECT_EQ(Recorder->Status().state, record::RecorderState::Idle) << c.name;
    }
    // Nothing stays behind, nothing that would stop a good path.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir), {}), 1) << "only plain-file";
    EXPECT_EQ(Recorder->Start(Path("good.h5"), Info()), "");
    EXPECT_EQ(Recorder->Stop().error, "");
}

// A failing write ends the recording with the path and the reason, reported
// once through the handler; streaming goes on; what the last flush wrote
// stays readable, every word intact; every block offered between Start and
// Stop is either in the file or counted as lost.
class WriteErrorTest : public FaultTest {
protected:
    void RecordUntilFailure(const std::string& path, const std::function<void()>& fault, const std::string& reason)
    {
        MakeRecorder(FastOptions());
        std::mutex lock;
        std::vector<std::string> reported;
        Recorder->SetErrorHandler([&](const std::string& error) {
            std::lock_guard guard(lock);
            reported.push_back(error);
        });
        StartStream(62500, AllBipolar);
        ASSERT_EQ(Recorder->Start(path, Info()), "");
        Step(5);
        WaitUntilWritten(5);
        ASSERT_TRUE(WaitFor([&] { return Recorder->Status().flushedBlocks == 5; }));
        fault();
        uint32_t offered = 5;
        const bool failed = WaitFor([&] {
            if (Recorder->Status().state == record::RecorderState::Failed)
                return true;
            Step(1);
            ++offered;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return false;
        });
        ASSERT_TRUE(failed) << "no failure after " << offered << " blocks";
        const uint64_t flushed = Recorder->Status().flushedBlocks;
        // The stream goes on; its blocks until Stop count as lost.
        Step(3);
        offered += 3;
        const record::RecorderStatus summary = Recorder->Stop();
        EXPECT_EQ(summary.error, "Cannot write " + path + ": " + reason);
        EXPECT_EQ(summary.state, record::RecorderState::Idle);
        EXPECT_EQ(summary.blocks + summary.lost, offered);
        {
            std::lock_guard guard(lock);
            EXPECT_EQ(reported, std::vector<std::string>{summary.error});
        }
        EndStream();
        Flushed = flushed;
        Summary = summary;
    }

    uint64_t Flushed = 0;
    record::RecorderStatus Summary;
};

// The disk fills at a different point of the writer's work for each size
// (a chunk of /samples, a row of /blocks, the file's metadata at a flush):
// each time the reason is kept, and the file holds exactly the blocks the
// summary reports, every word as the board made it: no row past them, none
// left without its samples.
TEST_F(WriteErrorTest, DiskFull)
{
    for (const char* size : {"1m", "2m", "3m", "5m", "8m"}) {
        SCOPED_TRACE(size);
        ResetBoard();
        const std::string disk = Path(std::string("disk-") + size);
        std::filesystem::create_directory(disk);
        if (mount("tmpfs", disk.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << ")";
        const std::string path = disk + "/run.h5";
        RecordUntilFailure(path, [] {}, "No space left on device");
        const recording_check::Recording recording = recording_check::Read(path);
        ASSERT_EQ(recording.error, "");
        EXPECT_GE(recording.blocks.size(), Flushed);
        EXPECT_EQ(recording.blocks.size(), Summary.blocks);
        EXPECT_EQ(recording.sampleCount, Summary.samples);
        const recording_check::Verdict verdict = recording_check::CompareWithBoard(path);
        EXPECT_EQ(verdict.mismatch, "");
        EXPECT_EQ(verdict.blocks, Summary.blocks);
        // The overview went back with the samples: a row for each run of them.
        EXPECT_EQ(recording_check::OverviewMismatch(path), "");
        EXPECT_EQ(recording.textAttributes.count("closed_cleanly") + recording.numberAttributes.count("closed_cleanly"),
                  0u) << "a recording that failed is not marked finished";
        umount2(disk.c_str(), MNT_DETACH);
    }
}

TEST_F(WriteErrorTest, FolderRemoved)
{
    const std::string folder = Path("folder");
    std::filesystem::create_directory(folder);
    const std::string path = folder + "/run.h5";
    RecordUntilFailure(path, [&] { std::filesystem::remove_all(folder); },
                       "No such file or directory (the file or its folder was removed)");
}

// The writer held back until the ring overflows: the lost count is exact,
// /blocks shows the gap in the block numbers and where it is (lost_before),
// and the blocks on either side of it are intact.
TEST_F(FaultTest, SlowWriterOverflowsTheRing)
{
    const struct {
        const char* name;
        size_t ringWords;
        size_t ringBlocks;
        uint32_t fit;
    } cases[] = {
        {"header slots run out", 1 << 20, 8, 8},
        {"words run out", 16384, 64, 3},  // 3 blocks of 5,120 words
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetBoard();
        std::mutex lock;
        std::condition_variable opened;
        bool open = false;
        record::RecorderOptions options = FastOptions();
        options.ringWords = c.ringWords;
        options.ringBlocks = c.ringBlocks;
        options.beforeDrain = [&] {
            std::unique_lock guard(lock);
            opened.wait(guard, [&] { return open; });
        };
        MakeRecorder(options);
        const std::string path = Path(std::string(c.name) + ".h5");
        StartStream(62500, AllBipolar);
        ASSERT_EQ(Recorder->Start(path, Info()), "");
        Step(20);
        EXPECT_EQ(Recorder->Status().lost, 20 - c.fit);
        {
            std::lock_guard guard(lock);
            open = true;
        }
        opened.notify_all();
        WaitUntilWritten(c.fit);
        for (uint32_t k = 1; k <= 5; ++k) {
            Step(1);
            WaitUntilWritten(c.fit + k);
        }
        const record::RecorderStatus summary = Recorder->Stop();
        EndStream();
        EXPECT_EQ(summary.lost, 20 - c.fit);
        EXPECT_EQ(summary.blocks, c.fit + 5);

        const recording_check::Recording recording = recording_check::Read(path);
        ASSERT_EQ(recording.blocks.size(), c.fit + 5);
        for (uint32_t row = 0; row < c.fit + 5; ++row) {
            const uint32_t number = row < c.fit ? row + 1 : row - c.fit + 21;
            EXPECT_EQ(recording.blocks[row].number, number) << "row " << row;
            EXPECT_EQ(recording.blocks[row].lostBefore, row == c.fit ? 20 - c.fit : 0) << "row " << row;
        }
        const recording_check::Verdict verdict = recording_check::CompareWithBoard(path);
        EXPECT_EQ(verdict.mismatch, "");
        EXPECT_EQ(verdict.blocks, c.fit + 5);
    }
}

}  // namespace
