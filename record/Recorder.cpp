#include "record/Recorder.h"

#include <algorithm>
#include <bit>
#include <ctime>
#include <linux/membarrier.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace record {

namespace {

// Rows written to the file in one go; a larger backlog takes several.
constexpr size_t MaxBatch = 4096;
// BeginStream keeps this many streams for the writer to look up.
constexpr size_t StreamHistory = 8;

int64_t ThreadCpuNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

int64_t Nanoseconds(std::chrono::nanoseconds time) { return time.count(); }

// A full memory barrier run by every thread of the process, as if each had
// executed one where it stands; once registered, a few microseconds.
bool RegisterProcessFence()
{
    return syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
}

void ProcessFence() { syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0); }

}  // namespace

size_t RingBlocksFor(uint32_t blockBytes, size_t ringWords)
{
    const size_t blockWords = std::max<size_t>(1, blockBytes / 2);
    return std::max(DefaultRingBlocks, std::bit_ceil((ringWords + blockWords - 1) / blockWords));
}

double RingSeconds(size_t ringWords, size_t ringBlocks, uint32_t blockBytes, double samplesPerSecond)
{
    const size_t blockWords = std::max<size_t>(1, blockBytes / 2);
    const size_t blocks = std::min(std::bit_ceil(ringWords) / blockWords, std::bit_ceil(ringBlocks));
    return double(blocks * blockWords) / samplesPerSecond;
}

Recorder::Recorder(RecorderOptions options)
    : options_(std::move(options)), stopFencesForOffers_(RegisterProcessFence())
{
}

Recorder::~Recorder() { Stop(); }

std::string Recorder::Start(const std::string& path, const FileInfo& info, Existing existing, SplitEvery split)
{
    return Start(path, info, existing, split, options_.compression);
}

std::string Recorder::Start(const std::string& path, const FileInfo& info, Existing existing, SplitEvery split,
                            Compression compression)
{
    {
        std::lock_guard guard(lock_);
        if (state_ == RecorderState::Recording)
            return "Already recording to " + path_;
    }
    // A recording that failed still has its writer to join.
    Stop();
    try {
        if (!ring_) {
            ring_ = std::make_unique<BlockRing>(options_.ringWords, options_.ringBlocks);
            rows_.resize(std::min(MaxBatch, ring_->BlockCapacity()));
        }
    } catch (const std::bad_alloc&) {
        return "Cannot record to " + path + ": not enough memory for the ring";
    }
    split_ = split;
    compression_ = compression;
    seriesPath_ = path;
    existing_ = existing;
    info_ = info;
    series_ = {};
    earlier_ = {};
    partError_.clear();
    std::string firstPath = path;
    if (split.Splits()) {
        firstPath = PartPath(path, 1);
        if (const TargetCheck check = CheckSeries(path, existing); check.problem != TargetProblem::None)
            return "Cannot create " + firstPath + ": " + check.reason;
        series_ = {NewSeriesId(), 1};
    }
    std::string error;
    file_ = RecordingFile::Create(firstPath, info_, compression_, existing, error, series_, options_.overview);
    if (!file_)
        return error;
    file_->SetDurable(options_.durable);

    blocks_ = 0;
    samples_ = 0;
    lost_ = 0;
    flushedBlocks_ = 0;
    fileBytes_ = 0;
    writerCpuNs_ = 0;
    syncNs_ = 0;
    longestSyncNs_ = 0;
    lostSincePlaced_ = 0;
    hasStreamRow_ = false;
    hasResolved_ = false;
    heldBack_ = false;
    streamRows_ = 0;
    streamNumber_.reset();
    {
        std::lock_guard guard(lock_);
        state_ = RecorderState::Recording;
        path_ = path;
        partPath_ = split.Splits() ? firstPath : std::string();
        parts_ = split.Splits() ? 1 : 0;
        error_.clear();
        stopRequested_ = false;
    }
    try {
        writer_ = std::thread(&Recorder::WriterLoop, this);
    } catch (const std::system_error& failure) {
        file_.reset();
        std::lock_guard guard(lock_);
        state_ = RecorderState::Idle;
        return "Cannot record to " + path + ": no writer thread (" + failure.what() + ")";
    }
    accepting_.store(true);
    return {};
}

void Recorder::BeginStream(const StreamInfo& stream)
{
    std::lock_guard guard(lock_);
    if (streams_.size() == StreamHistory)
        streams_.erase(streams_.begin());
    const uint32_t sequence = streamSequence_.load(std::memory_order_relaxed) + 1;
    streams_.push_back({sequence, stream, StreamStart::Pending});
    streamSequence_.store(sequence, std::memory_order_release);
}

