// Recording the simulated board on the virtual clock: every word of a long
// stream at the top rate, streams across End and Go, blocks of every size
// through a small ring, and the control calls' edge cases.
#include "RecorderFixture.h"

#include <cctype>

#ifndef KORVANE_LOSSLESS_BLOCKS
#define KORVANE_LOSSLESS_BLOCKS 10000
#endif

namespace {

using RecorderTest = RecorderFixture;

// "2026-12-15T04:09:00Z": ISO 8601, UTC, to the second.
bool IsUtcTime(const std::string& text)
{
    const std::string shape = "dddd-dd-ddTdd:dd:ddZ";
    if (text.size() != shape.size())
        return false;
    for (size_t i = 0; i < shape.size(); ++i)
        if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != shape[i])
            return false;
    return true;
}

TEST_F(RecorderTest, EveryWordOfALongStreamAtTheTopRate)
{
    constexpr uint32_t Blocks = KORVANE_LOSSLESS_BLOCKS;
    // Steps of 2,000 blocks (20 MB) stay well inside the 64 MiB ring.
    constexpr uint32_t Chunk = 2000;
    MakeRecorder({});
    const std::string path = Path("top-rate.h5");
    const int64_t before = std::chrono::system_clock::now().time_since_epoch().count();
    ASSERT_EQ(Recorder->Start(path, Info()), "");
    ASSERT_EQ(StartStream(62500, AllBipolar), 62500);
    for (uint32_t done = 0; done < Blocks; done += Chunk) {
        Step(std::min(Chunk, Blocks - done));
        WaitUntilWritten(std::min(done + Chunk, Blocks));
    }
    EndStream();
    const record::RecorderStatus summary = Recorder->Stop();
    const int64_t after = std::chrono::system_clock::now().time_since_epoch().count();
    EXPECT_EQ(summary.state, record::RecorderState::Idle);
    EXPECT_EQ(summary.path, path);
    EXPECT_EQ(summary.blocks, Blocks);
    EXPECT_EQ(summary.flushedBlocks, Blocks);
    EXPECT_EQ(summary.samples, uint64_t(Blocks) * BlockWords);
    EXPECT_EQ(summary.lost, 0u);
    EXPECT_EQ(summary.error, "");
    EXPECT_EQ(summary.fileBytes, std::filesystem::file_size(path));

    const recording_check::Recording recording = recording_check::Read(path);
    ASSERT_EQ(recording.error, "");
    EXPECT_EQ(recording.numberAttributes.at("channel_count"), 16u);
    EXPECT_EQ(recording.numberAttributes.at("layout_version"), 3u);
    EXPECT_EQ(recording.numberAttributes.at("board"), 0u);
    EXPECT_EQ(recording.textAttributes.at("program_version"), "1.0.0-test");
    EXPECT_EQ(recording.textAttributes.at("calibration"), ":1TO1:");
    EXPECT_TRUE(recording.textAttributes.at("device_library").ends_with("/libveldox.so"));
    EXPECT_TRUE(IsUtcTime(recording.textAttributes.at("created_utc"))) << recording.textAttributes.at("created_utc");
    ASSERT_EQ(recording.streams.size(), 1u);
    EXPECT_EQ(recording.streams[0].firstBlock, 0u);
    EXPECT_EQ(recording.streams[0].rateHz, 62500);
    EXPECT_EQ(recording.streams[0].config, AllBipolar);
    EXPECT_TRUE(std::all_of(recording.streams[0].ranges.begin(), recording.streams[0].ranges.end(),
                            [](uint8_t range) { return range == 1; }));
    ASSERT_EQ(recording.blocks.size(), Blocks);
    for (uint32_t k = 0; k < Blocks; ++k) {
        const record::BlockRow& row = recording.blocks[k];
        ASSERT_EQ(row.number, k + 1);
        ASSERT_EQ(row.firstSample, uint64_t(k) * BlockWords);
        ASSERT_EQ(row.samples, BlockWords);
        ASSERT_EQ(row.lostBefore, 0u);
        ASSERT_TRUE(row.utcNs >= before && row.utcNs <= after) << "row " << k;
        if (k > 0) {
            ASSERT_GE(row.monotonicNs, recording.blocks[k - 1].monotonicNs) << "row " << k;
        }
    }
    const recording_check::Verdict verdict = recording_check::CompareWithBoard(path);
    EXPECT_EQ(verdict.mismatch, "");
    EXPECT_EQ(verdict.blocks, Blocks);
    EXPECT_EQ(verdict.words, uint64_t(Blocks) * BlockWords);
}

