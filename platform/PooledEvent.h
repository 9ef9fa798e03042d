// A Qt event posted from any thread without allocating: its storage comes
// from a fixed pool, so like a window's message queue it holds a bounded
// number of events, and a post fails when the pool is full.
#pragma once

#include <QEvent>

#include <cstddef>

class QObject;

namespace platform {

class PooledEvent : public QEvent {
public:
    static const QEvent::Type EventType;
    static constexpr size_t QueueLimit = 10000;

    PooledEvent() : QEvent(EventType) {}
    ~PooledEvent() override;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* storage) noexcept;

    // Posts one to `receiver`'s thread from any thread. True when queued.
    static bool Post(QObject* receiver) noexcept;
};

}  // namespace platform
