/*
 * Records what simulated streams deliver and isolates tests from each other and from the user's
 * environment. StartStream passes its context number through the library to RecordingCallback,
 * which uses it to pick one of a few static sinks that the test then reads. The sinks outlive a
 * test, so SetUp clears them once the library is reset. ScopedEnv and StderrCapture put back in
 * their destructors what their constructors replaced, so nested scopes must end in reverse order.
 */
#include "SimTest.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace simtest {

namespace {

const char* const kSimulatorVariables[] = {
    "VELDOX_SIM_BOARDS", "VELDOX_SIM_SEED", "VELDOX_SIM_SELFTEST", "VELDOX_SIM_FAIL",
    "VELDOX_SIM_OVERFLOW_AFTER", "VELDOX_SIM_UNPLUG_AFTER", "VELDOX_SIM_TRACE", "VELDOX_SIM_REPLAY",
};

Sink g_sinks[kSinks];

}  // namespace

// The callback reads keepBlocks and onBlock without the mutex, so no stream may still be
// delivering into this sink.
void Sink::Clear()
{
    std::lock_guard lk(mu);
    blocks.clear();
    keepBlocks = true;
    onBlock = nullptr;
    calls = 0;
    inside = 0;
    overlapped = false;
}

std::vector<std::vector<uint8_t>> Sink::Blocks()
{
    std::lock_guard lk(mu);
    return blocks;
}

Sink& SinkFor(uint32_t context) { return g_sinks[context % kSinks]; }

uint32_t RecordingCallback(void* block, uint32_t bytes, uint32_t context)
{
    Sink& sink = SinkFor(context);
    if (sink.inside.fetch_add(1) != 0) sink.overlapped = true;
    const uint64_t index = sink.calls.load();
    if (sink.keepBlocks) {
        const auto* p = static_cast<const uint8_t*>(block);
        std::lock_guard lk(sink.mu);
        sink.blocks.emplace_back(p, p + bytes);
    }
    // The lock is already released, so the hook may call Blocks() itself. The count rises only
    // afterwards: whoever sees calls == n knows that n hooks have returned.
    if (sink.onBlock) sink.onBlock(index);
    sink.calls.fetch_add(1);
    sink.inside.fetch_sub(1);
    return 1;
}

uint32_t StartStream(uint32_t device, uint32_t context, double hz, uint32_t blockBytes, uint32_t ringBlocks)
{
    return ADC_BulkContinuousCallbackStartClocked(device, blockBytes, ringBlocks, context, RecordingCallback, &hz);
}

std::vector<uint16_t> Words(const std::vector<uint8_t>& bytes)
{
    std::vector<uint16_t> words(bytes.size() / 2);
    for (size_t i = 0; i < words.size(); ++i) {
        words[i] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    }
    return words;
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        // Checks once more, so a condition that came true during the last sleep still counts.
        if (std::chrono::steady_clock::now() > deadline) return condition();
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : name_(name)
{
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
}

ScopedEnv::~ScopedEnv()
{
    if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
    else ::unsetenv(name_.c_str());
}

StderrCapture::StderrCapture()
{
    char path[] = "/tmp/veldox-stderr-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) return;
    path_ = path;
    // Text buffered before the capture must reach the real stderr, not the file.
    std::fflush(stderr);
    saved_ = ::dup(2);
    ::dup2(fd, 2);
    ::close(fd);
}

StderrCapture::~StderrCapture()
{
    if (saved_ >= 0) {
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
    }
    if (!path_.empty()) std::remove(path_.c_str());
}

std::string StderrCapture::Text() const
{
    std::fflush(stderr);
    std::ifstream in(path_);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void SimTest::SetUp()
{
    // The variables go first, because Reset() applies whatever is set.
    for (const char* name : kSimulatorVariables) ::unsetenv(name);
    veldox_sim::Reset();
    for (uint32_t i = 0; i < kSinks; ++i) SinkFor(i).Clear();
}

void SimTest::TearDown()
{
    for (const char* name : kSimulatorVariables) ::unsetenv(name);
    veldox_sim::Reset();
}

std::vector<uint16_t> Channel(const std::vector<uint16_t>& words, uint32_t channel)
{
    std::vector<uint16_t> out;
    // A tick holds 16 words, one per channel: channel 3 takes words 3, 19, 35 and so on.
    for (size_t i = channel; i < words.size(); i += 16) out.push_back(words[i]);
    return out;
}

double Mean(const std::vector<uint16_t>& values)
{
    double sum = 0.0;
    for (uint16_t v : values) sum += v;
    return values.empty() ? 0.0 : sum / static_cast<double>(values.size());
}

std::vector<uint8_t> PanelConfig()
{
    std::vector<uint8_t> block(21, 0);
    for (int ch = 0; ch < 16; ++ch) block[ch] = 1;
    block[17] = 0x15;
    block[18] = 0xF0;
    return block;
}

}  // namespace simtest
