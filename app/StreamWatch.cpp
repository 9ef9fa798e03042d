/*
 * Tells from block time stamps and one single-shot timer whether a stream waits, flows or has gone
 * silent. BlockArrived updates the time stamp and state but leaves the timer alone; Check works
 * out the silence, re-arms the timer and passes the outcome to SetState, which signals title
 * changes. Start must come first, as blocks are ignored while idle.
 */
#include "app/StreamWatch.h"

#include <algorithm>

using namespace std::chrono;

StreamWatch::StreamWatch(QObject* parent) : QObject(parent)
{
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &StreamWatch::Check);
}

void StreamWatch::Start(duration<double> blockPeriod)
{
    // Blocks 0.5 s apart give 4000 ms; 0.1 s apart give 800 ms, which the floor below lifts to
    // 2000 ms.
    const auto eightBlocks = duration_cast<milliseconds>(blockPeriod * 8);
    // A period too long for the clock to hold (a rate near 0) watches for
    // a day rather than overflowing.
    limit_ = blockPeriod.count() > 86400.0 / 8 ? milliseconds(hours(24)) : std::max(milliseconds(2000), eightBlocks);
    lastBlock_ = now_();
    SetState(State::Waiting);
    timer_.start(limit_);
}

void StreamWatch::Stop()
{
    timer_.stop();
    SetState(State::Idle);
}

void StreamWatch::BlockArrived()
{
    if (state_ == State::Idle)
        return;
    lastBlock_ = now_();
    if (state_ != State::Streaming)
        SetState(State::Streaming);
}

void StreamWatch::Check()
{
    if (state_ == State::Idle)
        return;
    const auto silent = duration_cast<milliseconds>(now_() - lastBlock_);
    // With a 2000 ms limit and a block 300 ms ago, the next check is due in 1700 ms.
    if (silent < limit_) {
        timer_.start(limit_ - silent);
        return;
    }
    // Must precede SetState, which makes the state Silent and so blocks a second signal. A 2500 ms
    // limit is reported as 3 s.
    if (state_ != State::Silent)
        emit Stalled(int(duration_cast<seconds>(limit_ + milliseconds(999)).count()));
    SetState(State::Silent, int(duration_cast<seconds>(silent).count()));
    // Keeps the title's count of seconds current until blocks come back.
    timer_.start(milliseconds(1000) - silent % milliseconds(1000));
}

void StreamWatch::SetState(State state, int silentSeconds)
{
    if (state == state_ && (state != State::Silent || silentSeconds == shownSilentSeconds_))
        return;
    // Idle and Waiting share the empty title, so moving between them signals nothing.
    const bool titleChanges = state == State::Silent || state_ == State::Silent ||
                              (state == State::Streaming) != (state_ == State::Streaming);
    state_ = state;
    shownSilentSeconds_ = state == State::Silent ? silentSeconds : -1;
    if (!titleChanges)
        return;
    switch (state) {
    case State::Idle:
    case State::Waiting: emit StatusChanged(QString()); break;
    case State::Streaming: emit StatusChanged(QStringLiteral("streaming")); break;
    case State::Silent:
        emit StatusChanged(QStringLiteral("stopped, no block for %1 s").arg(silentSeconds));
        break;
    }
}
