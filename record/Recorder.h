// Records every block of a stream to an HDF5 file. The device thread offers
// each block (OfferBlock: a copy into a preallocated ring, nothing else); the
// recorder's writer thread drains the ring into the file and flushes it at
// least once a second. README.md here has the file's layout and the ring's
// size.
//
// Threads:
//   control thread (the panel's window thread, korvane-record's main thread):
//     Start, BeginStream, StreamStarted, StreamNotStarted, Stop, Status,
//     SetErrorHandler;
//     these may not run concurrently with each other;
//   device thread (the library's acquisition thread): OfferBlock only, one
//     thread at a time (the library calls the callback of a stream in order);
//   writer thread (owned here): the file, from Start's return to Stop's.
#pragma once

#include "device/BlockConsumer.h"
#include "record/BlockRing.h"
#include "record/RecordingFile.h"
#include "record/Series.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace record {

// 64 MiB of words: 33.5 s of the board's top rate (1,000,000 samples a
// second, 2 MB/s), enough to ride out a disk that stalls for half a minute.
constexpr size_t DefaultRingWords = size_t(1) << 25;
// Header slots for 33.5 s of blocks of 1,024 bytes and more at the top rate
// (the panel's blocks are 10,240 bytes); RingBlocksFor sizes them for
// smaller blocks.
constexpr size_t DefaultRingBlocks = size_t(1) << 16;

// Header slots that last as long as `ringWords` words in blocks of
// `blockBytes`: then the ring's time is the same for every block size.
size_t RingBlocksFor(uint32_t blockBytes, size_t ringWords = DefaultRingWords);
// Seconds of blocks the ring holds at `samplesPerSecond`: how long a disk
// may stall without a block lost.
double RingSeconds(size_t ringWords, size_t ringBlocks, uint32_t blockBytes, double samplesPerSecond);

struct RecorderOptions {
    size_t ringWords = DefaultRingWords;
    size_t ringBlocks = DefaultRingBlocks;
    Compression compression = Compression::None;
    std::chrono::milliseconds flushInterval{1000};
    // How often the writer looks into the ring.
    std::chrono::milliseconds drainInterval{250};
    // Runs on the writer thread before each look into the ring (tests slow
    // the writer down with it).
    std::function<void()> beforeDrain;
    // Each flush waits until the disk has the data (fdatasync). Off only to
    // measure what that costs.
    bool durable = true;
    // Each file carries the overview of its /samples (README.md here). Off
    // only to measure what it costs.
    bool overview = true;
};

enum class RecorderState {
    Idle,       // not recording
    Recording,
    Failed,     // a write failed; the file is closed, Stop() collects the summary
};

struct RecorderStatus {
    RecorderState state = RecorderState::Idle;
    std::string path;             // as given to Start
    // A split recording: the part being written (the last one, after
    // Stop) and how many parts were begun; "" and 0 when not split.
    std::string partPath;
    uint32_t parts = 0;
    uint64_t blocks = 0;          // rows of /blocks written
    uint64_t samples = 0;         // words of /samples written
    // Blocks offered between Start and Stop that are not in the file: those
    // the ring had no room for, and after a write error those not written
    // (complete once Stop returns).
    uint64_t lost = 0;
    uint64_t flushedBlocks = 0;   // blocks that other processes can read
    uint64_t fileBytes = 0;       // size of the file (of every part) at the last flush
    std::string error;            // "Cannot write <path>: <reason>" after a failure
};

class Recorder final : public device::BlockConsumer {
public:
    explicit Recorder(RecorderOptions options = {});
    // Stops a recording still running: end the stream that offers blocks
    // before the recorder goes.
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // ---- Control thread ----

    // Creates the file under a temporary name and starts recording; the file
    // is put at `path` once it holds a block (TargetFile has the rules).
    // The ring is allocated on the first start and kept. Returns "" when
    // recording, else why not ("Cannot create <path>: <reason>", "Already
    // recording to <path>"). A stream may be running already.
    // With `split`, the recording goes to parts (PartPath(path, 1), ...):
    // the writer closes a part and begins the next before the first block
    // that `split` puts beyond it; each part is checked, locked, put in
    // place and synced as a file on its own is, and the series is checked
    // first (CheckSeries).
    std::string Start(const std::string& path, const FileInfo& info, Existing existing = Existing::Refuse,
                      SplitEvery split = {});
    // The same with `compression` for this recording's files in place of
    // the options' (the panel asks for each recording).
    std::string Start(const std::string& path, const FileInfo& info, Existing existing, SplitEvery split,
                      Compression compression);

    // Declares the stream that the next start call of the board begins; call
    // it before that call (no block of the new stream may have been offered
    // yet), whether recording or not, so that a recording started later
    // knows the stream too. Then exactly one of StreamStarted (the call
    // succeeded) or StreamNotStarted (it failed). Until then the writer holds
    // back the blocks offered since; the file gets the stream's row with its
    // first block, and only for a start that succeeded.
    void BeginStream(const StreamInfo& stream);
    // The start call succeeded and wrote back `rateHz`.
    void StreamStarted(double rateHz);
    // The start call failed: blocks offered since BeginStream belong to the
    // stream that was running before, if any.
    void StreamNotStarted();

    // Takes the blocks already offered into the file, closes it and returns
    // the final status (state Idle). Without a recording, returns the last
    // one's summary again.
    RecorderStatus Stop();

