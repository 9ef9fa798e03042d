// VELDOX_SIM_REPLAY: a recording made by record::Recorder, replayed as board
// 0 and recorded again, gives the same file; a file that cannot be read is
// reported and the synthetic signals stay.
#include "SimTest.h"

#include "record/Recorder.h"

#include <hdf5.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace simtest {
namespace {

class ReplayTest : public SimTest {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        char pattern[] = "/tmp/veldox-replay-XXXXXX";
        dir_ = ::mkdtemp(pattern);
    }
    void TearDown() override
    {
        SimTest::TearDown();
        std::filesystem::remove_all(dir_);
    }
    std::string Path(const char* name) const { return dir_ + "/" + name; }

    // Streams `blocks` blocks from board 0 on the virtual clock at `hz` and
    // records them to `path`; returns the words delivered and the rate the
    // start call wrote back.
    std::vector<uint16_t> RecordStream(const std::string& path, double& hz, uint32_t blocks)
    {
        veldox_sim::UseVirtualClock(true);
        SinkFor(0).Clear();
        EXPECT_EQ(ADC_BulkContinuousCallbackStartClocked(0, 10240, 128, 0, RecordingCallback, &hz), 0u);
        EXPECT_EQ(veldox_sim::StepBlocks(0, blocks), blocks);
        uint32_t status = 1;
        EXPECT_EQ(ADC_BulkContinuousEnd(0, &status), 0u);

        record::Recorder recorder;
        record::StreamInfo stream;
        stream.rateHz = hz;
        const std::vector<uint8_t> config = PanelConfig();
        std::copy(config.begin(), config.end(), stream.config.begin());
        recorder.BeginStream(stream);
        EXPECT_EQ(recorder.Start(path, record::FileInfo{}), "");
        std::vector<uint16_t> words;
        uint32_t number = 1;
        for (const std::vector<uint8_t>& block : SinkFor(0).Blocks()) {
            recorder.OfferBlock(block.data(), static_cast<uint32_t>(block.size()), number++);
            const std::vector<uint16_t> w = Words(block);
            words.insert(words.end(), w.begin(), w.end());
        }
        EXPECT_EQ(recorder.Stop().lost, 0u);
        return words;
    }

    std::string dir_;
};

std::vector<uint16_t> FileSamples(const std::string& path)
{
    const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    const hid_t set = H5Dopen2(file, "/samples", H5P_DEFAULT);
    const hid_t space = H5Dget_space(set);
    std::vector<uint16_t> words(static_cast<size_t>(H5Sget_simple_extent_npoints(space)));
    H5Dread(set, H5T_NATIVE_UINT16, H5S_ALL, H5S_ALL, H5P_DEFAULT, words.data());
    H5Sclose(space);
    H5Dclose(set);
    H5Fclose(file);
    return words;
}

TEST_F(ReplayTest, RecordingOfAReplayEqualsTheRecording)
{
    constexpr uint32_t kBlocks = 6;
    std::vector<uint8_t> config = PanelConfig();
    uint32_t configSize = static_cast<uint32_t>(config.size());
    ASSERT_EQ(ADC_SetConfig(0, config.data(), &configSize), 0u);
    double recordedHz = 3000.0;  // becomes 10 MHz / 3333, not the rate the replay asks for
    const std::vector<uint16_t> original = RecordStream(Path("first.h5"), recordedHz, kBlocks);
    ASSERT_EQ(FileSamples(Path("first.h5")), original);

    const ScopedEnv replay("VELDOX_SIM_REPLAY", Path("first.h5"));
    veldox_sim::Reset();
    EXPECT_EQ(veldox_sim::SynthesizeBlock(0, 0, 5120), std::vector<uint16_t>(original.begin(), original.begin() + 5120));
    double replayHz = 10000.0;
    const std::vector<uint16_t> replayed = RecordStream(Path("second.h5"), replayHz, kBlocks);
    EXPECT_EQ(replayHz, recordedHz) << "the replay runs at the recorded rate";
    EXPECT_EQ(FileSamples(Path("second.h5")), original);
    EXPECT_EQ(replayed, original);

    // Past the end the recording starts over, without a seam.
    const std::vector<uint16_t> across = veldox_sim::SynthesizeBlock(0, original.size() - 3, 6);
    EXPECT_EQ(across, (std::vector<uint16_t>{original.end()[-3], original.end()[-2], original.end()[-1], original[0],
                                             original[1], original[2]}));
    EXPECT_NE(veldox_sim::SynthesizeBlock(1, 0, 16), std::vector<uint16_t>(original.begin(), original.begin() + 16))
        << "only board 0 replays";
}

TEST_F(ReplayTest, UnreadableFileIsReportedAndTheSignalsStaySynthetic)
{
    {
        std::ofstream(Path("text.h5")) << "not a recording\n";
        const hid_t file = H5Fcreate(Path("empty.h5").c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
        H5Fclose(file);
    }
    const std::vector<uint16_t> synthetic = veldox_sim::SynthesizeBlock(0, 0, 256);
    for (const char* name : {"missing.h5", "text.h5", "empty.h5"}) {
        SCOPED_TRACE(name);
        const ScopedEnv replay("VELDOX_SIM_REPLAY", Path(name));
        std::string warnings;
        {
            const StderrCapture capture;
            veldox_sim::Reset();
            warnings = capture.Text();
        }
        EXPECT_NE(warnings.find("VELDOX_SIM_REPLAY=\"" + Path(name) + "\" is "), std::string::npos) << warnings;
        EXPECT_NE(warnings.find("; using the synthetic signals\n"), std::string::npos) << warnings;
        EXPECT_EQ(std::count(warnings.begin(), warnings.end(), '\n'), 1) << warnings;
        EXPECT_EQ(veldox_sim::SynthesizeBlock(0, 0, 256), synthetic);
    }
}

}  // namespace
}  // namespace simtest