void Recorder::StreamStarted(double rateHz)
{
    {
        std::lock_guard guard(lock_);
        if (streams_.empty())
            return;
        streams_.back().info.rateHz = rateHz;
        streams_.back().start = StreamStart::Started;
        streamResolved_ = true;
    }
    wake_.notify_all();
}

void Recorder::StreamNotStarted()
{
    {
        std::lock_guard guard(lock_);
        if (streams_.empty())
            return;
        streams_.back().start = StreamStart::NotStarted;
        streamResolved_ = true;
    }
    wake_.notify_all();
}

RecorderStatus Recorder::Stop()
{
    if (!writer_.joinable())
        return lastSummary_;
    accepting_.store(false);
    if (stopFencesForOffers_)
        ProcessFence();
    while (offerBusy_.load())
        std::this_thread::yield();
    {
        std::lock_guard guard(lock_);
        stopRequested_ = true;
    }
    wake_.notify_all();
    writer_.join();
    // Blocks the writer could not take after a write error.
    const size_t unwritten = ring_->PendingBlocks();
    ring_->Release(unwritten);
    lost_ += unwritten;
    file_.reset();
    {
        std::lock_guard guard(lock_);
        state_ = RecorderState::Idle;
    }
    lastSummary_ = Status();
    return lastSummary_;
}

RecorderStatus Recorder::Status() const
{
    RecorderStatus status;
    {
        std::lock_guard guard(lock_);
        status.state = state_;
        status.path = path_;
        status.partPath = partPath_;
        status.parts = parts_;
        status.error = error_;
    }
    status.blocks = blocks_.load();
    status.samples = samples_.load();
    status.lost = lost_.load();
    status.flushedBlocks = flushedBlocks_.load();
    status.fileBytes = fileBytes_.load();
    return status;
}

void Recorder::SetErrorHandler(std::function<void(const std::string& error)> handler)
{
    std::lock_guard guard(lock_);
    errorHandler_ = std::move(handler);
}

void Recorder::OfferBlock(const void* words, uint32_t bytes, uint64_t blockNumber) noexcept
{
    if (stopFencesForOffers_) {
        offerBusy_.store(true, std::memory_order_relaxed);
        std::atomic_signal_fence(std::memory_order_seq_cst);
    } else {
        offerBusy_.store(true);
    }
    if (accepting_.load()) {
        BlockHeader header;
        header.number = blockNumber;
        header.lostBefore = lostSincePlaced_;
        header.stream = streamSequence_.load(std::memory_order_acquire);
        // One clock read: the writer turns it into UTC (a read can cost a
        // few hundred nanoseconds in a virtual machine).
        header.monotonicNs = Nanoseconds(std::chrono::steady_clock::now().time_since_epoch());
        if (ring_->Push(words, bytes / 2, header)) {
            lostSincePlaced_ = 0;
        } else {
            ++lostSincePlaced_;
            lost_.fetch_add(1, std::memory_order_relaxed);
        }
    }
    offerBusy_.store(false, std::memory_order_release);
}

// ---- Writer thread ----------------------------------------------------------------

void Recorder::WriterLoop()
{
    // Named, so that top and perf tell it from the device library's threads.
    pthread_setname_np(pthread_self(), "korvane-writer");
    auto lastFlush = std::chrono::steady_clock::now();
    bool unflushed = false;
    for (;;) {
        if (options_.beforeDrain)
            options_.beforeDrain();
        bool stopping;
        {
            std::lock_guard guard(lock_);
            stopping = stopRequested_;
        }
        // Stop asks only once no more blocks can come, so this last drain
        // takes all of them.
        const uint64_t before = blocks_.load();
        if (!Drain(stopping)) {
            Fail();
            return;
        }
        unflushed = unflushed || blocks_.load() != before;
        if (stopping)
            break;
        const auto now = std::chrono::steady_clock::now();
        // The first blocks at once: they put the file at its path.
        if (unflushed && (now - lastFlush >= options_.flushInterval || !file_->InPlace())) {
            if (!file_->Flush()) {
                Fail();
                return;
            }
            lastFlush = now;
            unflushed = false;
            flushedBlocks_ = earlier_.blocks + file_->Blocks();
            fileBytes_ = earlier_.bytes + file_->SizeOnDisk();
            syncNs_.store(earlier_.syncNs + file_->SyncNanoseconds(), std::memory_order_relaxed);
            longestSyncNs_.store(file_->LongestSyncNanoseconds(), std::memory_order_relaxed);
        }
        writerCpuNs_.store(ThreadCpuNanoseconds(), std::memory_order_relaxed);
        // Blocks held back for a start call that has not returned wait too.
        if (ring_->PendingBlocks() == 0 || heldBack_) {
            std::unique_lock guard(lock_);
            wake_.wait_for(guard, options_.drainInterval,
                           [this] { return stopRequested_ || (heldBack_ && streamResolved_); });
            streamResolved_ = false;
        }
    }
    if (!file_->Close()) {
        Fail();
        return;
    }
    flushedBlocks_ = earlier_.blocks + file_->Blocks();
    fileBytes_ = earlier_.bytes + file_->SizeOnDisk();
    writerCpuNs_.store(ThreadCpuNanoseconds(), std::memory_order_relaxed);
}

