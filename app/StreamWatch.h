// Notices a stream that has stopped delivering blocks.
#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

// After a successful start, blocks are expected at the stream's pace. When
// none has arrived for max(2 s, 8 block periods) the watch says so once;
// blocks that come back make it quiet again. It adds no work per block but a
// time stamp, and its timer wakes once per silence limit while blocks flow.
class StreamWatch : public QObject {
    Q_OBJECT
public:
    using Clock = std::chrono::steady_clock;
    enum class State { Idle, Waiting, Streaming, Silent };

    explicit StreamWatch(QObject* parent = nullptr);

    // Tests run the watch on a clock of their own and call Check themselves.
    void SetClock(std::function<Clock::time_point()> now) { now_ = std::move(now); }

    void Start(std::chrono::duration<double> blockPeriod);
    void Stop();
    void BlockArrived();
    // What the timer runs: compares the time since the last block with the limit.
    void Check();

    State CurrentState() const { return state_; }
    std::chrono::milliseconds SilenceLimit() const { return limit_; }

signals:
    // Once per silence: no block for `limitSeconds`.
    void Stalled(int limitSeconds);
    // The window title's state text changed: "", "streaming" or
    // "stopped, no block for N s".
    void StatusChanged(const QString& status);

private:
    void SetState(State state, int silentSeconds = 0);

    std::function<Clock::time_point()> now_ = [] { return Clock::now(); };
    QTimer timer_;
    State state_ = State::Idle;
    Clock::time_point lastBlock_{};
    std::chrono::milliseconds limit_{2000};
    int shownSilentSeconds_ = -1;
};
