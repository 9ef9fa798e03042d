// A recording replayed as board 0 (VELDOX_SIM_REPLAY): the rate and
// configuration of its first stream, checked when the file is loaded, and
// the words of its /samples, read from the file piece by piece ahead of the
// stream that plays them.
//
// Threads. HDF5 is called on the thread that loads the file and on the
// replay's own reader thread, never on a stream's thread: a stream copies
// words that the reader has already read. Debian's HDF5 is built
// thread-safe (one lock inside the library), so the reader may run while
// the recorder's writer thread writes a recording; a file is refused when
// the HDF5 in use is not.
//
// HDF5 closes itself from an exit handler. A file read at load starts HDF5
// inside the library object's constructor, so that handler runs after the
// object's destructor has closed the file; a test that loads one with
// Reset() resets it away before the process ends.
#pragma once

#include "model.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace veldox_sim::internal {

// The words of /samples, word p of a replay being word p % Size() of the
// file. Pieces of kPieceWords words are read ahead of the position last
// asked for, kReadAheadPieces of them, on a thread started the first time
// one is wanted; the first piece, read when the file is loaded, stays, so a
// stream starting over never waits for it.
class ReplaySamples {
public:
    static constexpr uint64_t kPieceWords = 65536;     // 128 KiB, a chunk of the recorder's
    static constexpr uint64_t kReadAheadPieces = 64;   // 8 MiB: 4 s of the board's top rate

    // Opens /samples of the file open as `file` (both handles are owned from
    // here on) and reads its first piece; null with `why` set when that fails.
    static std::unique_ptr<ReplaySamples> Open(std::string path, int64_t file, int64_t samples, uint64_t words,
                                               std::string& why);
    ~ReplaySamples();
    ReplaySamples(const ReplaySamples&) = delete;
    ReplaySamples& operator=(const ReplaySamples&) = delete;

    uint64_t Size() const { return words_; }
    // Words firstSample .. firstSample + count - 1, starting over at the end.
    // Waits while a piece is still being read; false when one cannot be
    // (reported once on stderr).
    bool Copy(uint64_t firstSample, uint16_t* out, size_t count);
    // A stream is about to play from firstSample: read ahead from there.
    void ReadAheadFrom(uint64_t firstSample);
    // Words read from the file so far.
    uint64_t WordsRead() const { return wordsRead_.load(std::memory_order_relaxed); }

private:
    ReplaySamples(std::string path, int64_t file, int64_t samples, uint64_t words);

    enum class SlotState { Empty, Reading, Ready, Failed };
    struct Slot {
        uint64_t piece = 0;
        SlotState state = SlotState::Empty;
        std::vector<uint16_t> words;  // written by the reader while Reading, else read under mu_
    };

    uint64_t PieceWords(uint64_t piece) const;
    bool InWindow(uint64_t piece) const;
    Slot* Holding(uint64_t piece);
    // Moves the window to `piece`; starts the reader if it has not started.
    void WantLocked(uint64_t piece);
    void RunReader();
    // One line on stderr for the first piece that could not be had.
    void WarnOnceLocked(uint64_t piece, const std::string& reason);
    // Reads `piece` into `slot.words` (any thread, outside mu_).
    bool ReadPiece(uint64_t piece, Slot& slot, std::string& error);

    const std::string path_;
    const int64_t file_;     // HDF5 identifiers, closed by the destructor
    const int64_t samples_;
    const uint64_t words_;
    const uint64_t pieces_;

    std::mutex mu_;  // Guards everything below and the slots' state (not a Reading slot's words).
    std::condition_variable cv_;  // A piece was read, the window moved, or the reader is to end.
    std::vector<Slot> slots_;     // fixed in number from the start; slot 0 holds piece 0
    uint64_t wanted_ = 0;         // the window: pieces wanted_ .. wanted_ + kReadAheadPieces - 1, and piece 0
    bool quit_ = false;
    bool warned_ = false;
    std::thread reader_;          // started by the first WantLocked
    std::atomic<uint64_t> wordsRead_{0};
};

struct Replay {
    std::shared_ptr<ReplaySamples> samples;  // never empty
    // From the first row of /streams: the rate (0: the file has no stream,
    // the start call's rate is used) and the configuration whose channels
    // per tick the stream runs with (the board's power-on one when the row
    // says the configuration was not known).
    double rateHz = 0;
    std::optional<model::Config> config;
};

// The recording at `path`, or null with `why` set to what is wrong with it,
// worded to follow "is ".
std::shared_ptr<const Replay> ReadReplay(const std::string& path, std::string& why);

}  // namespace veldox_sim::internal
