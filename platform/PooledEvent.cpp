/*
 * Posts Qt events whose memory comes from a static array of slots instead of the heap. Post
 * creates the event, operator new claims a slot with an atomic flag, and Qt's deletion of the
 * delivered event reaches operator delete, which frees the slot. No lock guards the pool; the
 * flags alone decide who owns a slot.
 */
#include "platform/PooledEvent.h"

#include <QCoreApplication>

#include <array>
#include <atomic>
#include <cstddef>

namespace platform {

const QEvent::Type PooledEvent::EventType = static_cast<QEvent::Type>(QEvent::registerEventType());

namespace {

// Slots for queued events. A slot is taken by the posting thread and given
// back by the receiving thread once Qt has delivered and deleted the event.
struct EventPool {
    // Raw bytes, so no event is constructed until its slot is claimed.
    alignas(PooledEvent) std::byte storage[PooledEvent::QueueLimit][sizeof(PooledEvent)];
    std::array<std::atomic<bool>, PooledEvent::QueueLimit> used{};
    std::atomic<size_t> next{0};
};

EventPool& Pool()
{
    static EventPool pool;
    return pool;
}

}  // namespace

PooledEvent::~PooledEvent() = default;

// Being noexcept, a null return makes the new expression yield null without running the
// constructor, which Post relies on.
void* PooledEvent::operator new(size_t size) noexcept
{
    if (size > sizeof(PooledEvent))
        return nullptr;
    EventPool& pool = Pool();
    // next is only a hint where to start looking; a stale value costs extra steps, as the exchange
    // below decides ownership. From 9999 the search goes on at slot 0.
    const size_t start = pool.next.load(std::memory_order_relaxed);
    for (size_t step = 0; step < QueueLimit; ++step) {
        const size_t slot = (start + step) % QueueLimit;
        bool expected = false;
        // Acquire pairs with the release in operator delete, so the old event's destruction is
        // complete before the slot is reused.
        if (pool.used[slot].compare_exchange_strong(expected, true, std::memory_order_acquire)) {
            pool.next.store((slot + 1) % QueueLimit, std::memory_order_relaxed);
            return pool.storage[slot];
        }
    }
    return nullptr;
}

void PooledEvent::operator delete(void* storage) noexcept
{
    if (!storage)
        return;
    EventPool& pool = Pool();
    const size_t slot = size_t(static_cast<std::byte*>(storage) - &pool.storage[0][0]) / sizeof(PooledEvent);
    pool.used[slot].store(false, std::memory_order_release);
}

bool PooledEvent::Post(QObject* receiver) noexcept
{
    if (!receiver)
        return false;
    auto* event = new PooledEvent;
    if (!event)
        return false;
    // Qt owns the event from here on and deletes it.
    QCoreApplication::postEvent(receiver, event);
    return true;
}

}  // namespace platform
