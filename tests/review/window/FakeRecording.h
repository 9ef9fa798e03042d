// A recording made up in memory for the review window's tests: two streams
// (1,000 and 2,000 samples a second, the second with other ranges) with a
// gap of three lost blocks between them, every channel a known function of
// time. Its queries are exact and plain (every sample is visited), so the
// window's drawing and statistics are checked against them.
#pragma once

#include "channels/Stream.h"
#include "review/RecordingView.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <thread>

namespace review_window_test {

// What every view opened of the same made-up file shares.
struct FakeFile {
    std::atomic<bool> overviewBuilt = false;
    double secondEnd = 10;  // the second stream's end (a file still written grows)
    bool stillWritten = false;
    uint64_t wordsPerSample = 16;  // raise it to make statistics "too long to read"
    double rateScale = 1;          // raise it for a recording too long to draw from samples
    std::atomic<int> columnCalls = 0;
    std::string lastError;  // what the view could not read, as the last call left it
};

class FakeRecording : public review::RecordingView {
public:
    explicit FakeRecording(std::shared_ptr<FakeFile> file) : file_(std::move(file)), seen_(file_->secondEnd)
    {
        channels::StreamLayout first;
        first.rateHz = 1000 * file_->rateScale;
        first.rangesKnown = true;
        first.ranges.fill(channels::Range::Bipolar);
        channels::StreamLayout second = first;
        second.rateHz = 2000 * file_->rateScale;
        second.ranges[15] = channels::Range::Unipolar;
        segments_ = {{0, 4, first, 0}, {5, seen_, second, 1}};
        gaps_ = {{4, 5, 3}};
    }

    // Channel c at time t: a level of its own and a slow wave, and past the
    // gap another level, so that the streams tell apart.
    static double Value(int channel, double seconds)
    {
        const double level = (channel - 7.5) * 0.6 + (seconds >= 5 ? 0.3 : 0);
        return level + 0.2 * std::sin(2 * std::numbers::pi * 0.5 * seconds);
    }

    const std::vector<std::string>& Files() const override { return files_; }
    const std::vector<review::Segment>& Segments() const override { return segments_; }
    const std::vector<review::Gap>& Gaps() const override { return gaps_; }
    double EndSeconds() const override { return segments_.back().endSeconds; }
    uint64_t LostBlocks() const override { return 3; }
    bool HasOverview() const override { return file_->overviewBuilt; }
    bool BuildOverview(const review::Progress& progress, std::string&) override
    {
        for (uint64_t done = 0; done <= 10; ++done) {
            if (!progress(done, 10))
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        file_->overviewBuilt = true;
        return true;
    }

    template <typename Use>
    void ForEachSample(double from, double to, Use use) const
    {
        for (const review::Segment& s : segments_) {
            const double rate = s.layout.rateHz;
            const double first = std::max(from, s.startSeconds);
            const double end = std::min(to, s.endSeconds);
            for (double k = std::ceil((first - s.startSeconds) * rate - 1e-9); s.startSeconds + k / rate < end; ++k)
                use(s.startSeconds + k / rate);
        }
    }

    void Columns(int channel, double from, double width, std::span<review::Column> out) override
    {
        ++file_->columnCalls;
        for (auto& column : out)
            column = {};
        ForEachSample(from, from + width * double(out.size()), [&](double t) {
            const size_t k = std::min(out.size() - 1, size_t((t - from) / width));
            const double v = Value(channel, t);
            review::Column& column = out[k];
            column.low = column.empty ? v : std::min(column.low, v);
            column.high = column.empty ? v : std::max(column.high, v);
            column.empty = false;
        });
    }
    void Samples(int channel, double from, double to, size_t limit, std::vector<double>& seconds,
                 std::vector<double>& values) override
    {
        seconds.clear();
        values.clear();
        ForEachSample(from, to, [&](double t) {
            if (seconds.size() < limit) {
                seconds.push_back(t);
                values.push_back(Value(channel, t));
            }
        });
    }
    std::optional<channels::Statistics> StatisticsOver(int channel, double from, double to, uint64_t limit) override
    {
        double samples = 0;
        for (const review::Segment& segment : segments_)
            samples += std::max(0.0, std::min(to, segment.endSeconds) - std::max(from, segment.startSeconds)) *
                       segment.layout.rateHz;
        if (uint64_t(samples) * file_->wordsPerSample > limit)
            return std::nullopt;
        channels::Statistics s;
        double sum = 0, squares = 0;
        s.min = INFINITY;
        s.max = -INFINITY;
        ForEachSample(from, to, [&](double t) {
            const double v = Value(channel, t);
            ++s.count;
            sum += v;
            squares += v * v;
            s.min = std::min(s.min, v);
            s.max = std::max(s.max, v);
            s.last = v;
        });
        if (s.count == 0)
            return s;
        s.mean = sum / double(s.count);
        s.peakToPeak = s.max - s.min;
        s.rms = std::sqrt(squares / double(s.count));
        s.deviation = std::sqrt(std::max(0.0, squares / double(s.count) - s.mean * s.mean));
        s.noiseLsb = s.deviation * 3276.8;
        s.inVolts = true;
        return s;
    }
    std::optional<double> ValueAt(int channel, double seconds) override
    {
        for (const review::Segment& s : segments_)
            if (seconds >= s.startSeconds && seconds < s.endSeconds)
                return Value(channel, s.startSeconds + std::round((seconds - s.startSeconds) * s.layout.rateHz) /
                                                           s.layout.rateHz);
        return std::nullopt;
    }
    bool Refresh() override
    {
        if (file_->secondEnd == seen_)
            return false;
        seen_ = file_->secondEnd;
        segments_.back().endSeconds = seen_;
        return true;
    }
    bool StillWritten() const override { return file_->stillWritten; }
    const std::string& LastError() const override { return file_->lastError; }
    const std::vector<std::string>& Notes() const override { return notes_; }

private:
    std::shared_ptr<FakeFile> file_;
    double seen_;
    std::vector<std::string> files_{"/recordings/fake.h5"};
    std::vector<review::Segment> segments_;
    std::vector<review::Gap> gaps_;
    std::vector<std::string> notes_{"the second stream's rate estimated from arrival times"};
};

}  // namespace review_window_test
