// The simulated library's state: the boards, their streams, the fault knobs
// and the trace, in one Library object that the C functions (api.cpp) and
// the test controls (control.cpp) share.
//
// Threads. One mutex (Library::mu) guards every board, every stream's shared
// fields, the fault knobs and the trace. It is never held while a callback or
// a block-size source runs. A stream delivers its blocks from one loop
// (RunLoop) on one thread at a time, its deliverer: the stream's own thread
// in real time, or the test thread that moves the virtual clock. Stopping a
// stream (End, FIFO clear, close, Reset, ...) marks it stopped under the
// lock and then waits until it can run no further callback and joins its
// thread, unless the caller is that stream's own callback, which only marks
// it: the thread then leaves after the callback returns and is joined by the
// next caller that reaps finished threads.
#pragma once

#include "device/VELDOX.h"
#include "environment.h"
#include "model.h"
#include "trace.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace veldox_sim::internal {

using Lock = std::unique_lock<std::mutex>;
using SteadyClock = std::chrono::steady_clock;

inline constexpr uint32_t kDefaultDivider = 1000;  // 10000 Hz until a stream sets the clock

struct Stream {
    // Fixed at the start, read without the lock.
    uint32_t board = 0;
    uint32_t blockBytes = 0;
    uint32_t ringBlocks = 0;
    uint32_t context = 0;
    VeldoxBlockCallback callback = nullptr;
    uint32_t divider = kDefaultDivider;
    uint32_t samplesPerTick = 16;
    bool virtualTime = false;
    int64_t overflowAfter = -1;
    int64_t unplugAfter = -1;
    SteadyClock::time_point start;  // real time: the stream's time 0
    std::shared_ptr<const model::SignalPeriods> periods;  // none for a replay
    std::shared_ptr<ReplaySamples> replay;  // board 0 replaying a recording: its words

    // Guarded by Library::mu.
    bool stop = false;          // no callback starts once this is set
    bool threadDone = false;    // real time: the thread has left its loop
    std::thread::id deliverer;  // the thread that may call the callback now
    uint64_t delivered = 0;     // blocks delivered
    uint64_t position = 0;      // samples delivered
    uint64_t virtualNs = 0;     // virtual time: nanoseconds since the start
    std::thread thread;         // real time only; moved out by the joiner

    // Used only by the deliverer, outside the lock: the size of the next
    // block once asked (a block-size source is asked once per block), the
    // block memory (reused, grows only for a block longer than any before)
    // and the board state copied for the block being made.
    std::optional<uint32_t> nextBytes;
    std::vector<uint16_t> buffer;
    model::SynthInput input;
};

// The time of one stream and how its loop waits for the next block.
class StreamClock {
public:
    virtual ~StreamClock() = default;
    // Nanoseconds since the stream started.
    virtual uint64_t NowNs() const = 0;
    // Called by the loop, lock held, when the next block is due at `dueNs`,
    // later than now. True: look at the time again; false: the loop returns
    // to its caller.
    virtual bool WaitUntil(Lock& lk, uint64_t dueNs) = 0;
};

struct Board {
    uint32_t index = 0;
    bool unplugged = false;
    model::Config config = model::DefaultConfig();
    model::CalSet tables{};  // null entries: identity
    model::BoardErrors errors{};
    std::map<uint64_t, uint8_t> registers;  // (value << 32 | index) -> byte
    std::vector<std::string> calsLoaded;
    double counterHz = 0.0;
    uint32_t divider = kDefaultDivider;  // clock of the last stream: the signals' time base
    uint32_t bulkMode = 0;
    std::shared_ptr<Stream> stream;  // the running stream, or null
    uint32_t endStatus = 0;          // status of the last ended stream, for the next End
};

class Library {
public:
    Library() { PowerOnLocked(); }
    ~Library();

    std::mutex mu;  // Guards everything below, the boards and the streams' shared fields.
    std::condition_variable cv;  // Signalled when a stream stops, delivers a block or leaves.

    uint32_t boardCount = 1;
    std::array<Board, kMaxBoards> boards;
    uint64_t seed = model::kDefaultSeed;
    uint8_t selfTest = 0;
    uint32_t configSizeWriteBack = 0;
    int64_t overflowAfter = -1;
    int64_t unplugAfter = -1;
    bool virtualClock = false;
    std::shared_ptr<const std::function<uint32_t(uint64_t)>> blockSizeSource;
    ForcedResults forced;
    TraceLog trace;
    std::shared_ptr<const Replay> replay;  // board 0's samples when set
    std::vector<std::shared_ptr<Stream>> streams;  // every stream not yet reaped (joined)

    // Boards (boards.cpp).
    // Every board, knob and the trace as at library load (the variables read again).
    void PowerOnLocked();
    void PowerOnBoard(Board& b);
    void CloseBoard(Board& b);
    // The attached, plugged-in board that `device` addresses, or null with `error` set.
    Board* Resolve(uint32_t device, uint32_t& error);
    model::SynthInput InputOf(const Board& b) const;

    // Stopping streams (boards.cpp).
    // Stops the board's running stream, if any: no callback starts after
    // this. `status` is what the next End reports for it.
    void Detach(Board& b, uint32_t status);
    void DetachAll(uint32_t fromBoard);
    // Waits until no stopped stream of boards [fromBoard, toBoard) can call
    // back (except one whose callback is the caller), then joins them.
    void WaitQuiet(Lock& lk, uint32_t fromBoard, uint32_t toBoard);
    // Joins the threads of streams that can call back no more.
    void Reap(Lock& lk);

    // Streams (streams.cpp).
    uint32_t Start(Board& b, uint32_t blockBytes, uint32_t ringBlocks, uint32_t context,
                   VeldoxBlockCallback callback, double* hz);
    // The board's virtual-time stream, run on the calling thread: `blocks`
    // more blocks, each as it falls due (StepBlocks), or every block due
    // after the clock moved by `ns` (AdvanceVirtualTime). Returns the
    // number of blocks delivered.
    uint32_t StepVirtual(Lock& lk, uint32_t board, uint32_t blocks);
    uint32_t AdvanceVirtual(Lock& lk, uint32_t board, uint64_t ns);

private:
    void RunThread(std::shared_ptr<Stream> sp);
    uint64_t RunLoop(Lock& lk, Stream& s, StreamClock& clock, uint64_t maxBlocks);
    uint32_t BlockBytes(Lock& lk, Stream& s);
    bool DeliverBlock(Lock& lk, Stream& s, uint32_t bytes);
    void EndItself(Stream& s, uint32_t status);
    std::shared_ptr<Stream> TakeVirtualTurn(Lock& lk, uint32_t board);
    void EndVirtualTurn(Stream& s);
};

Library& Lib();

}  // namespace veldox_sim::internal
