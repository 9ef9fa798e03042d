/*
 * Runs one recording from the output check to the exit status. Start checks the output, starts the
 * recorder, brings the board up and only then starts the clocked stream. From there the library's
 * callback passes blocks through the `Running` pointer to OnBlock, while Tick, on the event loop's
 * timer, reads the progress from atomic counters, watches for the end and calls Finish. Finish
 * ends the stream before it stops the recorder, prints the summary and leaves the event loop.
 * Failures go through Fail, which keeps the gravest status.
 */
#include "Session.h"

#include "device/VELDOX.h"
#include "record/FreeSpace.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace korvane_record {

namespace {

// The library's buffer between the board and the callback: 128 of the
// panel's blocks (0.65 s at the top rate), in smaller blocks as many bytes.
constexpr uint32_t BufferBytes = 128 * 10240;
// Rounds up, with 128 as the floor: 4096-byte blocks give 1310720 / 4096 = 320, 10240 give 128,
// and 20480 would need 64 but still get 128, which makes the buffer larger in bytes.
uint32_t RingBlocks(uint32_t blockBytes) { return std::max<uint32_t>(128, (BufferBytes + blockBytes - 1) / blockBytes); }
constexpr uint32_t NoSuchBoard = 1167;
constexpr uint32_t BadParameter = 87;

// The recorder's ring sized so that it holds as many seconds in blocks of
// any size: small blocks need more header slots for the same words.
record::RecorderOptions RecorderOptionsFor(uint32_t blockBytes, bool compress)
{
    record::RecorderOptions options;
    options.ringBlocks = record::RingBlocksFor(blockBytes, options.ringWords);
    options.compression = compress ? record::FileCompression : record::Compression::None;
    return options;
}

// The session the library's callback feeds (context 0 carries no pointer).
std::atomic<Session*> Running{nullptr};

uint32_t RecordCallback(void* block, uint32_t bytes, uint32_t)
{
    if (Session* session = Running.load(std::memory_order_acquire))
        session->OnBlock(block, bytes);
    return 0;
}

std::string CallError(uint32_t code, const std::string& call)
{
    return "Error " + std::to_string(code) + " from " + call + ".";
}

// Which failure decides the exit status: a file error over a device error
// over lost blocks.
int Rank(int code)
{
    switch (code) {
    case BadUsage: return 4;  // refused before anything started: the only failure
    case FileError: return 3;
    case DeviceError: return 2;
    case BlocksLost: return 1;
    default: return 0;
    }
}

// Kept as a bare integer so that it fits an atomic; Tick turns it back into a time point, and
// there 0 stands for no block yet.
int64_t SteadyNanoseconds() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

}  // namespace

// One byte per channel for 0 to 15, 1 for bipolar and 0 for unipolar: EvenBipolarOddUnipolar gives
// 1, 0, 1, 0 and so on. Bytes not set here stay 0 from the initialiser.
std::array<uint8_t, 21> ConfigBlock(Ranges ranges, bool scan)
{
    std::array<uint8_t, 21> block{};
    for (size_t channel = 0; channel < 16; ++channel) {
        switch (ranges) {
        case Ranges::AllUnipolar: block[channel] = 0; break;
        case Ranges::AllBipolar: block[channel] = 1; break;
        case Ranges::EvenBipolarOddUnipolar: block[channel] = channel % 2 == 0; break;
        case Ranges::LowBipolarHighUnipolar: block[channel] = channel < 8; break;
        }
    }
    block[17] = scan ? 0x15 : 0x11;
    block[18] = 0xF0;  // channels 0 to 15
    return block;
}

// `recorder_` is built from `options_`, not from the moved-from parameter, so the class must
// declare `options_` first: members are initialised in declaration order.
Session::Session(Options options)
    : options_(std::move(options)),
      recorder_(RecorderOptionsFor(options_.blockBytes, options_.compress)),
      terminal_(isatty(STDERR_FILENO) == 1)
{
    // Tick counts on these 50 ms: its 4 ticks are 0.2 s and its 20 ticks 1 s.
    ticker_.setInterval(50);
    connect(&ticker_, &QTimer::timeout, this, [this] { Tick(); });
}

// Ends a stream that is still running; after an earlier Finish or a failed Start, Finish returns
// at once.
Session::~Session() { Finish(); }

// Prints each failure but lets the exit status only rise in Rank: blocks lost after a device error
// leave DeviceError standing.
void Session::Fail(enum ExitCode code, const std::string& reason)
{
    if (terminal_ && streaming_)
        std::fputc('\n', stderr);
    std::fprintf(stderr, "korvane-record: %s\n", reason.c_str());
    if (Rank(code) > Rank(exitCode_))
        exitCode_ = code;
}