bool Recorder::Drain(bool final)
{
    heldBack_ = false;
    // Only what is there now: under a steady stream the ring never runs
    // empty, and the loop must come round to flush.
    for (size_t left = ring_->PendingBlocks(); left > 0;) {
        size_t pending = std::min(left, rows_.size());
        left -= pending;
        // The blocks arrived at most a drain interval ago (or a ring's time,
        // after a stall): the clocks' offset now is theirs to within the
        // clock's slewing over that time.
        const int64_t utcOffset = Nanoseconds(std::chrono::system_clock::now().time_since_epoch()) -
                                  Nanoseconds(std::chrono::steady_clock::now().time_since_epoch());
        uint64_t batchWords = 0;
        for (size_t i = 0; i < pending; ++i) {
            const BlockHeader& header = ring_->Pending(i);
            if (split_.Splits() && EndsPart(header, i, batchWords)) {
                // The batch ends before the block; the next one begins
                // with it, in a new part.
                if (i > 0) {
                    left += pending - i;
                    pending = i;
                    break;
                }
                if (!NextPart())
                    return false;
            }
            if (i == 0 && file_->Blocks() == 0)
                partFirstNs_ = header.monotonicNs;
            batchWords += header.words;
            if (!hasResolved_ || header.stream != resolvedSequence_) {
                const auto stream = StreamOf(header.stream, final);
                if (!stream) {
                    heldBack_ = true;
                    pending = i;
                    left = 0;
                    break;
                }
                hasResolved_ = true;
                resolvedSequence_ = header.stream;
                if (!hasStreamRow_ || stream->first != rowSequence_) {
                    // A new part's first row repeats the running stream's
                    // number; only another stream gets the next one.
                    if (!streamNumber_)
                        streamNumber_ = 0;
                    else if (stream->first != rowSequence_)
                        ++*streamNumber_;
                    hasStreamRow_ = true;
                    rowSequence_ = stream->first;
                    if (!file_->WriteStream(streamRows_++, file_->Blocks() + i, stream->second, *streamNumber_))
                        return false;
                }
            }
            rows_[i] = {header.number, 0, header.words, header.lostBefore, header.monotonicNs,
                        header.monotonicNs + utcOffset};
        }
        if (pending == 0)
            break;
        const BlockHeader& first = ring_->Pending(0);
        const BlockHeader& last = ring_->Pending(pending - 1);
        const auto [words, moreWords] = ring_->Words(first.firstWord, last.firstWord + last.words - first.firstWord);
        if (!file_->Append(std::span(rows_.data(), pending), words, moreWords))
            return false;
        ring_->Release(pending);
        PublishCounts();
    }
    return true;
}

void Recorder::PublishCounts()
{
    blocks_ = earlier_.blocks + file_->Blocks();
    samples_ = earlier_.samples + file_->Samples();
}

std::optional<std::pair<uint32_t, StreamInfo>> Recorder::StreamOf(uint32_t sequence, bool final)
{
    std::lock_guard guard(lock_);
    for (;;) {
        const auto entry = std::find_if(streams_.begin(), streams_.end(),
                                        [&](const StreamEntry& e) { return e.sequence == sequence; });
        if (entry == streams_.end()) {
            // A stream nobody declared (or one long gone): nothing is known of it.
            StreamInfo unknown;
            unknown.configKnown = false;
            unknown.calibration = "unknown";
            return std::pair{sequence, unknown};
        }
        if (entry->start == StreamStart::NotStarted && sequence > 0) {
            // Its start call failed: the blocks are the running stream's.
            --sequence;
            continue;
        }
        if (entry->start == StreamStart::Pending && !final)
            return std::nullopt;
        return std::pair{sequence, entry->info};
    }
}

void Recorder::Fail()
{
    // Blocks offered from now on until Stop fill the ring, then count as
    // lost: the recording ends at Stop, and Stop counts what the ring holds.
    // A part that could not be made leaves the last one complete.
    const std::string error = file_->Error().empty() ? partError_ : file_->Error();
    // The file went back to its last flush: blocks written since are lost.
    lost_ += blocks_ - (earlier_.blocks + file_->Blocks());
    PublishCounts();
    file_->Close();
    std::function<void(const std::string&)> handler;
    {
        std::lock_guard guard(lock_);
        state_ = RecorderState::Failed;
        error_ = error;
        handler = errorHandler_;
    }
    if (handler)
        handler(error);
}

}  // namespace record
