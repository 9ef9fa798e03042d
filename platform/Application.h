// The application layer: default error display, the guard around handlers,
// posted window messages, the operating-system mutex and the blocking sleep.
#pragma once

#include <QEvent>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>

class QObject;

namespace platform {

// ---- Default error display ------------------------------------------------

// The text the error display shows for an error message: the message with
// "." appended when its last character sorts after ".".
std::string ErrorDisplayText(const std::string& message);

// Replaces the message box (tests read what it would show). An empty
// function restores the message box titled "Korvane".
using ErrorDisplay = std::function<void(const std::string& text)>;
void SetErrorDisplay(ErrorDisplay display);

// Shows an error that ended a handler. Never throws.
void ShowException(const std::exception& error) noexcept;

// Runs a handler reached from Qt (a user's click, a message, a resize): an
// exception ends the handler and is shown; nothing reaches Qt's event loop.
template <class Handler>
void Guarded(Handler&& handler) noexcept
{
    try {
        handler();
    } catch (const std::exception& error) {
        ShowException(error);
    } catch (...) {
        ShowException(std::runtime_error("Unknown error"));
    }
}

// ---- Window messages ---------------------------------------------------------

// First application-defined message number.
constexpr uint32_t WM_USER = 0x0400;

// Event carrying a posted window message. Its storage comes from a fixed
// pool, so posting allocates nothing; like a window's message queue, the pool
// holds a bounded number of messages and a post fails when it is full.
class TMessageEvent : public QEvent {
public:
    static const QEvent::Type EventType;
    static constexpr size_t QueueLimit = 10000;

    explicit TMessageEvent(uint32_t message) : QEvent(EventType) { Msg.store(message, std::memory_order_release); }
    ~TMessageEvent() override;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* storage) noexcept;

    // Written on the posting thread, read on the window's thread. Qt's queue
    // orders the two, but inside Qt, out of ThreadSanitizer's sight; the
    // release store and the reader's acquire load say it in our own code.
    std::atomic<uint32_t> Msg;
};

// Posts `message` to `window`'s queue from any thread; it is delivered to the
// window's customEvent on the window's thread. True when queued.
bool PostMessage(QObject* window, uint32_t message) noexcept;

// ---- Operating-system services -----------------------------------------------

// An unnamed mutex: created not owned, waited for without time limit,
// released, closed by destroying it.
class TMutex {
public:
    void Wait() { mutex_.lock(); }
    void Release() { mutex_.unlock(); }

private:
    std::mutex mutex_;
};

// Blocks the calling thread.
void Sleep(uint32_t milliseconds);

// Shows the busy cursor while a long device call blocks the window thread.
class BusyCursor {
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace platform
