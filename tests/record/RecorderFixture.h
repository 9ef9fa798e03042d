// A recorder fed by the simulated board on the virtual clock: the test steps
// blocks through a callback that numbers them (from 1, across streams) and
// offers them to the recorder, as the panel's callback does.
#pragma once

#include "RecordingCheck.h"
#include "device/VELDOX.h"
#include "record/Recorder.h"
#include "veldox_sim.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

class RecorderFixture : public ::testing::Test {
protected:
    // Every channel bipolar, a scan of channels 0 to 15 per tick.
    static constexpr std::array<uint8_t, 21> AllBipolar = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                                           0, 0x15, 0xF0, 0, 0};
    // Channels 0 to 7 bipolar, 8 to 15 unipolar.
    static constexpr std::array<uint8_t, 21> LowBipolar = {1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0,
                                                           0, 0x15, 0xF0, 0, 0};
    static constexpr std::array<uint8_t, 21> AllUnipolar = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                            0, 0x15, 0xF0, 0, 0};
    static constexpr uint32_t BlockBytes = 10240;
    static constexpr uint32_t BlockWords = BlockBytes / 2;

    void SetUp() override
    {
        char pattern[] = "/tmp/korvane-record-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        Dir = pattern;
        ResetBoard();
    }

    // The board at power-on, on the virtual clock, calibrated 1:1; block
    // numbers start again from 1.
    static void ResetBoard()
    {
        veldox_sim::Reset();
        veldox_sim::UseVirtualClock(true);
        ASSERT_EQ(ADC_SetCal(0, ":1TO1:"), 0u);
        Number = 0;
    }

    void TearDown() override
    {
        Active = nullptr;
        Recorder.reset();
        veldox_sim::Reset();
        std::error_code ignored;
        std::filesystem::remove_all(Dir, ignored);
    }

    // A writer that looks into the ring every millisecond and flushes ten
    // times a second; a ring of 2 MiB (the default's 64 MiB would only make
    // the sanitizers' runs slower).
    static record::RecorderOptions FastOptions()
    {
        record::RecorderOptions options;
        options.ringWords = size_t(1) << 20;
        options.drainInterval = std::chrono::milliseconds(1);
        options.flushInterval = std::chrono::milliseconds(100);
        return options;
    }

    // Makes the recorder that the callback offers blocks to.
    record::Recorder& MakeRecorder(record::RecorderOptions options)
    {
        Active = nullptr;
        Recorder = std::make_unique<record::Recorder>(std::move(options));
        Active = Recorder.get();
        return *Recorder;
    }

    static record::FileInfo Info()
    {
        return {"1.0.0-test", record::LibraryPathOf(reinterpret_cast<const void*>(&GetDevices)), 0, ":1TO1:"};
    }

    // Configures the board, declares the stream to the recorder and starts
    // it; returns the rate the library wrote back.
    double StartStream(double rate, const std::array<uint8_t, 21>& config)
    {
        std::array<uint8_t, 21> block = config;
        uint32_t size = uint32_t(block.size());
        EXPECT_EQ(ADC_SetConfig(0, block.data(), &size), 0u);
        record::StreamInfo stream{rate, config, {}, true, ":1TO1:"};
        std::copy_n(config.begin(), 16, stream.ranges.begin());
        Recorder->BeginStream(stream);
        EXPECT_EQ(ADC_BulkContinuousCallbackStartClocked(0, BlockBytes, 128, 0, Callback, &rate), 0u);
        Recorder->StreamStarted(rate);
        return rate;
    }

    static void EndStream()
    {
        uint32_t status = 0;
        EXPECT_EQ(ADC_BulkContinuousEnd(0, &status), 0u);
        EXPECT_EQ(status, 0u);
    }

    // Steps `blocks` blocks of the board's stream.
    static void Step(uint32_t blocks) { ASSERT_EQ(veldox_sim::StepBlocks(0, blocks), blocks); }

    // Waits until the writer has written `blocks` blocks (at most 60 s).
    void WaitUntilWritten(uint64_t blocks) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (Recorder->Status().blocks < blocks && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(Recorder->Status().blocks, blocks);
    }

    template <class Condition>
    static bool WaitFor(Condition condition, std::chrono::seconds limit = std::chrono::seconds(60))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    std::string Path(const std::string& name) const { return (std::filesystem::path(Dir) / name).string(); }

    std::string Dir;
    std::unique_ptr<record::Recorder> Recorder;

private:
    static uint32_t Callback(void* block, uint32_t bytes, uint32_t)
    {
        if (Active)
            Active->OfferBlock(block, bytes, ++Number);
        return 0;
    }

    static inline record::Recorder* Active = nullptr;
    static inline uint32_t Number = 0;
};