    RecorderStatus Status() const;

    // Called on the writer thread, once, when a write error ends the
    // recording, with the status's error text. It must not call Stop.
    void SetErrorHandler(std::function<void(const std::string& error)> handler);

    // ---- Device thread ----

    // Copies the block's words (bytes / 2 of them) into the ring, or counts
    // it as lost when the ring is full. Does nothing when not recording.
    // Never waits, locks or allocates.
    void OfferBlock(const void* words, uint32_t bytes, uint64_t blockNumber) noexcept override;

    // ---- Any thread ----

    // CPU time the writer thread has used in this recording, nanoseconds.
    int64_t WriterCpuNanoseconds() const { return writerCpuNs_.load(std::memory_order_relaxed); }
    // The writer's waits for the disk at flushes in this recording: in all,
    // and the longest, nanoseconds.
    int64_t SyncNanoseconds() const { return syncNs_.load(std::memory_order_relaxed); }
    int64_t LongestSyncNanoseconds() const { return longestSyncNs_.load(std::memory_order_relaxed); }

private:
    enum class StreamStart { Pending, Started, NotStarted };
    struct StreamEntry {
        uint32_t sequence;
        StreamInfo info;
        StreamStart start;
    };

    void WriterLoop();
    // Writes the blocks the ring holds, up to the first of a stream whose
    // start call has not returned yet (all of them when `final`); false
    // after a write error.
    bool Drain(bool final);
    // The stream whose row block of `sequence` belongs under, or nothing
    // while its start call has not returned.
    std::optional<std::pair<uint32_t, StreamInfo>> StreamOf(uint32_t sequence, bool final);
    void Fail();
    // A split recording: whether the block of `header`, at `index` of the
    // batch after `batchWords` words in `index` blocks, belongs in the next
    // part.
    bool EndsPart(const BlockHeader& header, size_t index, uint64_t batchWords) const;
    // Finishes the part and begins the next; false after a failure (the
    // part's error, or partError_ when the next one cannot be made).
    bool NextPart();
    // Publishes the counts of every part written.
    void PublishCounts();

    const RecorderOptions options_;

    std::unique_ptr<BlockRing> ring_;
    // Device thread only (reset by Start while no offer runs).
    uint32_t lostSincePlaced_ = 0;

    // Handshake between OfferBlock and Stop: an offer marks itself busy,
    // then looks whether to accept; Stop clears accepting_, then waits until
    // no offer is busy. Each side needs a full fence between its store and
    // its load, or both could miss the other. The offer's fence would wait
    // for the last block's copy to drain from the store buffer (a third of
    // the offer's cost), so where the system has membarrier(2) Stop makes
    // the device thread fence for it, and the offer's store stays plain.
    std::atomic<bool> accepting_{false};
    std::atomic<bool> offerBusy_{false};
    const bool stopFencesForOffers_;
    // Incremented by BeginStream; each block carries the value it saw.
    std::atomic<uint32_t> streamSequence_{0};

    std::atomic<uint64_t> blocks_{0};
    std::atomic<uint64_t> samples_{0};
    std::atomic<uint64_t> lost_{0};
    std::atomic<uint64_t> flushedBlocks_{0};
    std::atomic<uint64_t> fileBytes_{0};
    std::atomic<int64_t> writerCpuNs_{0};
    std::atomic<int64_t> syncNs_{0};
    std::atomic<int64_t> longestSyncNs_{0};

    // Guards what follows: shared by the control and the writer thread,
    // never taken by the device thread.
    mutable std::mutex lock_;
    std::condition_variable wake_;
    bool stopRequested_ = false;
    // A start call's outcome arrived since the writer last waited.
    bool streamResolved_ = false;
    RecorderState state_ = RecorderState::Idle;
    std::string path_;
    std::string partPath_;
    uint32_t parts_ = 0;
    std::string error_;
    std::vector<StreamEntry> streams_;  // the latest few, oldest first
    std::function<void(const std::string&)> errorHandler_;

    // Writer thread only, between Start and the join in Stop.
    std::unique_ptr<RecordingFile> file_;
    // A split recording (set by Start): the path given, the parts' root
    // attributes with the current part's number, what parts before the
    // current one hold, and where the current one began.
    SplitEvery split_;
    Compression compression_ = Compression::None;
    std::string seriesPath_;
    FileInfo info_;
    SeriesPlace series_;
    Existing existing_ = Existing::Refuse;
    struct Written {
        uint64_t blocks = 0, samples = 0, bytes = 0;
        int64_t syncNs = 0;
    } earlier_;
    int64_t partFirstNs_ = 0;
    std::string partError_;
    std::vector<BlockRow> rows_;
    bool hasStreamRow_ = false;
    uint32_t rowSequence_ = 0;      // stream sequence of the last /streams row
    uint64_t streamRows_ = 0;
    // The recording's stream number of the last /streams row, over all its
    // parts; none before the first row.
    std::optional<uint64_t> streamNumber_;
    // The block stream sequence last looked up, which leads to rowSequence_.
    bool hasResolved_ = false;
    uint32_t resolvedSequence_ = 0;
    // The last drain stopped at a block whose stream's start call is pending.
    bool heldBack_ = false;
    std::thread writer_;

    RecorderStatus lastSummary_;
};

}  // namespace record