// A board that is pulled out can fail several calls in a row with 1167; `boardGone_` has it
// reported once, while other codes are reported each time.
void Session::FailCall(uint32_t result, const std::string& call)
{
    if (result == NoSuchBoard) {
        if (!boardGone_)
            Fail(DeviceError, "Board " + std::to_string(options_.board) + " was disconnected (error 1167 from " +
                                  call + ").");
        boardGone_ = true;
        return;
    }
    Fail(DeviceError, CallError(result, call));
}

// Closes, enumerates, calibrates and configures, in that order: enumerating forgets a loaded
// calibration, so ADC_SetCal must follow GetDevices. On success `config` holds the block from
// which Start describes the stream.
bool Session::BringUp(std::array<uint8_t, 21>& config)
{
    const uint32_t board = options_.board;
    // As "HotPlug" does: close every board, then enumerate them again.
    for (uint32_t device = 0; device <= 15; ++device) {
        const uint32_t result = VELDOX_CloseDevice(device);
        // 1167 is expected for the numbers with no board behind them.
        if (result != 0 && result != NoSuchBoard) {
            // Another board's trouble is not this recording's.
            if (device == board) {
                Fail(DeviceError, CallError(result, "VELDOX_CloseDevice(" + std::to_string(device) + ")"));
                return false;
            }
            std::fprintf(stderr, "korvane-record: warning: %s\n",
                         CallError(result, "VELDOX_CloseDevice(" + std::to_string(device) + ")").c_str());
        }
    }
    const uint32_t boards = GetDevices();
    // Bit n of the mask stands for board n: 0x5 means boards 0 and 2, so for board 2 the shift
    // leaves 1, and for board 1 it leaves 0x2, whose low bit is 0.
    if ((boards >> board & 1) == 0) {
        char mask[16];
        std::snprintf(mask, sizeof mask, "0x%X", boards);
        Fail(DeviceError, "Board " + std::to_string(board) + " not found (GetDevices returned " + mask + ").");
        return false;
    }
    if (!options_.calibration.empty()) {
        const uint32_t result = ADC_SetCal(board, options_.calibration.c_str());
        if (result != 0) {
            Fail(DeviceError, CallError(result, "ADC_SetCal(\"" + options_.calibration + "\")"));
            return false;
        }
    }
    config = ConfigBlock(options_.ranges, options_.scan);
    // The call takes a writable pointer, so it gets a copy and `config` keeps what was asked for.
    std::array<uint8_t, 21> sent = config;
    uint32_t size = uint32_t(sent.size());
    const uint32_t result = ADC_SetConfig(board, sent.data(), &size);
    if (result != 0) {
        Fail(DeviceError, CallError(result, "ADC_SetConfig"));
        return false;
    }
    return true;
}

bool Session::CheckOutput(record::Existing existing)
{
    const bool split = options_.split.Splits();
    const std::string first = split ? record::PartPath(options_.output, 1) : options_.output;
    const record::TargetCheck check =
        split ? record::CheckSeries(options_.output, existing) : record::CheckTarget(options_.output, existing);
    if (check.problem != record::TargetProblem::None) {
        std::string reason = "Cannot create " + first + ": " + check.reason;
        if (check.problem == record::TargetProblem::Exists)
            reason += " (--overwrite replaces it)";
        const bool usage = check.problem == record::TargetProblem::Exists ||
                           check.problem == record::TargetProblem::ReadOnly ||
                           check.problem == record::TargetProblem::NotAFile ||
                           check.problem == record::TargetProblem::NameTooLong;
        Fail(usage ? BadUsage : FileError, reason);
        return false;
    }
    if (options_.compress) {
        if (const std::string problem = record::CompressionProblem(record::FileCompression); !problem.empty()) {
            Fail(FileError, "Cannot create " + first + ": " + problem);
            return false;
        }
    }
    return true;
}

void Session::CheckRoom(double samplesPerSecond)
{
    const double bytesPerSecond = record::RecordingBytesPerSecond(samplesPerSecond, options_.blockBytes);
    std::string reason;
    const std::optional<record::Room> room = record::RoomFor(options_.output, bytesPerSecond, reason);
    const std::string warning = record::RoomWarning(options_.output, bytesPerSecond, room, reason, roomWarned_);
    if (warning.empty())
        return;
    std::fprintf(stderr, "%skorvane-record: warning: %s\n", terminal_ && streaming_ ? "\n" : "", warning.c_str());
    std::fflush(stderr);
}

