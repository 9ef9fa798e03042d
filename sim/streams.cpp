// Streams: the start, and the one loop that paces blocks, overflows the ring
// and delivers, whichever clock runs it: the steady clock on the stream's
// own thread, or the virtual clock on the thread of a test that moves it.
#include "library.h"

#include "veldox_results.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>

namespace veldox_sim::internal {

namespace {

// Dues beyond this are never reached (146 years), and stay clear of overflow
// when added to a time point.
constexpr uint64_t kNeverNs = uint64_t{1} << 62;

// Real time: the steady clock from the stream's start; the loop sleeps until
// the next block is due (or until a stop wakes it).
class SteadyStreamClock final : public StreamClock {
public:
    SteadyStreamClock(SteadyClock::time_point start, std::condition_variable& cv) : start_(start), cv_(cv) {}
    uint64_t NowNs() const override
    {
        return static_cast<uint64_t>(std::chrono::nanoseconds(SteadyClock::now() - start_).count());
    }
    bool WaitUntil(Lock& lk, uint64_t dueNs) override
    {
        cv_.wait_until(lk, start_ + std::chrono::nanoseconds(dueNs));
        return true;
    }

private:
    SteadyClock::time_point start_;
    std::condition_variable& cv_;
};

// Virtual time: the stream's own count of nanoseconds, moved only by tests.
// Stepping (`jumps`) moves it forward to each next block's due, as a prompt
// consumer sees time pass; otherwise the loop stops where the time is.
class VirtualStreamClock final : public StreamClock {
public:
    VirtualStreamClock(Stream& s, bool jumps) : s_(s), jumps_(jumps) {}
    uint64_t NowNs() const override { return s_.virtualNs; }
    bool WaitUntil(Lock&, uint64_t dueNs) override
    {
        if (jumps_) s_.virtualNs = dueNs;
        return jumps_;
    }

private:
    Stream& s_;
    bool jumps_;
};

}  // namespace

uint32_t Library::Start(Board& b, uint32_t blockBytes, uint32_t ringBlocks, uint32_t context,
                        VeldoxBlockCallback callback, double* hz)
{
    if (blockBytes == 0 || blockBytes % 2 != 0 || ringBlocks == 0 || !callback || !hz) return kInvalidParameter;
    if (!std::isfinite(*hz) || !(*hz > 0.0)) return kInvalidParameter;
    if (b.stream) return kBusy;
    // A replay runs at the rate and scan it was recorded with.
    const bool recordedPace = b.index == 0 && replay && replay->config;
    const model::Clock clock = model::RoundRate(recordedPace ? replay->rateHz : *hz);
    const model::ScanLayout layout = model::Layout(recordedPace ? *replay->config : b.config);
    if (!model::WithinAggregateCap(clock.divider, layout.samplesPerTick)) return kInvalidParameter;

    auto s = std::make_shared<Stream>();
    s->board = b.index;
    s->blockBytes = blockBytes;
    s->ringBlocks = ringBlocks;
    s->context = context;
    s->callback = callback;
    s->divider = clock.divider;
    s->samplesPerTick = layout.samplesPerTick;
    s->virtualTime = virtualClock;
    s->buffer.resize(blockBytes / 2);
    if (b.index == 0 && replay) {
        s->replay = replay->samples;
        s->replay->ReadAheadFrom(0);
    } else {
        try {
            s->periods = model::MakeSignalPeriods(seed, b.index, clock.divider);
        } catch (const std::bad_alloc&) {
            // Without the periods every sample is computed: slower, the same words.
        }
    }
    // The fault knobs belong to the next stream: this one takes them.
    s->overflowAfter = overflowAfter;
    s->unplugAfter = unplugAfter;
    s->start = SteadyClock::now();
    if (!s->virtualTime) {
        try {
            s->thread = std::thread(&Library::RunThread, this, s);
        } catch (const std::system_error&) {
            return kNotEnoughMemory;
        }
    }
    streams.push_back(s);
    overflowAfter = -1;
    unplugAfter = -1;
    b.stream = s;
    b.endStatus = kSuccess;
    b.divider = clock.divider;
    b.counterHz = clock.hz;  // the clocked start runs counter 0 at the stream's rate
    *hz = clock.hz;
    return kSuccess;
}

void Library::RunThread(std::shared_ptr<Stream> sp)
{
    Stream& s = *sp;
    Lock lk(mu);
    s.deliverer = std::this_thread::get_id();
    SteadyStreamClock clock(s.start, cv);
    RunLoop(lk, s, clock, std::numeric_limits<uint64_t>::max());
    s.deliverer = std::thread::id();
    s.threadDone = true;
    cv.notify_all();
}

// Block j is due when its last sample is converted; a late deliverer catches
// up by delivering the due blocks at once, so the pace never drifts. When
// more than ringBlocks finished blocks wait, that is the samples converted
// but not delivered reach ringBlocks + 1 blocks, the FIFO has overflowed.
uint64_t Library::RunLoop(Lock& lk, Stream& s, StreamClock& clock, uint64_t maxBlocks)
{
    const uint64_t backlogLimit = (uint64_t{s.ringBlocks} + 1) * (s.blockBytes / 2);
    uint64_t delivered = 0;
    while (!s.stop && delivered < maxBlocks) {
        if (!s.nextBytes) {
            s.nextBytes = BlockBytes(lk, s);
            continue;  // the lock was released: look at `stop` again
        }
        const uint64_t nowNs = clock.NowNs();
        const uint64_t converted = model::SamplesAfterNanoseconds(nowNs, s.divider, s.samplesPerTick);
        if (converted >= s.position + backlogLimit) {
            EndItself(s, kIoDeviceError);
            break;
        }
        const uint64_t dueNs = std::min(
            model::NanosecondsForSamples(s.position + *s.nextBytes / 2, s.divider, s.samplesPerTick), kNeverNs);
        if (nowNs < dueNs) {
            if (!clock.WaitUntil(lk, dueNs)) break;
            continue;
        }
        if (!DeliverBlock(lk, s, *s.nextBytes)) break;
        s.nextBytes.reset();
        ++delivered;
    }
    return delivered;
}

uint32_t Library::BlockBytes(Lock& lk, Stream& s)
{
    const auto source = blockSizeSource;
    if (!source) return s.blockBytes;
    const uint64_t block = s.delivered;
    lk.unlock();
    uint32_t bytes = s.blockBytes;
    try {
        bytes = (*source)(block);
    } catch (...) {
    }
    lk.lock();
    return bytes;
}

void Library::EndItself(Stream& s, uint32_t status)
{
    s.stop = true;
    Board& b = boards[s.board];
    if (b.stream.get() == &s) {
        b.stream.reset();
        b.endStatus = status;
        if (status == kDeviceNotConnected) b.unplugged = true;
    }
    cv.notify_all();
}

bool Library::DeliverBlock(Lock& lk, Stream& s, uint32_t bytes)
{
    if (s.overflowAfter >= 0 && s.delivered >= static_cast<uint64_t>(s.overflowAfter)) {
        EndItself(s, kIoDeviceError);
        return false;
    }
    if (s.unplugAfter >= 0 && s.delivered >= static_cast<uint64_t>(s.unplugAfter)) {
        EndItself(s, kDeviceNotConnected);
        return false;
    }
    s.input = InputOf(boards[s.board]);
    s.input.divider = s.divider;
    s.input.periods = s.periods.get();
    lk.unlock();

    // A trailing odd byte is the low byte of the next sample, as if the
    // board's byte stream had been cut there.
    const size_t words = bytes / 2;
    const size_t made = words + (bytes & 1);
    bool ok = true;
    bool read = true;
    try {
        if (s.buffer.size() < std::max<size_t>(made, 1)) s.buffer.resize(std::max<size_t>(made, 1));
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    if (ok) {
        if (s.replay) read = s.replay->Copy(s.position, s.buffer.data(), made);
        else model::Synthesize(s.input, s.position, s.buffer.data(), made);
    }
    if (ok && read) {
        try {
            s.callback(s.buffer.data(), bytes, s.context);
        } catch (...) {
        }
    }

    lk.lock();
    if (!ok) {
        EndItself(s, kNotEnoughMemory);
        return false;
    }
    if (!read) {
        // The recording cannot be read on from here (reported on stderr):
        // the board has nothing more to deliver.
        EndItself(s, kDeviceNotConnected);
        return false;
    }
    ++s.delivered;
    s.position += words;
    cv.notify_all();
    return true;
}

// The board's running virtual-time stream, now delivered by the calling
// thread; null when there is none, when the caller is inside its callback,
// or when it stopped while another thread had the turn. Threads take turns,
// so the stream's callbacks stay in order and never overlap.
std::shared_ptr<Stream> Library::TakeVirtualTurn(Lock& lk, uint32_t board)
{
    if (board >= kMaxBoards) return nullptr;
    std::shared_ptr<Stream> s = boards[board].stream;
    if (!s || !s->virtualTime || s->deliverer == std::this_thread::get_id()) return nullptr;
    cv.wait(lk, [&] { return s->stop || s->deliverer == std::thread::id(); });
    if (s->stop) return nullptr;
    s->deliverer = std::this_thread::get_id();
    return s;
}

void Library::EndVirtualTurn(Stream& s)
{
    s.deliverer = std::thread::id();
    cv.notify_all();
}

uint32_t Library::StepVirtual(Lock& lk, uint32_t board, uint32_t blocks)
{
    const std::shared_ptr<Stream> s = TakeVirtualTurn(lk, board);
    if (!s) return 0;
    VirtualStreamClock clock(*s, true);
    const uint64_t delivered = RunLoop(lk, *s, clock, blocks);
    EndVirtualTurn(*s);
    return static_cast<uint32_t>(delivered);
}

uint32_t Library::AdvanceVirtual(Lock& lk, uint32_t board, uint64_t ns)
{
    const std::shared_ptr<Stream> running = board < kMaxBoards ? boards[board].stream : nullptr;
    if (running && running->virtualTime && running->deliverer == std::this_thread::get_id()) {
        // From inside the stream's own callback: the callback took this long.
        // The loop that called it sees the time when the callback returns.
        running->virtualNs = std::min(running->virtualNs + std::min(ns, kNeverNs), kNeverNs);
        return 0;
    }
    const std::shared_ptr<Stream> s = TakeVirtualTurn(lk, board);
    if (!s) return 0;
    s->virtualNs = std::min(s->virtualNs + std::min(ns, kNeverNs), kNeverNs);
    VirtualStreamClock clock(*s, false);
    const uint64_t delivered = RunLoop(lk, *s, clock, std::numeric_limits<uint64_t>::max());
    EndVirtualTurn(*s);
    return static_cast<uint32_t>(std::min<uint64_t>(delivered, UINT32_MAX));
}

}  // namespace veldox_sim::internal
