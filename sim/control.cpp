// The in-process control of sim/veldox_sim.h and the result names of
// sim/veldox_results.h, for tests.
#include "library.h"
#include "veldox_results.h"
#include "veldox_sim.h"

#include <algorithm>

namespace veldox_sim {

using namespace internal;

namespace {

// `read(lib)` under the library's lock.
template <class Read>
auto Locked(Read&& read)
{
    // The result is returned by value, so callers get a copy made under the lock and can use it
    // after the lock is released.
    Library& lib = Lib();
    std::lock_guard lk(lib.mu);
    return read(lib);
}

// `read(board)` under the lock for a board index below 16; else `none`.
template <class T, class Read>
T OfBoard(uint32_t board, T none, Read&& read)
{
    // The limit is kMaxBoards, not the present board count, so the state of a board that SetBoards
    // removed can still be read.
    return Locked([&](Library& lib) -> T { return board < kMaxBoards ? read(lib.boards[board]) : none; });
}

}  // namespace

const char* ResultName(uint32_t code)
{
    switch (code) {
    case kSuccess: return "success";
    case kFileNotFound: return "calibration file not found";
    case kNotEnoughMemory: return "not enough memory";
    case kInvalidData: return "invalid data";
    case kGenFailure: return "request not supported by the firmware";
    case kInvalidParameter: return "invalid parameter";
    case kBusy: return "busy: a stream already runs";
    case kIoDeviceError: return "I/O error: the stream overflowed";
    case kDeviceNotConnected: return "no such board";
    default: return "unknown result code";
    }
}

void Reset()
{
    Library& lib = Lib();
    Lock lk(lib.mu);
    // Streams go first because powering on a board resets its settings but does not end its
    // stream.
    lib.DetachAll(0);
    lib.WaitQuiet(lk, 0, kMaxBoards);
    // A stream started while we waited is ended too, then the power-on state.
    lib.DetachAll(0);
    // The lock is held from the second DetachAll through this call, so no stream can start in
    // between. The settings are read afresh, which replaces forced results and other test
    // settings.
    lib.PowerOnLocked();
    // The streams ended by the second DetachAll still need waiting for, and this must follow the
    // power-on because waiting releases the lock.
    lib.WaitQuiet(lk, 0, kMaxBoards);
}

void SetBoards(uint32_t count)
{
    Library& lib = Lib();
    Lock lk(lib.mu);
    count = std::min(count, kMaxBoards);
    // Only boards that are new to the count are powered on: going from 2 to 4 resets boards 2 and
    // 3 and leaves 0 and 1 as they are.
    for (uint32_t i = lib.boardCount; i < count; ++i) lib.PowerOnBoard(lib.boards[i]);  // plugged in
    // The count is lowered before the wait releases the lock, so a removed board can no longer be
    // addressed to start another stream.
    lib.boardCount = count;
    lib.DetachAll(count);
    lib.WaitQuiet(lk, count, kMaxBoards);
}

void ForceResult(const std::string& function, uint32_t code)
{
    // The key is the name that the C function passes to Api, such as "ADC_SetCal". Forcing it
    // again replaces the earlier code.
    Locked([&](Library& lib) { lib.forced[function] = code; });
}

void ClearForcedResults()
{
    Locked([](Library& lib) { lib.forced.clear(); });
}

std::vector<TraceEntry> Trace()
{
    return Locked([](Library& lib) { return lib.trace.Entries(); });
}

void ClearTrace()
{
    Locked([](Library& lib) { lib.trace.Clear(); });
}

uint8_t Register(uint32_t board, uint32_t value, uint32_t index)
{
    // A register that was not written since power-on reads as 0, just like one written with 0.
    return OfBoard<uint8_t>(board, 0, [&](const Board& b) -> uint8_t {
        const auto it = b.registers.find(uint64_t{value} << 32 | index);
        return it == b.registers.end() ? 0 : it->second;
    });
}

std::array<uint8_t, 21> Config(uint32_t board)
{
    return OfBoard<model::Config>(board, {}, [](const Board& b) { return b.config; });
}

std::vector<std::string> CalibrationsLoaded(uint32_t board)
{
    // The list outlasts unplugging and plugging in again, as PowerOnBoard leaves it alone; Reset
    // empties it.
    return OfBoard<std::vector<std::string>>(board, {}, [](const Board& b) { return b.calsLoaded; });
}

void SetConfigSizeWriteBack(uint32_t value)
{
    Locked([&](Library& lib) { lib.configSizeWriteBack = value; });
}

void SetSelfTestResult(uint8_t value)
{
    Locked([&](Library& lib) { lib.selfTest = value; });
}

bool StreamRunning(uint32_t board)
{
    // This turns false as soon as the stream is detached, which can be before its thread has
    // finished.
    return OfBoard(board, false, [](const Board& b) { return b.stream != nullptr; });
}

double CounterRate(uint32_t board)
{
    return OfBoard(board, 0.0, [](const Board& b) { return b.counterHz; });
}

uint32_t BulkMode(uint32_t board)
{
    return OfBoard<uint32_t>(board, 0, [](const Board& b) { return b.bulkMode; });
}

bool Unplugged(uint32_t board)
{
    return OfBoard(board, false, [](const Board& b) { return b.unplugged; });
}

void UseVirtualClock(bool on)
{
    Locked([&](Library& lib) { lib.virtualClock = on; });
}

uint32_t StepBlocks(uint32_t board, uint32_t blocks)
{
    Library& lib = Lib();
    Lock lk(lib.mu);
    return lib.StepVirtual(lk, board, blocks);
}

uint32_t AdvanceVirtualTime(uint32_t board, std::chrono::nanoseconds duration)
{
    Library& lib = Lib();
    Lock lk(lib.mu);
    // A negative duration counts as 0; cast straight to unsigned, -1 ns would become a huge step
    // forward.
    return lib.AdvanceVirtual(lk, board, static_cast<uint64_t>(std::max<int64_t>(duration.count(), 0)));
}

void SetBlockSizeSource(std::function<uint32_t(uint64_t block)> source)
{
    // An empty function becomes a null pointer, which is also the state after Reset.
    auto shared = source ? std::make_shared<const std::function<uint32_t(uint64_t)>>(std::move(source)) : nullptr;
    Locked([&](Library& lib) { lib.blockSizeSource = std::move(shared); });
}

void SetOverflowAfter(int64_t blocks)
{
    // Every negative count is stored as -1, so -5 and -1 mean the same.
    Locked([&](Library& lib) { lib.overflowAfter = blocks < 0 ? -1 : blocks; });
}

void SetUnplugAfter(int64_t blocks)
{
    Locked([&](Library& lib) { lib.unplugAfter = blocks < 0 ? -1 : blocks; });
}

std::vector<uint16_t> SynthesizeBlock(uint32_t board, uint64_t firstSample, uint32_t words)
{
    // The board's inputs are copied under the lock and the block is made without it, so a long
    // block holds up no other call. A board index out of range uses a default input.
    const model::SynthInput in =
        OfBoard(board, model::SynthInput{}, [](const Board& b) { return Lib().InputOf(b); });
    // A replay stands in for board 0 alone; the other boards are synthesized even while one is
    // loaded.
    const std::shared_ptr<ReplaySamples> replay =
        board == 0 ? Locked([](Library& lib) { return lib.replay ? lib.replay->samples : nullptr; }) : nullptr;
    std::vector<uint16_t> out(words);
    if (!replay) model::Synthesize(in, firstSample, out.data(), out.size());
    else if (!replay->Copy(firstSample, out.data(), out.size())) out.clear();
    return out;
}

uint64_t ReplayWordsRead()
{
    // The shared pointer keeps the samples alive after the lock is released, even if Reset drops
    // the replay meanwhile.
    const std::shared_ptr<ReplaySamples> replay =
        Locked([](Library& lib) { return lib.replay ? lib.replay->samples : nullptr; });
    return replay ? replay->WordsRead() : 0;
}

}  // namespace veldox_sim