// Returns true with the stream running and the timer started; false means the reason is printed,
// `exitCode_` is set and `finished_` keeps the destructor from printing a summary.
bool Session::Start()
{
    const record::Existing existing = options_.overwrite ? record::Existing::Replace : record::Existing::Refuse;
    // The target first: a name that cannot be used must not cost a board
    // bring-up.
    if (!CheckOutput(existing)) {
        finished_ = true;
        return false;
    }
    const double requestedSamples = options_.rateHz * (options_.scan ? 16 : 1);
    CheckRoom(requestedSamples);
    // The calibration the recording runs with: what this run loads, since
    // the bring-up's re-enumeration forgets any loaded before.
    const std::string calibration = options_.calibration.empty() ? "unknown" : options_.calibration;
    const record::FileInfo info{KORVANE_VERSION, record::LibraryPathOf(reinterpret_cast<const void*>(&GetDevices)),
                                options_.board, calibration};
    const std::string error = recorder_.Start(options_.output, info, existing, options_.split);
    if (!error.empty()) {
        Fail(FileError, error);
        finished_ = true;
        return false;
    }
    // Until a block is recorded the file has a temporary name, which Stop
    // removes: the target stays as it was.
    auto abandon = [this] {
        recorder_.Stop();
        finished_ = true;
        return false;
    };
    std::array<uint8_t, 21> config{};
    if (!BringUp(config))
        return abandon();

    record::StreamInfo stream = device::StreamDescription::Of(config, true, calibration);
    stream.rateHz = options_.rateHz;
    // The recorder and `Running` must be ready before the library starts, as the first block may
    // come before the start call returns.
    recorder_.BeginStream(stream);
    Running.store(this, std::memory_order_release);
    double rate = options_.rateHz;
    // `rate` goes in as the requested frequency and is read back afterwards as the one in use, for
    // the recorder, the stall limit and the status line.
    const uint32_t result =
        ADC_BulkContinuousCallbackStartClocked(options_.board, options_.blockBytes, RingBlocks(options_.blockBytes),
                                               0, RecordCallback, &rate);
    if (result != 0) {
        // No callback may find the session once the start has failed; only then does abandon stop
        // the recorder.
        Running.store(nullptr);
        recorder_.StreamNotStarted();
        if (result == BadParameter) {
            char detail[160];
            std::snprintf(detail, sizeof detail,
                          ": the library refused a parameter (--rate %g over %d channels is %g samples a second, "
                          "--block-bytes %u)",
                          options_.rateHz, options_.scan ? 16 : 1, options_.rateHz * (options_.scan ? 16 : 1),
                          options_.blockBytes);
            Fail(DeviceError, "Error 87 from ADC_BulkContinuousCallbackStartClocked" + std::string(detail) + ".");
        } else {
            FailCall(result, "ADC_BulkContinuousCallbackStartClocked");
        }
        return abandon();
    }
    recorder_.StreamStarted(rate);
    rateHz_ = rate;
    streaming_ = true;
    started_ = std::chrono::steady_clock::now();
    // A board that stops delivering (its FIFO overflowed, it was pulled out)
    // calls nothing: five blocks' time without one, or two seconds, ends it.
    const double blockSeconds = options_.blockBytes / 2 / (rate * (options_.scan ? 16 : 1));
    // 10240-byte blocks hold 5120 samples: at 1000 Hz over 16 channels one takes 0.32 s, five 1.6
    // s, so the 2 s floor applies; at 100 Hz one takes 3.2 s and the limit is 16 s.
    stallLimit_ = std::chrono::nanoseconds(int64_t(std::max(2.0, 5 * blockSeconds) * 1e9));
    if (terminal_) {
        const record::RecorderOptions ring = RecorderOptionsFor(options_.blockBytes, false);
        std::fprintf(stderr, "Recording to %s at %.6g Hz; a disk that stalls for up to %.1f s loses no block.\n",
                     options_.output.c_str(), rate,
                     record::RingSeconds(ring.ringWords, ring.ringBlocks, options_.blockBytes,
                                         rate * (options_.scan ? 16 : 1)));
    }
    ticker_.start();
    return true;
}

// Runs on the library's thread while Tick runs on the event loop's, so it keeps to the atomic
// counters, the unchanging options and the recorder.
void Session::OnBlock(const void* block, uint32_t bytes) noexcept
{
    // fetch_add returns the old count, so the first block is number 1; with --blocks 100, block
    // 101 is counted but not recorded.
    const uint64_t number = delivered_.fetch_add(1, std::memory_order_relaxed) + 1;
    lastBlockNs_.store(SteadyNanoseconds(), std::memory_order_relaxed);
    // Blocks past --blocks arrive before the stream is ended; they are not wanted.
    if (options_.blocks && number > *options_.blocks)
        return;
    recorder_.OfferBlock(block, bytes, uint32_t(number));
}

