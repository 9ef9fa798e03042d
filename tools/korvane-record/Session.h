// One run of korvane-record: brings the board up as the panel's standard
// start sequence does, records the stream, ends it and stops the clock.
#pragma once

#include "record/Recorder.h"

#include <QObject>
#include <QTimer>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace korvane_record {

// Exit statuses; when several apply, the highest in this list wins.
enum ExitCode : int {
    Success = 0,
    BadUsage = 2,
    DeviceError = 3,
    FileError = 4,
    BlocksLost = 5,
};

enum class Ranges { AllUnipolar, AllBipolar, EvenBipolarOddUnipolar, LowBipolarHighUnipolar };

struct Options {
    double rateHz = 10000;
    uint32_t blockBytes = 10240;  // the panel's block: 320 scans of 16 channels
    std::optional<double> seconds;
    std::optional<uint64_t> blocks;
    Ranges ranges = Ranges::AllBipolar;
    bool scan = true;
    std::string calibration = ":1TO1:";  // the name given to ADC_SetCal; "" for none
    uint32_t board = 0;
    std::string output;  // the name's bytes as given
    bool overwrite = false;
    bool compress = false;   // /samples compressed (record::FileCompression)
    record::SplitEvery split;  // parts OUTPUT_0001.h5, ... when it splits
};

// The 21-byte configuration block, as the panel's "Set Config" builds it for
// the same choices.
std::array<uint8_t, 21> ConfigBlock(Ranges ranges, bool scan);

class Session : public QObject {
public:
    explicit Session(Options options);
    ~Session() override;

    // Creates the file and starts the stream; false (with the exit code set
    // and the reason on stderr) when either fails.
    bool Start();
    // Ends the stream, stops the clock and finishes the file; then quits the
    // event loop. Safe to call more than once.
    void Finish();
    int ExitCode() const { return exitCode_; }

    // The device library's callback, through the one running session.
    void OnBlock(const void* block, uint32_t bytes) noexcept;

private:
    void Tick();
    void ShowStatus(bool last);
    void Fail(enum ExitCode code, const std::string& reason);
    // A call's failure; a board that was unplugged is said once.
    void FailCall(uint32_t result, const std::string& call);
    bool BringUp(std::array<uint8_t, 21>& config);
    // Refuses a target that cannot be used, before the board is brought up.
    bool CheckOutput(record::Existing existing);
    // Warns on stderr when the target's file system has room for less than
    // record::WarnBelowSeconds of recording at `samplesPerSecond`; once,
    // until the room grows past it again.
    void CheckRoom(double samplesPerSecond);
    std::string SummaryLine(const record::RecorderStatus& summary) const;

    const Options options_;
    record::Recorder recorder_;
    // Set by ReportBoardGone: the board's later calls fail for that reason too.
    bool boardGone_ = false;
    QTimer ticker_;
    bool streaming_ = false;
    bool stalled_ = false;
    bool finished_ = false;
    int exitCode_ = Success;
    double rateHz_ = 0;
    const bool terminal_;
    int ticks_ = 0;
    bool roomWarned_ = false;
    std::chrono::steady_clock::time_point started_;
    std::chrono::nanoseconds stallLimit_{};
    // Written by the device thread, read by the event loop.
    std::atomic<uint64_t> delivered_{0};
    std::atomic<int64_t> lastBlockNs_{0};
};

}  // namespace korvane_record