// Recording starts while a stream runs and goes on across End and Go: one
// row of /streams per stream that delivered blocks, each with the rate the
// library wrote back; a start that failed leaves no row.
TEST_F(RecorderTest, OneFileAcrossEndAndGo)
{
    MakeRecorder(FastOptions());
    const std::string path = Path("streams.h5");
    StartStream(62500, AllBipolar);
    Step(10);  // before the recording: not in the file
    ASSERT_EQ(Recorder->Start(path, Info()), "");
    Step(20);
    EndStream();
    // 3000 Hz is made as 10 MHz / 3333.
    EXPECT_NEAR(StartStream(3000, AllUnipolar), 3000.3, 0.01);
    Step(15);
    EndStream();
    double tooFast = 1e6;
    Recorder->BeginStream({tooFast, AllBipolar, {}, true, ":1TO1:"});
    EXPECT_EQ(ADC_BulkContinuousCallbackStartClocked(0, BlockBytes, 128, 0, nullptr, &tooFast), 87u);
    Recorder->StreamNotStarted();
    StartStream(10000, LowBipolar);
    Step(5);
    EndStream();
    const record::RecorderStatus summary = Recorder->Stop();
    EXPECT_EQ(summary.blocks, 40u);
    EXPECT_EQ(summary.lost, 0u);

    const recording_check::Recording recording = recording_check::Read(path);
    ASSERT_EQ(recording.streams.size(), 3u);
    const std::vector<std::pair<uint64_t, double>> expected = {{0, 62500}, {20, 1e7 / 3333}, {35, 10000}};
    for (size_t s = 0; s < expected.size(); ++s) {
        EXPECT_EQ(recording.streams[s].firstBlock, expected[s].first) << "stream " << s;
        EXPECT_DOUBLE_EQ(recording.streams[s].rateHz, expected[s].second) << "stream " << s;
    }
    EXPECT_EQ(recording.streams[1].config, AllUnipolar);
    EXPECT_EQ(recording.streams[2].config, LowBipolar);
    ASSERT_EQ(recording.blocks.size(), 40u);
    EXPECT_EQ(recording.blocks.front().number, 11u);
    EXPECT_EQ(recording.blocks.back().number, 50u);
    const recording_check::Verdict verdict = recording_check::CompareWithBoard(path, 10 * BlockWords);
    EXPECT_EQ(verdict.mismatch, "");
    EXPECT_EQ(verdict.blocks, 40u);
}

// Empty, one-byte, odd and large blocks through a ring of 16,384 words: the
// words wrap around its end at many offsets, and the file holds the board's
// sample sequence without a seam (an odd block's last byte starts the next).
TEST_F(RecorderTest, BlocksOfEverySizeThroughASmallRing)
{
    static constexpr std::array<uint32_t, 10> Sizes = {0, 1, 2, 3, 255, 1023, 2048, 8190, 8192, 32768};
    constexpr uint32_t Blocks = 300;
    veldox_sim::SetBlockSizeSource([](uint64_t block) { return Sizes[(block * 7) % Sizes.size()]; });
    record::RecorderOptions options = FastOptions();
    options.ringWords = 16384;
    options.ringBlocks = 16;
    MakeRecorder(options);
    const std::string path = Path("sizes.h5");
    ASSERT_EQ(Recorder->Start(path, Info()), "");
    StartStream(62500, AllBipolar);
    uint64_t words = 0;
    for (uint32_t k = 0; k < Blocks; ++k) {
        // Each block waits only for room, so none is lost.
        const uint32_t blockWords = Sizes[(k * 7) % Sizes.size()] / 2;
        ASSERT_TRUE(WaitFor([&] {
            const record::RecorderStatus status = Recorder->Status();
            return k - status.blocks < options.ringBlocks && words - status.samples + blockWords <= options.ringWords;
        }));
        Step(1);
        words += blockWords;
    }
    EndStream();
    const record::RecorderStatus summary = Recorder->Stop();
    EXPECT_EQ(summary.lost, 0u);
    EXPECT_EQ(summary.samples, words);

    const recording_check::Recording recording = recording_check::Read(path);
    ASSERT_EQ(recording.blocks.size(), Blocks);
    for (uint32_t k = 0; k < Blocks; ++k)
        ASSERT_EQ(recording.blocks[k].samples, Sizes[(k * 7) % Sizes.size()] / 2) << "block " << k;
    const recording_check::Verdict verdict = recording_check::CompareWithBoard(path);
    EXPECT_EQ(verdict.mismatch, "");
    EXPECT_EQ(verdict.words, words);
}

TEST_F(RecorderTest, ControlCallsOutOfTurn)
{
    MakeRecorder(FastOptions());
    const std::string first = Path("first.h5");
    // Offered before any recording: ignored, not lost.
    StartStream(10000, AllBipolar);
    Step(3);
    EXPECT_EQ(Recorder->Status().lost, 0u);
    EXPECT_EQ(Recorder->Stop().blocks, 0u);

    ASSERT_EQ(Recorder->Start(first, Info()), "");
    EXPECT_EQ(Recorder->Start(Path("second.h5"), Info()), "Already recording to " + first);
    EXPECT_FALSE(std::filesystem::exists(Path("second.h5")));
    Step(4);
    const record::RecorderStatus summary = Recorder->Stop();
    EXPECT_EQ(summary.blocks, 4u);
    // A second Stop gives the same summary; blocks after it go nowhere.
    Step(2);
    const record::RecorderStatus again = Recorder->Stop();
    EXPECT_EQ(again.blocks, 4u);
    EXPECT_EQ(again.lost, 0u);
    EXPECT_EQ(again.path, first);

    // The next recording starts from zero in its own file.
    ASSERT_EQ(Recorder->Start(Path("second.h5"), Info()), "");
    Step(1);
    EXPECT_EQ(Recorder->Stop().blocks, 1u);
    EndStream();
    EXPECT_EQ(recording_check::Read(first).blocks.size(), 4u);
    EXPECT_EQ(recording_check::Read(Path("second.h5")).blocks.size(), 1u);
}

}  // namespace