void Session::Tick()
{
    const record::RecorderStatus status = recorder_.Status();
    const auto now = std::chrono::steady_clock::now();
    const uint64_t delivered = delivered_.load(std::memory_order_relaxed);
    const int64_t lastBlockNs = lastBlockNs_.load(std::memory_order_relaxed);
    // Before the first block the stall limit runs from the start of the stream.
    const auto lastBlock = lastBlockNs == 0 ? started_
                                            : std::chrono::steady_clock::time_point(std::chrono::nanoseconds(lastBlockNs));
    if (status.state == record::RecorderState::Failed || (options_.blocks && delivered >= *options_.blocks) ||
        (options_.seconds && now - started_ >= std::chrono::duration<double>(*options_.seconds))) {
        Finish();
        return;
    }
    // A block may land after `now` was taken; the difference is then negative and stays under the
    // limit.
    if (now - lastBlock > stallLimit_) {
        stalled_ = true;
        Finish();
        return;
    }
    ++ticks_;
    if (terminal_ && ticks_ % 4 == 0)
        ShowStatus(false);
    if (ticks_ % 20 == 0)
        CheckRoom(rateHz_ * (options_.scan ? 16 : 1));
}

// The line is rewritten in place from the carriage return on, and `last` ends it with a line
// break. Minutes run past 59: 3725 s shows as 62:05.
void Session::ShowStatus(bool last)
{
    const record::RecorderStatus status = recorder_.Status();
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started_);
    std::fprintf(stderr, "\r%02lld:%02lld  %llu blocks  %.1f MB  %llu lost  %.6g Hz ",
                 (long long)elapsed.count() / 60, (long long)elapsed.count() % 60, (unsigned long long)status.blocks,
                 double(status.samples) * 2 / 1e6, (unsigned long long)status.lost, rateHz_);
    if (status.parts > 0)
        std::fprintf(stderr, " part %u ", status.parts);
    if (last)
        std::fputc('\n', stderr);
    std::fflush(stderr);
}

// Called from Tick and from the destructor; the flag lets the work happen once.
void Session::Finish()
{
    if (finished_)
        return;
    finished_ = true;
    ticker_.stop();
    const uint32_t board = options_.board;
    if (streaming_) {
        uint32_t status = 0;
        // Callbacks can still find the session until the stream is ended, so `Running` is cleared
        // after this call and the recorder stopped last.
        const uint32_t result = ADC_BulkContinuousEnd(board, &status);
        Running.store(nullptr);
        if (terminal_)
            ShowStatus(true);
        // Cleared after the final status line has ended with its own line break, so Fail adds no
        // second one.
        streaming_ = false;
        // One cause is reported, the first that applies: a failed end call, a non-zero status,
        // then the stall noticed by Tick.
        if (result != 0) {
            FailCall(result, "ADC_BulkContinuousEnd");
            // As the panel does on closing: the FIFO clear aborts the stream.
            const uint32_t cleared = VELDOX_ClearFIFO(board, 5);
            if (cleared != 0)
                FailCall(cleared, "VELDOX_ClearFIFO");
        } else if (status != 0) {
            Fail(DeviceError, "The stream ended with status " + std::to_string(status) + ".");
        } else if (stalled_) {
            Fail(DeviceError, "The board stopped delivering blocks.");
        }
        double stopped = 0;
        const uint32_t clock = CTR_StartOutputFreq(board, 0, &stopped);
        if (clock != 0)
            FailCall(clock, "CTR_StartOutputFreq");
    }
    const record::RecorderStatus summary = recorder_.Stop();
    if (!summary.error.empty())
        Fail(FileError, summary.error);
    std::string line = SummaryLine(summary);
    if (summary.lost > 0)
        line += " " + std::to_string(summary.lost) + " blocks lost.";
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    if (summary.lost > 0)
        Fail(BlocksLost, std::to_string(summary.lost) + " blocks lost.");
    // Every Fail in here comes before this, so the status is final.
    QCoreApplication::exit(exitCode_);
}

std::string Session::SummaryLine(const record::RecorderStatus& summary) const
{
    // The file is put at its path with its first block; so is each part.
    const std::string first = summary.parts > 0 ? record::PartPath(summary.path, 1) : summary.path;
    if (summary.blocks == 0)
        return "Recorded no block; " + first + " was not written.";
    const std::string counts =
        "Recorded " + std::to_string(summary.blocks) + " blocks (" + std::to_string(summary.samples) + " samples) to ";
    // A split recording that filled only one part is worded like a single file, with the name of
    // part 1.
    if (summary.parts > 1)
        return counts + std::to_string(summary.parts) + " files, " + first + " to " + summary.partPath + ".";
    return counts + first + ".";
}

}  // namespace korvane_record
