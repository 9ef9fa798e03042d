// In-process control of the simulated board, for tests. Only the simulated
// libveldox.so exports these; a real device library does not.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace veldox_sim {

// Power-on state: ends every stream (joining its thread), forgets forced
// results, trace, registers and fault knobs, then applies the VELDOX_SIM_*
// environment variables exactly as at library load.
void Reset();

// Attach `count` boards (0 to 16): boards 0 .. count-1. Streams of boards
// that are detached are ended first.
void SetBoards(uint32_t count);

// Every later call of the named C function (e.g. "ADC_SetConfig") returns
// `code` and does nothing else. ClearForcedResults undoes all of them.
void ForceResult(const std::string& function, uint32_t code);
void ClearForcedResults();

// One entry per call of the C interface, in call order.
//   function: "GenericVendorWrite"
//   args: each argument as text: integers in decimal, except the request,
//         value and index of vendor requests as upper-case hex with "0x"
//         ("0xD4", "0x0", "0x1F"); data buffers as two-digit upper-case hex
//         bytes separated by blanks inside brackets ("[F0]", "[]" when null
//         or empty; at most 64 bytes shown); ADC_SetConfig's block as the
//         bytes on entry ("[01 01 .. 00]", *configSize bytes but never more
//         than the 21 a block has, so a caller's larger size cannot make the
//         trace read past its block) and its size as the value on
//         entry; rates as printed by %.17g of the value on entry; strings in
//         double quotes; pointers that are only addresses (the callback) as
//         "callback" or "null"; an out-only address (status) as "&" or "null".
//   result: the returned code.
//   Text(): "GenericVendorWrite(0, 0xD4, 0x0, 0x1F, 1, [00]) = 0"
struct TraceEntry {
    std::string function;
    std::vector<std::string> args;
    uint32_t result = 0;
    std::string Text() const;
};
std::vector<TraceEntry> Trace();
void ClearTrace();

// Register file written by vendor request 0xD4: the last byte written to
// (value, index) on `board`; 0 when never written.
uint8_t Register(uint32_t board, uint32_t value, uint32_t index);

// The 21-byte configuration the board holds now.
std::array<uint8_t, 21> Config(uint32_t board);
// Names given to ADC_SetCal that succeeded, in order.
std::vector<std::string> CalibrationsLoaded(uint32_t board);

// ADC_SetConfig writes this value into *configSize on success (0: leave it).
void SetConfigSizeWriteBack(uint32_t value);
// Stored result of the address/data line test (default 0x00).
void SetSelfTestResult(uint8_t value);

// Streams.
bool StreamRunning(uint32_t board);
// Current counter clock rate, 0 when stopped.
double CounterRate(uint32_t board);

// Virtual time. While on, a stream started afterwards runs no thread of its
// own and its time stands still: it delivers blocks only when a test moves
// its clock, on the test's thread, through the same pacing and overflow as
// a real-time stream (blocks fall due as their last sample is converted; a
// stream overflows when more than its ring of blocks wait). Off by default;
// a stream keeps the clock it was started with.
void UseVirtualClock(bool on);
// Moves the clock of `board`'s stream on to when `blocks` more blocks are
// due, delivering each as it falls due (a prompt consumer), and returns how
// many were delivered (fewer when the stream stopped).
uint32_t StepBlocks(uint32_t board, uint32_t blocks);
// Moves the clock of `board`'s stream on by `duration`, then delivers at once
// every block due by then, as a consumer that was away catches up, unless
// more than the ring's blocks are due: then the stream overflows (end status
// 1117) and delivers none. Returns how many blocks were delivered. From
// inside the stream's own callback it only moves the clock (the callback
// took that long) and returns 0. Both return 0 for a board without a
// virtual-time stream.
uint32_t AdvanceVirtualTime(uint32_t board, std::chrono::nanoseconds duration);

// Size in bytes of each delivered block, by block number from 0 within a
// stream; empty function: the blockBytes given to the start call. Lets tests
// deliver 0, 1, odd or large blocks.
void SetBlockSizeSource(std::function<uint32_t(uint64_t block)> source);

// Fault knobs, also settable from the environment (see sim/README.md).
void SetOverflowAfter(int64_t blocks);  // -1: never
void SetUnplugAfter(int64_t blocks);    // -1: never

// The samples the board would deliver for `board` with its current
// configuration and calibration, as one block of `words` words starting at
// the stream's sample position `firstSample` (deterministic). Board 0
// replaying a recording gives its words (empty when the file cannot be read
// there).
std::vector<uint16_t> SynthesizeBlock(uint32_t board, uint64_t firstSample, uint32_t words);

// Words read so far from the recording that board 0 replays
// (VELDOX_SIM_REPLAY); 0 without one.
uint64_t ReplayWordsRead();

// Added for tests of the simulator itself (not relied on by the panel):
// the GPIF bulk mode last set by ADC_BulkMode (0 at power-on), and whether the
// board was pulled by the unplug fault and not yet found again by GetDevices.
uint32_t BulkMode(uint32_t board);
bool Unplugged(uint32_t board);

}  // namespace veldox_sim
