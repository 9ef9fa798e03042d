// Shared fixture and helpers of the simulator's tests: a power-on state for
// every test, recording callbacks, environment scopes and polling waits.
#pragma once

#include "device/VELDOX.h"
#include "veldox_results.h"
#include "veldox_sim.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace simtest {

using namespace std::chrono_literals;

// Where a recording callback puts what it receives; one per callback context.
struct Sink {
    std::mutex mu;  // guards blocks
    std::vector<std::vector<uint8_t>> blocks;
    // Set before the stream starts, read by the callback.
    bool keepBlocks = true;
    std::function<void(uint64_t block)> onBlock;  // runs inside the callback
    // Written by the callback.
    std::atomic<uint64_t> calls{0};
    std::atomic<int> inside{0};  // callbacks running now
    std::atomic<bool> overlapped{false};

    void Clear();
    std::vector<std::vector<uint8_t>> Blocks();
};

constexpr uint32_t kSinks = 4;
Sink& SinkFor(uint32_t context);

// A VeldoxBlockCallback that records into SinkFor(context).
uint32_t RecordingCallback(void* block, uint32_t bytes, uint32_t context);

// A ring so deep that no stall of a loaded test machine overflows it: for
// real-time tests that are not about overflow.
constexpr uint32_t kDeepRing = 1'000'000;

// The panel's start call, with a recording callback of the given context.
uint32_t StartStream(uint32_t device, uint32_t context, double hz = 10000.0, uint32_t blockBytes = 10240,
                     uint32_t ringBlocks = 128);

// Little-endian 16-bit words of a block (a trailing odd byte is dropped).
std::vector<uint16_t> Words(const std::vector<uint8_t>& bytes);

// Polls `condition` until it holds or `timeout` passes; returns its last value.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s);

// Sets (or, with nullopt, removes) an environment variable for its lifetime.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// Sends what is written to stderr (file descriptor 2) into a temporary file
// for its lifetime; Text() reads what was written so far.
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;
    std::string Text() const;

private:
    int saved_ = -1;
    std::string path_;
};

// Every test starts and ends at the library's power-on state, with the
// simulator's environment variables removed.
class SimTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

// Samples of one channel from a block laid out by the default scan (0..15).
std::vector<uint16_t> Channel(const std::vector<uint16_t>& words, uint32_t channel);
double Mean(const std::vector<uint16_t>& values);

// The 21-byte configuration the panel sends with its initial controls.
std::vector<uint8_t> PanelConfig();

}  // namespace simtest
